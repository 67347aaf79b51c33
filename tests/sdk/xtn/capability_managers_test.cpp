#include "keldo/xtn/man/capability_managers.h"

#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/xtn/capability_names.h"

#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/log_lines.h"
#include "support/temporary_folder.h"

#include <boost/program_options/value_semantic.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace keldo::xtn::man
{
namespace
{

namespace po = boost::program_options;

// An in-process extension offering whatever capability names the test lists.
class Test_extension : public Extension
{
  public:
    Test_extension(std::string name, std::initializer_list<std::string> capabilities) : name_(std::move(name))
    {
        for (const auto& capability : capabilities)
            add_capability(capability);
    }
    void set_singletons(const Extension_singletons&) override {}
    std::string name() const override { return name_; }
    void set_settings(const boost::property_tree::ptree&) override {}

  private:
    std::string name_;
};

class Options_extension : public Test_extension, public cap::po::Extension_with_program_options
{
  public:
    Options_extension(std::string name, std::string option, std::optional<int> code)
        : Test_extension(std::move(name), {cap::names::program_options()}), option_(std::move(option)),
          code_(code)
    {
    }
    po::options_description options_description() override
    {
        po::options_description group(name() + " options", 80, 40);
        group.add_options()(option_.c_str(), "An option.");
        return group;
    }
    std::optional<int> process(const po::variables_map&) override
    {
        ++processed;
        return code_;
    }
    int processed = 0;

  private:
    std::string option_;
    std::optional<int> code_;
};

class Runnable : public cap::run::Extension_runnable
{
  public:
    explicit Runnable(std::uint32_t index) : index(index)
    {
        add_capability(index % 2 == 0 ? cap::names::system_v2_service() : cap::names::pipeline_service());
    }
    int type() const override { return non_blocking; }
    void start() override {}
    void stop() override {}
    const std::uint32_t index;
};

class Factory : public cap::run::Extension_runnable_factory
{
  public:
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override
    {
        ++created;
        if (index == failing_index)
            return nullptr;
        return std::make_shared<Runnable>(index);
    }
    std::uint32_t count() const override { return runnable_count; }

    std::uint32_t runnable_count = 0;
    std::uint32_t failing_index = 1000;
    int created = 0;
};

class Runnable_extension : public Test_extension, public cap::run::Extension_with_runnable_factory
{
  public:
    Runnable_extension(std::string name, std::shared_ptr<Factory> factory)
        : Test_extension(std::move(name), {cap::names::runnable_factory()}), factory_(std::move(factory))
    {
    }
    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override { return factory_; }

  private:
    std::shared_ptr<Factory> factory_;
};

// Discoverers are only passed on: markers stand in for them.
int markers[3];
std::shared_ptr<res::Discoverer> marker(int i)
{
    return std::shared_ptr<res::Discoverer>(std::shared_ptr<void>(),
                                            reinterpret_cast<res::Discoverer*>(&markers[i]));
}

class Discoverer_factory : public res::Discoverer_factory
{
  public:
    explicit Discoverer_factory(std::vector<int> indexes) : indexes_(std::move(indexes)) {}
    std::vector<std::shared_ptr<res::Discoverer>> create_discoverers() override
    {
        std::vector<std::shared_ptr<res::Discoverer>> made;
        for (int i : indexes_)
            made.push_back(marker(i));
        return made;
    }

  private:
    std::vector<int> indexes_;
};

class Discovering_extension : public Test_extension, public cap::disco::Extension_with_discoverer_factory
{
  public:
    Discovering_extension(std::string name, std::shared_ptr<res::Discoverer_factory> factory)
        : Test_extension(std::move(name), {cap::names::discoverer_factory()}), factory_(std::move(factory))
    {
    }
    std::shared_ptr<res::Discoverer_factory> discoverer_factory() override { return factory_; }

  private:
    std::shared_ptr<res::Discoverer_factory> factory_;
};

// Wants every host singleton that the setter bundle hands out and notes the order.
class Setter_extension : public Test_extension,
                         public cap::st::app::Extension_with_application_info,
                         public cap::st::auth::Extension_with_credentials_manager_subject,
                         public cap::st::cuda::Extension_with_cuda_context_provider,
                         public cap::st::rec::Extension_with_recording_manager
{
  public:
    Setter_extension()
        : Test_extension("setters",
                         {cap::names::application_info(), cap::names::recording_manager(),
                          cap::names::cuda_context_provider(), cap::names::credentials_manager_subject()})
    {
    }
    void set_application_info(const std::shared_ptr<util::app::Application_info>& info) override
    {
        order.push_back(info.get());
    }
    void
    set_credentials_manager_subject(const std::shared_ptr<res::Credentials_manager_subject>& subject) override
    {
        order.push_back(subject.get());
    }
    void set_cuda_context_provider(const std::shared_ptr<ext::cuda::ent::Context_provider>& provider) override
    {
        order.push_back(provider.get());
    }
    void set_recording_manager(const std::shared_ptr<util::rec::Recording_manager>& manager) override
    {
        order.push_back(manager.get());
    }
    std::vector<const void*> order;
};

TEST(Capability_managers_test, AnExtensionListingACapabilityItDoesNotImplementIsSkippedWithAnError)
{
    test::Captured_log log;
    auto good = std::make_shared<Options_extension>("good", "good-option", std::nullopt);
    const Extension_list extensions = {
        std::make_shared<Test_extension>("liar", std::initializer_list<std::string>{"program_options"}),
        std::make_shared<Test_extension>("other_case", std::initializer_list<std::string>{"Program_options"}),
        good};

    const auto views = collect_capability<cap::po::Extension_with_program_options>(
        extensions, cap::names::program_options(), "Extension program options manager");

    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].extension, good.get());
    EXPECT_EQ(views[0].capability, static_cast<cap::po::Extension_with_program_options*>(good.get()));
    EXPECT_EQ(test::count_lines(
                  log, "Error",
                  "Extension program options manager: Unable to get capability 'program_options' from "
                  "extension 'liar'."),
              1);
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(Capability_managers_test, ProgramOptionsJoinInOrderAndTheFirstExitCodeWins)
{
    auto first = std::make_shared<Options_extension>("first", "first-option", std::nullopt);
    auto second = std::make_shared<Options_extension>("second", "second-option", 5);
    auto third = std::make_shared<Options_extension>("third", "third-option", 9);
    const Program_options_manager manager(
        {first, std::make_shared<Test_extension>("none", std::initializer_list<std::string>{}), second,
         third});

    po::options_description description("Program");
    manager.add_options(description);
    std::ostringstream help;
    help << description;
    const auto first_at = help.str().find("first options:");
    const auto second_at = help.str().find("second options:");
    const auto third_at = help.str().find("third options:");
    ASSERT_NE(third_at, std::string::npos) << help.str();
    EXPECT_LT(first_at, second_at);
    EXPECT_LT(second_at, third_at);
    EXPECT_EQ(help.str().find("none options"), std::string::npos);
    EXPECT_NE(description.find_nothrow("second-option", false), nullptr);

    EXPECT_EQ(manager.process(po::variables_map()), 5);
    EXPECT_EQ(first->processed, 1);
    EXPECT_EQ(second->processed, 1);
    EXPECT_EQ(third->processed, 0);
    EXPECT_EQ(Program_options_manager({}).process(po::variables_map()), std::nullopt);
}

TEST(Capability_managers_test, DiscoverersComeFromEveryFactoryInOrder)
{
    test::Captured_log log;
    const Discoverer_manager manager(
        {std::make_shared<Discovering_extension>(
             "two", std::make_shared<Discoverer_factory>(std::vector<int>{0, 1})),
         std::make_shared<Discovering_extension>("none", nullptr),
         std::make_shared<Discovering_extension>("one",
                                                 std::make_shared<Discoverer_factory>(std::vector<int>{2}))});

    EXPECT_EQ(manager.create_discoverers(),
              (std::vector<std::shared_ptr<res::Discoverer>>{marker(0), marker(1), marker(2)}));
    EXPECT_EQ(test::count_lines(
                  log, "Error",
                  "Extension discoverer manager: Unable to get valid discoverer factory from extension "
                  "'none'."),
              1);
    EXPECT_TRUE(Discoverer_manager({}).create_discoverers().empty());
}

TEST(Capability_managers_test, RunnablesAreMadeOncePerIndexAndChosenByThePredicate)
{
    test::Captured_log log;
    auto factory = std::make_shared<Factory>();
    factory->runnable_count = 3;
    factory->failing_index = 1;
    auto empty = std::make_shared<Factory>();
    Runnable_manager manager({std::make_shared<Runnable_extension>("runnables", factory),
                              std::make_shared<Runnable_extension>("empty", empty),
                              std::make_shared<Runnable_extension>("null", nullptr)});
    EXPECT_EQ(test::count_lines(
                  log, "Error",
                  "Extension runnable manager: Unable to get valid runnable factory from extension 'null'."),
              1);

    const auto all = manager.runnables([](const cap::run::Extension_runnable&) { return true; });
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(test::count_lines(log, "Error", "Unable to get valid extension runnable from factory."), 1);
    const auto system = manager.runnables([](const cap::run::Extension_runnable& r)
                                          { return r.has_capability(cap::names::system_v2_service()); });
    ASSERT_EQ(system.size(), 2u);
    EXPECT_EQ(system[0], all[0]);
    EXPECT_EQ(system[1], all[1]);
    // Index 1 failed and is asked again on every call; the others are not.
    EXPECT_EQ(factory->created, 3 + 1);

    factory->runnable_count = 4;
    factory->failing_index = 1000;
    const auto grown = manager.runnables([](const cap::run::Extension_runnable&) { return true; });
    ASSERT_EQ(grown.size(), 4u);
    EXPECT_EQ(grown[0], all[0]);
    EXPECT_EQ(grown[2], all[1]);
    EXPECT_EQ(factory->created, 4 + 2);
    EXPECT_EQ(empty->created, 0);
}

TEST(Capability_managers_test, TheSetterBundleHandsOverTheHostSingletonsInItsOrder)
{
    test::Temporary_folder data;
    test::Environment_variable appdata("APPDATA", data.path().string());
    auto wanting = std::make_shared<Setter_extension>();
    const auto info = util::app::Application_info::instance();
    const auto credentials = res::Credentials_manager_subject::instance();
    const auto cuda = ext::cuda::ent::Context_provider::instance();
    const auto recording = util::rec::Recording_manager::instance();

    Setter_bundle bundle(
        {wanting, std::make_shared<Test_extension>("plain", std::initializer_list<std::string>{})});
    EXPECT_TRUE(wanting->order.empty());
    bundle.install();
    EXPECT_EQ(wanting->order,
              (std::vector<const void*>{credentials.get(), cuda.get(), recording.get(), info.get()}));
}

TEST(Capability_managers_test, UnloadingEmptiesTheCredentialsAndDropsTheExtensionsObservers)
{
    reset_credentials_on_unload();
    EXPECT_EQ(res::Credentials_manager_subject::use_count(), 0);

    const auto subject = res::Credentials_manager_subject::instance();
    std::vector<std::pair<res::Data_origin, int>> seen;
    subject->signal().connect(res::Data_origin::Extension, [&](const res::Credentials_manager_change_event& e)
                              { seen.emplace_back(res::Data_origin::Extension, static_cast<int>(e)); });
    subject->signal().connect(res::Data_origin::Plugin, [&](const res::Credentials_manager_change_event& e)
                              { seen.emplace_back(res::Data_origin::Plugin, static_cast<int>(e)); });

    reset_credentials_on_unload();
    EXPECT_EQ(seen, (std::vector<std::pair<res::Data_origin, int>>{{res::Data_origin::Plugin, 0}}));
    EXPECT_EQ(subject->signal().num_slots(), 1u);
}

} // namespace
} // namespace keldo::xtn::man

// The component browser's controller on the GUI's client layer, connected to
// the real service: the remote file system model lists a folder tree of the
// service's machine folder by folder.
#include "keldo/gui/cbr/component_browser_connector.h"
#include "keldo/gui/cbr/component_browser_controller.h"
#include "keldo/gui/cmp/component_location_widget.h"
#include "keldo/gui/mdl/remote_file_system_model.h"

#include "keldo/cmp/system_services.h"
#include "smg_fixture.h"
#include "support/qt/event_wait.h"
#include "support/service/controlled_service_test.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace keldo::test
{
namespace
{

namespace sys = lyr::msg::sys;
using app::mwb::smg::Discovered_system_safe;
using app::mwb::smg::Services_controller_impl;

bool wait_in_qt(const std::function<bool()>& condition, int timeout_ms = 20000)
{
    return qt::wait_with_events(condition, timeout_ms);
}

QModelIndex child_named(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
        if (model.index(row, 0, parent).data().toString() == name)
            return model.index(row, 0, parent);
    return QModelIndex();
}

class Component_browser_service : public Controlled_service_test
{
  protected:
    Component_browser_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    void SetUp() override
    {
        Controlled_service_test::SetUp();
        controller_.set_up_local_services("gui-guid", presentation_);
        presentation_->connect_module_pipes(browser_.pipe_container());
    }

    void TearDown() override { presentation_->disconnect_module_pipes(browser_.pipe_container()); }

    boost::program_options::variables_map options_ =
        gui_options({"--v2-server", "off", "--discoverer-service", "off"});
    std::shared_ptr<lyr::prs::Prs_layer> presentation_ = std::make_shared<lyr::prs::Prs_layer>();
    gui::cbr::Component_browser_controller browser_;
    Recording_module module_{*presentation_};
    Services_controller_impl controller_{[] {}, options_};
};

TEST_F(Component_browser_service, the_remote_file_system_model_lists_the_services_machine_folder_by_folder)
{
    const std::filesystem::path tree = folder_.path() / "tree";
    std::filesystem::create_directories(tree / "plugins" / "inner");
    std::filesystem::create_directories(tree / ".hidden");
    std::ofstream(tree / "plugins" / "keldo_cmp_plg_clock.so") << "x";

    auto service = start();
    controller_.connect_service(std::make_shared<Discovered_system_safe>(
        std::make_shared<sys::Discovered_system>(cmp::make_discovered_system(control(), 3, "remote-guid"))));

    // Requests made before the connection stands reach no service.
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }))
        << service->output();
    auto* files = browser_.remote_file_system_model();
    ASSERT_TRUE(files->canFetchMore(QModelIndex()));
    files->fetchMore(QModelIndex());
    ASSERT_TRUE(wait_in_qt([&] { return child_named(*files, QModelIndex(), "/").isValid(); }))
        << service->output();
    const QModelIndex root = child_named(*files, QModelIndex(), "/");
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(files->kind_of(root), gui::mdl::Remote_file_item::disk);

    // Down the temporary tree, one listing per folder.
    QModelIndex at = root;
    for (const auto& part : tree.relative_path())
    {
        ASSERT_TRUE(files->canFetchMore(at)) << part;
        files->fetchMore(at);
        const QString name = QString::fromStdString(part.string());
        ASSERT_TRUE(wait_in_qt([&] { return child_named(*files, at, name).isValid(); })) << part;
        at = child_named(*files, at, name);
    }
    EXPECT_EQ(files->path_of(at), tree.string());
    files->fetchMore(at);
    ASSERT_TRUE(wait_in_qt([&] { return child_named(*files, at, "plugins").isValid(); }));
    EXPECT_TRUE(files->is_hidden(child_named(*files, at, ".hidden")));
    const QModelIndex plugins = child_named(*files, at, "plugins");
    files->fetchMore(plugins);
    ASSERT_TRUE(wait_in_qt([&] { return child_named(*files, plugins, "keldo_cmp_plg_clock.so").isValid(); }));
    const QModelIndex plugin = child_named(*files, plugins, "keldo_cmp_plg_clock.so");
    EXPECT_EQ(files->kind_of(plugin), gui::mdl::Remote_file_item::file);
    EXPECT_EQ(files->path_of(plugin), (tree / "plugins" / "keldo_cmp_plg_clock.so").string());
    EXPECT_EQ(files->kind_of(child_named(*files, plugins, "inner")), gui::mdl::Remote_file_item::folder);
}

// LOAD_COMPONENTS answers of the service that reached the modules: errors or none.
std::vector<std::string> load_answers(const std::vector<v1::MessageBase>& messages)
{
    std::vector<std::string> answers;
    for (const auto& message : messages)
        if (message.has_response() && message.response().type() == v1::LOAD_COMPONENTS)
            answers.push_back(message.response().errors_size() == 0
                                  ? std::string()
                                  : message.response().errors(0).description());
    return answers;
}

TEST_F(Component_browser_service, a_confirmed_location_inside_the_search_path_loads_its_components)
{
    const std::filesystem::path search = folder_.path() / "search";
    const std::filesystem::path inside = search / "extra";
    const std::filesystem::path outside = folder_.path() / "elsewhere";
    std::filesystem::create_directories(inside);
    std::filesystem::create_directories(outside);

    auto service = start({"--v2-cmp-search-path", search.string()});
    controller_.connect_service(std::make_shared<Discovered_system_safe>(
        std::make_shared<sys::Discovered_system>(cmp::make_discovered_system(control(), 3, "remote-guid"))));
    ASSERT_TRUE(module_.wait_for([](const auto& m) { return has_state(m, Connection::CONNECTED); }))
        << service->output();
    // Copied once the service runs: its start loads every plugin below the
    // search path, and the plugin is to come in through the confirmed location.
    for (const auto& to : {inside, outside})
        std::filesystem::copy_file(std::filesystem::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) /
                                       "keldo_cmp_plg_test_plain.so",
                                   to / "keldo_cmp_plg_test_plain.so");
    const auto plain_listed = [](const std::vector<v1::MessageBase>& messages)
    {
        for (const auto& message : messages)
            if (ext::jsn::message_to_json(message).find("keldo::test::plg::Plain_component") !=
                std::string::npos)
                return true;
        return false;
    };
    EXPECT_FALSE(plain_listed(module_.messages()));

    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder_.path().string()));
    gui::cmp::Component_location_widget locations;
    gui::cbr::Component_browser_connector connector;
    connector.connect_location_list(&locations, &browser_);

    // Outside the search path: the service's error, and nothing new.
    locations.add_location(QString::fromStdString(outside.string()));
    locations.ok_button()->click();
    ASSERT_TRUE(wait_in_qt([&] { return load_answers(module_.messages()).size() == 1; }));
    EXPECT_FALSE(load_answers(module_.messages())[0].empty());
    module_.send(v1::LIST_PIPELINE_COMPONENTS, 900);
    ASSERT_TRUE(module_.wait_for(
        [](const auto& m)
        {
            for (const auto& message : m)
                if (message.has_response() && message.response().responseto() == 900)
                    return true;
            return false;
        }));
    EXPECT_FALSE(plain_listed(module_.messages()));

    // Inside: loaded, and listed when the components are asked for again.
    locations.on_button_clear_clicked();
    locations.add_location(QString::fromStdString(inside.string()));
    locations.ok_button()->click();
    ASSERT_TRUE(wait_in_qt([&] { return load_answers(module_.messages()).size() == 2; }));
    EXPECT_EQ(load_answers(module_.messages())[1], "") << service->output();
    module_.send(v1::LIST_PIPELINE_COMPONENTS, 901);
    EXPECT_TRUE(module_.wait_for(plain_listed)) << service->output();
    QDir::setCurrent(previous);
}

} // namespace
} // namespace keldo::test

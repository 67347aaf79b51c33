// The transformer factories of a list of extensions: broken extensions cost
// only their own factory, with one Error line each.
#include "keldo/lyr/prs/transformer_factory_collection.h"
#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"
#include "keldo/xtn/capability_names.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

// The tests compare factories by pointer alone, so the empty descriptions and the null transformer
// have no effect on them.
class Null_factory : public keldo::tsf::Transformer_factory
{
  public:
    void register_transformers(keldo::tsf::Transformer_entries&) override {}
    std::vector<keldo::tsf::Description> input_descriptions() const override { return {}; }
    std::vector<keldo::tsf::Description> output_descriptions() const override { return {}; }
    std::shared_ptr<keldo::tsf::Transformer> create() override { return nullptr; }
};

// Listing the capability and implementing its interface are separate things. This class can list
// the capability but does not derive from the factory interface, which gives the "no interface"
// case.
class Test_extension : public keldo::xtn::Extension
{
  public:
    Test_extension(std::string name, bool lists_capability) : name_(std::move(name))
    {
        if (lists_capability)
            add_capability(keldo::xtn::cap::names::transformer_factory());
    }
    void set_singletons(const keldo::xtn::Extension_singletons&) override {}
    std::string name() const override { return name_; }
    void set_settings(const boost::property_tree::ptree&) override {}

  private:
    std::string name_;
};

// Implements the interface whatever the flag says, so an extension can have a usable factory and
// still not list it. The factory may be null, for an extension that keeps its promise only in
// form.
class Factory_extension : public Test_extension,
                          public keldo::xtn::cap::tsf::Extension_with_transformer_factory
{
  public:
    Factory_extension(std::string name, bool lists_capability,
                      std::shared_ptr<keldo::tsf::Transformer_factory> factory)
        : Test_extension(std::move(name), lists_capability), factory_(std::move(factory))
    {
    }
    std::shared_ptr<keldo::tsf::Transformer_factory> transformer_factory() override { return factory_; }

  private:
    std::shared_ptr<keldo::tsf::Transformer_factory> factory_;
};

TEST(Transformer_factory_collection, keeps_the_order_and_skips_broken_extensions)
{
    const auto first = std::make_shared<Null_factory>();
    const auto second = std::make_shared<Null_factory>();
    // Only the first and last entries meet every condition. The four between them fail in
    // different ways: no interface, a null factory, a capability not listed, and a null extension
    // pointer.
    const std::vector<std::shared_ptr<keldo::xtn::Extension>> extensions{
        std::make_shared<Factory_extension>("first", true, first),
        std::make_shared<Test_extension>("no interface", true),
        std::make_shared<Factory_extension>("empty factory", true, nullptr),
        std::make_shared<Factory_extension>("unlisted", false, std::make_shared<Null_factory>()),
        nullptr,
        std::make_shared<Factory_extension>("second", true, second),
    };
    Captured_log log;
    const auto factories = keldo::lyr::prs::collect_transformer_factories(extensions);
    // Shared pointers compare by address, so this checks identity and order even though the
    // factories are alike in content.
    EXPECT_EQ(factories, (std::vector<std::shared_ptr<keldo::tsf::Transformer_factory>>{first, second}));
    // The whole list is compared, so it also shows that the unlisted extension and the null
    // pointer are passed over without a message.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Extension transformer manager: Unable to get capability "
                                  "'transformer_factory' from extension 'no interface'.",
                                  "Extension transformer manager: Unable to get valid transformer factory "
                                  "from extension 'empty factory'."}));
    for (const auto& line : log.lines())
        EXPECT_NE(line.find("[Error]"), std::string::npos) << line;

    // A second log, for the unlisted extension alone: not offering the capability is normal and
    // must not be reported, even at a lower severity.
    Captured_log quiet;
    EXPECT_TRUE(keldo::lyr::prs::collect_transformer_factories({extensions[3]}).empty());
    EXPECT_TRUE(quiet.lines().empty());
}

} // namespace
} // namespace keldo::test

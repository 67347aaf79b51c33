/*
 * Exercises the component manager with probe components whose instance id tells which creation
 * function made them. Types reach the manager by three routes: direct registration, a plugin
 * search that fills a registry, and factories offered by extensions. The tests then create
 * components by type name and compare instance ids, list order and log text. The manager is a
 * shared singleton that lives only while someone holds it, so a test keeps a pointer for as long
 * as its registrations must last.
 */
#include "keldo/cmp/man/component_manager.h"

#include "keldo/res/discoverer_factory.h"
#include "keldo/singleton_registry.h"
#include "keldo/xtn/cap/cmp/extension_with_component_factory.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension.h"
#include "keldo/xtn/man/extension_components.h"
#include "support/captured_log.h"
#include "support/component/probe_component.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using keldo::cmp::Component_info;
using keldo::cmp::Property_id_to_value_map;
using keldo::cmp::man::Component_manager;
using keldo::cmp::man::Component_registry;
using keldo::cmp::man::Registered_component;

Component_info info_of(const std::string& type_name, const std::string& display_name)
{
    return keldo::test::make_component_info(type_name, display_name, {}, {}, 0);
}

// A creation function that makes probes of the type and tells by the
// instance id which registration made them.
keldo::cmp::man::Component_create_function creator(const std::string& type_name, const std::string& made_by)
{
    // The strings are captured by value because the manager calls this function after creator has
    // returned.
    return [type_name, made_by](const Property_id_to_value_map* values)
    {
        // Given values win over made_by: base_values("from_pipeline") yields the id
        // "from_pipeline", while a null pointer yields the registration's own mark, such as
        // "static". Tests that compare two registrations of one type therefore pass null.
        const auto own = keldo::test::base_values(values ? values->at("instance_id").values[0] : made_by);
        // The address of a local is passed, so the probe has to be done with it when its
        // constructor returns.
        return std::make_shared<keldo::test::Probe_component>(info_of(type_name, "Probe"), &own);
    };
}

std::vector<std::string> type_names(const std::vector<Registered_component>& components)
{
    // Order and duplicates are kept, because the tests check both.
    std::vector<std::string> names;
    for (const auto& component : components)
        names.push_back(component.info.type_name());
    return names;
}

class Fake_discoverer_factory : public keldo::res::Discoverer_factory
{
  public:
    explicit Fake_discoverer_factory(std::vector<std::uintptr_t> marks) : marks_(std::move(marks)) {}
    // Discoverers are only passed along, never called: distinct addresses
    // without objects are enough to follow them.
    std::vector<std::shared_ptr<keldo::res::Discoverer>> create_discoverers() override
    {
        std::vector<std::shared_ptr<keldo::res::Discoverer>> result;
        // The aliasing constructor with an empty owner stores the address but owns nothing, so no
        // deleter runs on it when the last copy goes, and get() still returns the mark.
        for (const auto mark : marks_)
            result.emplace_back(std::shared_ptr<void>(), reinterpret_cast<keldo::res::Discoverer*>(mark));
        return result;
    }

  private:
    std::vector<std::uintptr_t> marks_;
};

// A plugin search that registers, for each path, the types named in it
// ("a+b"), each with a discoverer factory marked by its position.
void fake_plugin_search(const std::filesystem::path& path, Component_registry& registry)
{
    // Stands for a search that fails part of the way through a list of paths.
    if (path == "unreadable")
        throw std::runtime_error("permission denied");
    std::string names = path.string();
    // Splits at each '+'. For "test::A+test::B" (15 characters) the first name ends at 7 and start
    // becomes 8; then find gives npos, min turns it into 15, and start becomes 16, which ends the
    // loop. Without the min, end + 1 would wrap to 0 and the loop would start over.
    for (std::size_t start = 0; start <= names.size();)
    {
        const auto end = std::min(names.find('+', start), names.size());
        const std::string name = names.substr(start, end - start);
        registry.register_component(info_of(name, "Plugin " + name), creator(name, "plugin"));
        // The size is read after registering, so the first type gets 0x100 and the second 0x200.
        // The count runs on over several paths when they fill the same registry.
        const std::uintptr_t mark = 0x100 * registry.components().size();
        registry.add_discoverer_factory(
            std::make_shared<Fake_discoverer_factory>(std::vector<std::uintptr_t>{mark, mark + 8}));
        start = end + 1;
    }
}

TEST(Component_manager, IsOneSingletonWhileHeld)
{
    const auto registry = keldo::Singleton_registry::instance();
    auto first = Component_manager::instance();
    EXPECT_EQ(Component_manager::instance(), first);
    EXPECT_TRUE(registry->is_registered(typeid(Component_manager)));
    first->register_component(info_of("test::Kept", "Kept"), creator("test::Kept", "static"));

    // The weak pointer watches the manager without keeping it alive. It expires on the reset only
    // if nobody else, the singleton registry included, holds a strong reference.
    const std::weak_ptr<Component_manager> weak = first;
    first.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(registry->is_registered(typeid(Component_manager)));
    // A new manager is made here, and "test::Kept" is gone: registrations belong to the instance,
    // not to the process.
    EXPECT_TRUE(Component_manager::instance()->registered_components().empty());
}

TEST(Component_manager, CreatesByTypeName)
{
    const auto manager = Component_manager::instance();
    manager->register_component(info_of("test::Clock", "Clock"), creator("test::Clock", "static"));
    // Null values mean that the component is built without configured properties, so the probe
    // falls back to the mark of its registration.
    const auto created = manager->create_component("test::Clock", nullptr);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->get_component_info().type_name(), "test::Clock");
    EXPECT_EQ(created->instance_id(), "static");

    const auto values = keldo::test::base_values("from_pipeline");
    EXPECT_EQ(manager->create_component("test::Clock", &values)->instance_id(), "from_pipeline");
}

TEST(Component_manager, UnknownTypeIsLoggedAndYieldsNothing)
{
    const auto manager = Component_manager::instance();
    const keldo::test::Captured_log log;
    std::shared_ptr<keldo::cmp::Component> created;
    // An unknown type is reported through the log and a null result, so callers have to test the
    // pointer. The variable is declared outside because the macro wraps the assignment in a block
    // of its own.
    EXPECT_NO_THROW(created = manager->create_component("test::Missing", nullptr));
    EXPECT_EQ(created, nullptr);
    // Has to be an ASSERT, since the next checks read element 0.
    ASSERT_EQ(log.lines().size(), 1u);
    // The level is looked for in lines(), while messages() holds the bare text.
    EXPECT_NE(log.lines()[0].find("[Error]"), std::string::npos);
    EXPECT_EQ(log.messages()[0], "Component manager: Cannot create component with ID 'test::Missing'.");
}

TEST(Component_manager, FirstRegistrationOfATypeStays)
{
    const auto manager = Component_manager::instance();
    const keldo::test::Captured_log log;
    manager->register_component(info_of("test::Twice", "First"), creator("test::Twice", "first"));
    manager->register_component(info_of("test::Twice", "Second"), creator("test::Twice", "second"));
    // The message names the refused registration, "Second", not the one that stays.
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "Component manager: Component 'Second' with ID 'test::Twice' registered twice."});
    // Both the creation function and the listed info must come from the first registration; a mix
    // of the two would show up in one of these checks.
    EXPECT_EQ(manager->create_component("test::Twice", nullptr)->instance_id(), "first");
    ASSERT_EQ(manager->registered_components().size(), 1u);
    EXPECT_EQ(manager->registered_components()[0].info.display_name().str(), "First");
}

TEST(Component_manager, CreationExceptionsReachTheCaller)
{
    const auto manager = Component_manager::instance();
    manager->register_component(
        info_of("test::Refuses", "Refuses"),
        [](const Property_id_to_value_map* values) -> std::shared_ptr<keldo::cmp::Component>
        {
            // One function covers both outcomes: it throws when values are given and returns null
            // when there are none.
            if (values)
                keldo::cmp::throw_construction_from_properties_not_supported(
                    info_of("test::Refuses", "Refuses"));
            return nullptr;
        });
    const auto values = keldo::test::base_values("r1");
    EXPECT_THROW(manager->create_component("test::Refuses", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
    // A null result from the creation function is handed on as it is and does not become an
    // exception.
    EXPECT_EQ(manager->create_component("test::Refuses", nullptr), nullptr);
}

TEST(Component_manager, PluginLoadsReplaceAllPluginTypes)
{
    const auto manager = Component_manager::instance();
    // The search must be in place before load_plugins, which calls it for the given paths.
    manager->set_plugin_search(fake_plugin_search);
    manager->register_component(info_of("test::Builtin", "Builtin"), creator("test::Builtin", "static"));

    manager->load_plugins({"test::A+test::Builtin", "test::B"});
    // Plugin types come first, in the order of the paths and of the names within a path, then the
    // directly registered ones. "test::Builtin" is listed twice because the plugin's registration
    // does not displace the direct one, nor the other way round.
    EXPECT_EQ(type_names(manager->registered_components()),
              (std::vector<std::string>{"test::A", "test::Builtin", "test::B", "test::Builtin"}));
    // When a type exists in both groups, the direct registration makes the component, although the
    // plugin's one is listed earlier.
    EXPECT_EQ(manager->create_component("test::Builtin", nullptr)->instance_id(), "static");
    EXPECT_EQ(manager->create_component("test::B", nullptr)->instance_id(), "plugin");

    std::vector<std::uintptr_t> marks;
    for (const auto& discoverer : manager->create_discoverers())
        marks.push_back(reinterpret_cast<std::uintptr_t>(discoverer.get()));
    // Three plugin types were registered, so the marks start at 0x100, 0x200 and 0x300, each
    // followed by its neighbour 8 higher. The manager must join the factories' results in
    // registration order.
    EXPECT_EQ(marks, (std::vector<std::uintptr_t>{0x100, 0x108, 0x200, 0x208, 0x300, 0x308}));

    // "test::C" has already been registered when the second path throws. The count staying at 4
    // shows that a failed load leaves the earlier plugin types in place; a half-finished
    // replacement would list just "test::C" and the builtin.
    EXPECT_THROW(manager->load_plugins({"test::C", "unreadable"}), std::runtime_error);
    EXPECT_EQ(manager->registered_components().size(), 4u);

    // An empty list of paths is a valid load that removes the plugin types and their discoverer
    // factories, while the direct registration survives.
    manager->load_plugins({});
    EXPECT_EQ(type_names(manager->registered_components()), std::vector<std::string>{"test::Builtin"});
    EXPECT_TRUE(manager->create_discoverers().empty());
    EXPECT_EQ(manager->create_component("test::A", nullptr), nullptr);
}

TEST(Component_manager, SamePluginTypeTwiceKeepsTheFirstFound)
{
    const auto manager = Component_manager::instance();
    manager->set_plugin_search(fake_plugin_search);
    const keldo::test::Captured_log log;
    // The same path is searched twice within one load, so the second registration meets the first
    // and is refused with a log message.
    manager->load_plugins({"test::A", "test::A"});
    EXPECT_EQ(type_names(manager->registered_components()), std::vector<std::string>{"test::A"});
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{
                  "Component manager: Component 'Plugin test::A' with ID 'test::A' registered twice."});
}

// Extensions with and without the capability.
class Test_extension : public keldo::xtn::Extension
{
  public:
    // Claiming the capability and implementing its interface are separate here: with claims true
    // this class names the component factory but has no way to hand one out.
    explicit Test_extension(std::string name, bool claims) : name_(std::move(name))
    {
        if (claims)
            add_capability(keldo::xtn::cap::names::component_factory());
    }
    void set_singletons(const keldo::xtn::Extension_singletons&) override {}
    std::string name() const override { return name_; }
    void set_settings(const boost::property_tree::ptree&) override {}

  private:
    std::string name_;
};

class Factory : public keldo::xtn::cap::cmp::Extension_component_factory
{
  public:
    std::vector<Component_info> component_infos() override
    {
        return {info_of("xtn::One", "One"), info_of("xtn::Two", "Two")};
    }
    std::shared_ptr<keldo::cmp::Component> create_component(const std::string& type_id,
                                                            const Property_id_to_value_map* values) override
    {
        // The pointer is stored just to compare addresses later, so the factory does not extend
        // the life of the values.
        requested.emplace_back(type_id, values);
        return creator(type_id, "extension")(values);
    }
    std::vector<std::pair<std::string, const Property_id_to_value_map*>> requested;
};

// Adds the interface that the claim promises. The factory may be null, which gives the case of an
// extension that has the interface but nothing behind it.
class Factory_extension : public Test_extension, public keldo::xtn::cap::cmp::Extension_with_component_factory
{
  public:
    Factory_extension(std::string name, std::shared_ptr<Factory> factory)
        : Test_extension(std::move(name), true), factory_(std::move(factory))
    {
    }
    std::shared_ptr<keldo::xtn::cap::cmp::Extension_component_factory> component_factory() override
    {
        return factory_;
    }

  private:
    std::shared_ptr<Factory> factory_;
};

TEST(Extension_component_factories, CollectsUsableFactoriesAndLogsTheOthers)
{
    const auto factory = std::make_shared<Factory>();
    // Four cases: no claim, a claim without the interface, the interface with a null factory, and
    // a usable factory. The last one alone should come through.
    const std::vector<std::shared_ptr<keldo::xtn::Extension>> extensions = {
        std::make_shared<Test_extension>("keldo::xtn::quiet::Quiet", false),
        std::make_shared<Test_extension>("keldo::xtn::liar::Liar", true),
        std::make_shared<Factory_extension>("keldo::xtn::empty::Empty", nullptr),
        std::make_shared<Factory_extension>("keldo::xtn::full::Full", factory),
    };
    const keldo::test::Captured_log log;
    const auto factories = keldo::xtn::man::get_extension_component_factories(extensions);
    ASSERT_EQ(factories.size(), 1u);
    EXPECT_EQ(factories[0], factory);
    // Quiet must not appear, since an extension that claims nothing is no error. The other two get
    // different messages, in the order of the extensions.
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "Extension component manager: Unable to get capability 'component_factory' from extension "
                  "'keldo::xtn::liar::Liar'.",
                  "Extension component manager: Unable to get valid component factory from extension "
                  "'keldo::xtn::empty::Empty'."}));

    const auto manager = Component_manager::instance();
    keldo::xtn::man::register_extension_components(factories, *manager);
    EXPECT_EQ(type_names(manager->registered_components()),
              (std::vector<std::string>{"xtn::One", "xtn::Two"}));
    const auto values = keldo::test::base_values("x2");
    EXPECT_EQ(manager->create_component("xtn::Two", &values)->instance_id(), "x2");
    // One request in total also shows that registering the types did not create components.
    ASSERT_EQ(factory->requested.size(), 1u);
    EXPECT_EQ(factory->requested[0].first, "xtn::Two");
    // The caller's own pointer must pass through the manager unchanged; a copy of the values would
    // have another address.
    EXPECT_EQ(factory->requested[0].second, &values);
}

} // namespace

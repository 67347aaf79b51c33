// The component of a vertex: definitions from keys and from stored
// definitions, the binding of properties to the definition, and the
// definition builders underneath.
#include "keldo/cmp/pb/component_definition.h"
#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/gui/gbu/graph/vertex_component.h"

#include "../gbu_fixture.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace keldo::test::gbu
{
namespace
{

// Shared by the tests below, which rely on the order frequency, mode, password when they index
// properties 0 and 2. The choice list {"a", "b"} of mode is what makes a stored "c" a refused
// value.
const Description clock =
    description("keldo::cmp::msg::Clock_component",
                {{"frequency", "Frequency", Definition::DOUBLE, "1"},
                 {"mode", "Mode", Definition::STRING, "a", false, {"a", "b"}},
                 {"password", "Password", Definition::SECRET, "********", false, {}, true}});

std::string value_of(const graph::Component_definition& definition, const std::string& key)
{
    for (const auto& property : definition.properties())
        if (property.key() == key)
            return property.values_size() ? property.values(0).stringvalue() : std::string("<none>");
    return "<absent>";
}

TEST(Component_from_key, splits_the_key_into_type_device_and_discoverer)
{
    struct Case
    {
        std::string key;
        std::string type;
        // True when the device and the discoverer field must both be present, even if one of them
        // is empty.
        bool ids;
        std::string device;
        std::string discoverer;
    };
    // Exactly two separators give the ids: "T@@D" still sets both fields, the device as an empty
    // text. With one or three separators the type is kept and both ids stay unset.
    const std::vector<Case> cases{
        {"keldo::cmp::msg::Clock_component", "keldo::cmp::msg::Clock_component", false, "", ""},
        {"T@dev@disc", "T", true, "dev", "disc"},
        {"T@@D", "T", true, "", "D"},
        {"T@dev", "T", false, "", ""},
        {"T@a@b@c", "T", false, "", ""},
    };
    for (const auto& c : cases)
    {
        graph::Vertex_properties vertex;
        graph::set_component_from_key(vertex, clock, c.key);
        ASSERT_TRUE(vertex.definition) << c.key;
        const auto definition = vertex.definition->read();
        EXPECT_EQ(definition->componenttype(), c.type) << c.key;
        // A key carries no component id, so the definition gets -1.
        EXPECT_EQ(definition->id(), -1);
        EXPECT_EQ(definition->has_deviceid(), c.ids) << c.key;
        EXPECT_EQ(definition->has_discovererid(), c.ids) << c.key;
        EXPECT_EQ(definition->deviceid(), c.device);
        EXPECT_EQ(definition->discovererid(), c.discoverer);
        EXPECT_FALSE(definition->has_name());
        EXPECT_EQ(value_of(*definition, "frequency"), "1");
        // The service's mask of a secret stays what it is.
        EXPECT_EQ(value_of(*definition, "password"), "********");
        ASSERT_TRUE(vertex.properties);
        ASSERT_EQ(vertex.properties->size(), 3u);
        EXPECT_EQ((*vertex.properties)[0].first, "frequency");
        EXPECT_EQ((*vertex.properties)[2].first, "password");
    }
}

TEST(Component_binding, an_edited_property_reaches_the_definition_at_once_until_the_vertex_is_filled_again)
{
    graph::Vertex_properties vertex;
    graph::set_component_from_key(vertex, clock, clock.name());
    // Held weakly, because a shared pointer here would itself keep the old holder alive and the
    // expiry check further down could not pass.
    std::weak_ptr<graph::Component_definition_safe> first = vertex.definition;
    // A handle of its own, so the old property can still be set after the vertex has been filled
    // again.
    const auto frequency = (*vertex.properties)[0].second;
    frequency->set_value(25.5);
    EXPECT_EQ(value_of(*first.lock()->read(), "frequency"), "25.5");

    // Filled again: the vertex lets go of the old holder, and the old
    // property's slot ends with it.
    graph::set_component_from_key(vertex, clock, clock.name());
    EXPECT_TRUE(first.expired());
    // The old property is detached by now: 3.0 reaches neither the old definition, which is gone,
    // nor the new one, which still shows the default 1.
    frequency->set_value(3.0);
    EXPECT_EQ(value_of(*vertex.definition->read(), "frequency"), "1");
    (*vertex.properties)[0].second->set_value(4.0);
    EXPECT_EQ(value_of(*vertex.definition->read(), "frequency"), "4");
}

TEST(Component_from_definition, takes_the_stored_values_and_reports_a_refused_one)
{
    // Three kinds of stored property: "12" fits, "c" is not among the choices of mode, and
    // "unknown" is a key the description does not have. The password is not stored at all.
    graph::Component_definition stored;
    stored.set_componenttype(clock.name());
    stored.set_id(7);
    stored.set_name("Ticker");
    stored.add_layers("L1");
    auto* frequency = stored.add_properties();
    frequency->set_key("frequency");
    frequency->add_values()->set_stringvalue("12");
    auto* mode = stored.add_properties();
    mode->set_key("mode");
    mode->add_values()->set_stringvalue("c");
    auto* unknown = stored.add_properties();
    unknown->set_key("unknown");
    unknown->add_values()->set_stringvalue("x");

    graph::Vertex_properties vertex;
    // Must exist before the definition is applied, or the warning would not be captured.
    Captured_log log;
    graph::set_component_from_definition(vertex, clock, stored);
    // The warning is one log line, its line break and tab written as "\n\t".
    std::string text;
    for (const auto& line : log.lines())
        text += line + "\n";
    EXPECT_NE(text.find("[Warning] [1x] "), std::string::npos) << text;
    EXPECT_NE(text.find("\\n\\t Processing Ticker (keldo::cmp::msg::Clock_component)\n"), std::string::npos)
        << text;
    // The second search starts one character behind the first hit, so any further "Processing"
    // would be found. The unknown key therefore causes no such line of its own.
    EXPECT_EQ(text.find("Processing", text.find("Processing") + 1), std::string::npos) << "one diagnostic";

    const auto definition = vertex.definition->read();
    EXPECT_EQ(definition->name(), "Ticker");
    EXPECT_EQ(definition->id(), 7);
    EXPECT_EQ(definition->layers_size(), 1);
    EXPECT_EQ(value_of(*definition, "frequency"), "12");
    // The refused value leaves the default; keys without property are gone.
    EXPECT_EQ(value_of(*definition, "mode"), "a");
    EXPECT_EQ(value_of(*definition, "unknown"), "<absent>");
    // Frequency, mode and password: the unknown key is dropped, and the password that was not
    // stored is added from the description.
    EXPECT_EQ(definition->properties_size(), 3);
}

TEST(Component_definition_builders, write_one_entry_per_property_and_skip_unknown_keys)
{
    keldo::cmp::Simple_property_container empty;
    const auto bare = keldo::cmp::pb::make_component_definition("T", empty, -1);
    // Equal size to a message with just type and id shows that an empty container leaves no other
    // field behind, such as an empty name.
    EXPECT_EQ(bare->ByteSizeLong(),
              []
              {
                  graph::Component_definition d;
                  d.set_componenttype("T");
                  d.set_id(-1);
                  return d.ByteSizeLong();
              }());
    EXPECT_EQ(bare->properties_size(), 0);

    keldo::cmp::Simple_property_container container;
    keldo::cmp::pb::add_supported_properties(clock, container);
    EXPECT_EQ(container.get_property_ids(), (std::vector<std::string>{"frequency", "mode", "password"}));
    graph::Component_definition definition;
    // Written twice on purpose: the second call has to replace the entries by key. If it appended,
    // there would be six instead of three.
    keldo::cmp::pb::write_definition_properties(container, definition);
    keldo::cmp::pb::write_definition_properties(container, definition);
    ASSERT_EQ(definition.properties_size(), 3);
    EXPECT_EQ(definition.properties(0).key(), "frequency");
    EXPECT_EQ(definition.properties(2).key(), "password");

    // The unknown key comes first, so the "b" that arrives in mode shows that the loop skips such
    // a key and goes on rather than stopping there.
    graph::Component_definition values;
    auto* unknown = values.add_properties();
    unknown->set_key("nothing");
    unknown->add_values()->set_stringvalue("1");
    auto* mode = values.add_properties();
    mode->set_key("mode");
    mode->add_values()->set_stringvalue("b");
    keldo::cmp::pb::apply_definition_values(values, container);
    EXPECT_EQ(std::get<std::string>(container.get_property("mode")->get_value()), "b");
}

} // namespace
} // namespace keldo::test::gbu

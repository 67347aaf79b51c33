/*
 * Checks the attribute maps that properties carry, the tables that translate enumerators to
 * storage and display texts, the free functions that read and write standard properties through a
 * container, and the label of a container identity. The attribute tests mostly compare whole maps,
 * so a stray key fails them as well as a missing one. The accessor test goes through a real
 * Property_container_subject, where a missing id or a text that names no enumerator comes back as
 * an exception.
 */
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_container_subject.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace keldo::cmp
{
namespace
{

using Texts = std::vector<std::string>;

TEST(Property_attributes, default_attributes_are_behavior_read_write_only)
{
    EXPECT_EQ(default_property_attributes(), (Property_attributes{{"behavior", {"read_write"}}}));
}

TEST(Property_attributes, configuration_attributes_replace_an_existing_kind)
{
    Property_attributes a{{"configuration_type", {"old", "older"}}};
    add_configuration_attributes(a, "stream_index");
    // The old kinds are replaced, not appended to: {"old", "older"} becomes the single text
    // stream_index. The same call adds automatic_support with an empty list, as the presence of
    // that key carries the meaning.
    EXPECT_EQ(a, (Property_attributes{{"automatic_support", {}}, {"configuration_type", {"stream_index"}}}));
}

TEST(Property_attributes, set_and_secret)
{
    Property_attributes a{{"behavior", {"read_write", "x"}}};
    set_attribute(a, behavior_attribute_key(), "read_only");
    EXPECT_EQ(a.at("behavior"), Texts{"read_only"});
    EXPECT_FALSE(has_secret_attribute(a));
    add_secret_attribute(a);
    EXPECT_TRUE(has_secret_attribute(a));
    // The secret mark is a key with an empty list, so code has to ask whether the key exists and
    // not whether it has texts.
    EXPECT_EQ(a.at("secret"), Texts{});
    EXPECT_EQ(secret_attribute_key(), "secret");
    EXPECT_EQ(configuration_type_attribute_key(), "configuration_type");
    EXPECT_EQ(automatic_support_attribute_key(), "automatic_support");
    EXPECT_EQ(property_container_configuration_manager_safe_entry(),
              "property_container_configuration_manager_safe");
}

TEST(Enumeration_tables, texts_and_lookups)
{
    const auto& behavior = property_behavior_info();
    EXPECT_EQ(behavior.storage_text(Property_behavior::read_only), "read_only");
    EXPECT_EQ(behavior.display_text(Property_behavior::read_write).str(), "Read And Write");
    EXPECT_EQ(behavior.description(Property_behavior::read_only).str(),
              "The property is strictly informative and may not be changed.");

    const auto& handling = component_start_failure_handling_info();
    EXPECT_EQ(
        handling.enum_from_storage_string<Component_start_failure_handling>("Continue_starting_pipeline"),
        Component_start_failure_handling::Continue_starting_pipeline);
    EXPECT_EQ(handling.display_text(Component_start_failure_handling::Abort_starting_pipeline).str(),
              "Abort");
    // Lookup is case-sensitive: this text differs from the accepted one above only in its first
    // letter.
    EXPECT_THROW(handling.value_from_storage_string("continue_starting_pipeline"), Bad_enum_storage_string);

    const auto& configuration = configuration_type_info();
    EXPECT_EQ(configuration.values().size(), 3u);
    EXPECT_EQ(configuration.value_from_storage_string("Release"), 2);
    EXPECT_EQ(configuration.description(Configuration_type::Configure).str(),
              "Configure a resource automatically.");
}

std::shared_ptr<Property> text_property(const std::string& value)
{
    return std::make_shared<Property>("Text", "", value, Property_value_range(), Property_dependencies{},
                                      default_property_attributes(), Property_attributes{}, Property::single);
}

TEST(Base_property_accessors, read_and_write_through_property_access)
{
    Property_container_subject properties;
    // With no such property in the container, the getters let std::out_of_range through and do not
    // fall back to a default.
    EXPECT_THROW(get_instance_id(properties), std::out_of_range);
    EXPECT_THROW(get_start_failure_handling(properties), std::out_of_range);

    properties.add_property("instance_id", text_property("c1"));
    properties.add_property("component_start_failure_handling", text_property("Continue_starting_pipeline"));
    EXPECT_EQ(get_instance_id(properties), "c1");
    set_instance_id(properties, "c2");
    EXPECT_EQ(get_instance_id(properties), "c2");
    EXPECT_EQ(get_start_failure_handling(properties),
              Component_start_failure_handling::Continue_starting_pipeline);

    // The container takes any text; a wrong one is noticed only when the getter translates it. The
    // id is already present, so this has to be set_property, which replaces, and not add_property.
    properties.set_property("component_start_failure_handling", text_property("abort"));
    EXPECT_THROW(get_start_failure_handling(properties), Bad_enum_storage_string);
}

TEST(Property_container_identity, label)
{
    // The type name is left out of the label when it equals the instance id.
    EXPECT_EQ(Property_container_identity("clock", "clock").label(), "Property container 'clock'");
    EXPECT_EQ(Property_container_identity("c1", "keldo::cmp::msg::Clock_component").label(),
              "Property container 'c1' (keldo::cmp::msg::Clock_component)");
}

} // namespace
} // namespace keldo::cmp

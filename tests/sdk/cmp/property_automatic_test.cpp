/*
 * Checks how a property is switched between automatic and manual, where support is a key in the
 * property's own attributes and the current state is a key in its value attributes. The helper
 * builds an integer property with both maps chosen by the test.
 */
#include "keldo/cmp/property_automatic.h"

#include <gtest/gtest.h>

namespace keldo::cmp
{
namespace
{

Property stream_index(Property_attributes attributes, Property_attributes value_attributes)
{
    return Property("Stream", "", Property::single, property_value_type::Int, Property_value_range(), {},
                    std::move(attributes), {Property_value(std::int32_t{0})}, std::move(value_attributes));
}

TEST(Automatic_property, switching_drops_the_configurator_and_notifies_each_time)
{
    auto property =
        stream_index({{"automatic_support", {}}}, {{"configurator", {"resources"}}, {"unit", {"i"}}});
    int notified = 0;
    property.subject_signal().connect([&](const auto&) { ++notified; });
    EXPECT_TRUE(property_has_automatic_support(property));
    EXPECT_FALSE(property_is_automatic(property));

    set_property_automatic(property, true);
    EXPECT_TRUE(property_is_automatic(property));
    EXPECT_EQ(property.get_value_attributes(), (Property_attributes{{"automatic", {}}, {"unit", {"i"}}}));
    EXPECT_EQ(notified, 1);

    set_property_automatic(property, false);
    // Repeating the switch leaves the map as it is but still notifies, so the count goes from 1 to
    // 3 over these two calls.
    set_property_automatic(property, false);
    EXPECT_EQ(property.get_value_attributes(), (Property_attributes{{"unit", {"i"}}}));
    EXPECT_EQ(notified, 3);
}

TEST(Automatic_property, support_comes_from_the_attributes_alone)
{
    const auto property = stream_index({}, {{"automatic", {}}});
    EXPECT_FALSE(property_has_automatic_support(property));
    EXPECT_TRUE(property_is_automatic(property));

    Property_attributes map{{"configurator", {"a", "b"}}};
    // A given name replaces the whole list, so {"a", "b"} becomes {"c"}; std::nullopt removes the
    // key itself, leaving no empty list behind.
    set_configurator(map, std::string("c"));
    EXPECT_EQ(map, (Property_attributes{{"configurator", {"c"}}}));
    set_configurator(map, std::nullopt);
    EXPECT_TRUE(map.empty());
}

} // namespace
} // namespace keldo::cmp

/*
 * Checks functions that build a property around a default value, some with a range or a list of
 * choices, and the helpers that read the value back by type. The type is fixed when the property
 * is made, and later values have to match it. Choices and default are checked against each other
 * at that moment, so a bad pair throws before there is a property.
 */
#include "keldo/cmp/prop/property_makers.h"

#include "keldo/cmp/network_behaviors.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

namespace
{

using namespace keldo::cmp::prop;
using keldo::cmp::Property_value;

TEST(Property_makers, HoldTheDefaultOfTheirType)
{
    EXPECT_EQ(make_bool_property("B", "", true)->value_type(), 0);
    EXPECT_EQ(make_int_property("I", "", -1)->value_type(), 1);
    EXPECT_EQ(make_unsigned_property("U", "", 1)->value_type(), 2);
    EXPECT_EQ(make_double_property("D", "", 0.5)->value_type(), 3);
    EXPECT_EQ(make_text_property("T", "", "x")->value_type(), 4);
    EXPECT_EQ(make_file_size_property("F", "", 7)->value_type(), 9);
    // This maker returns a plain pointer that the caller owns, so it goes straight into a
    // unique_ptr.
    const std::unique_ptr<keldo::cmp::Property> raw(make_text_property_pointer("T", "d", "y"));
    EXPECT_EQ(value_as_string(*raw), "y");
    EXPECT_EQ(raw->description().str(), "d");

    const auto property = make_unsigned_property("U", "", 1);
    // Nothing is converted: a double of 1.0 is refused although it equals the unsigned 1, and
    // reading the number as a bool throws.
    EXPECT_THROW(property->set_value(Property_value(1.0)), keldo::cmp::Bad_property_value);
    EXPECT_THROW(value_as_bool(*property), std::bad_variant_access);
}

TEST(Property_makers, ARangeBringsValuesUpToTheMinimum)
{
    const auto property = make_unsigned_property(
        "N", "", 2,
        keldo::cmp::Property_value_range(Property_value(std::uint32_t{2}), std::nullopt, std::nullopt));
    // 1 is below the minimum of 2 and is raised to it; no maximum is set.
    property->set_value(Property_value(std::uint32_t{1}));
    EXPECT_EQ(value_as_unsigned(*property), 2u);
}

TEST(Property_makers, ChoiceProperties)
{
    const auto choice = make_choice_property("C", "", "b", {"a", "b"});
    ASSERT_NE(choice->valid_values(), nullptr);
    EXPECT_EQ(choice->valid_values()->size(), 2u);
    EXPECT_THROW(choice->set_value(Property_value(std::string("c"))), keldo::cmp::Bad_property_value);
    // An empty list and a default outside the list fail with different exceptions.
    EXPECT_THROW(make_choice_property("C", "", "", {}), keldo::cmp::Bad_property_value_list);
    EXPECT_THROW(make_choice_property("C", "", "c", {"a"}), keldo::cmp::Bad_property_value);

    // The default is passed as a number, but the property holds the unit's name as text.
    const auto units = make_unit_choice_property("Unit", "Unit", 33);
    EXPECT_EQ(value_as_string(*units), "m");
    const auto& entries = units->valid_values()->entries();
    EXPECT_EQ(entries.front().value, Property_value(std::string("UNKNOWN_UNITTYPE")));
    EXPECT_EQ(entries.front().name.str(), "UNKNOWN_UNITTYPE");
    EXPECT_EQ(entries.size(), keldo::cmp::units().values().size());

    keldo::Enum_info empty;
    EXPECT_THROW(make_enum_choice_property("E", "", empty, 0), keldo::cmp::Bad_property_value_list);
    // Here the list has entries, but 42 is not found among them, so the lookup of the default's
    // name throws.
    EXPECT_THROW(make_enum_choice_property("E", "", keldo::cmp::sensor_data_types(), 42), std::out_of_range);
}

} // namespace

/*
 * Checks how Property_value_range corrects a value and which bounds it accepts, and how
 * Property_value_list guards its entries. A range is validated once, when constructed; apply then
 * clamps a value in place and moves it to the nearest step counted from the minimum. Both types
 * insist on one variant alternative, so the tests spell the integer types out. The numeric edge
 * cases sit where a rounded step passes the maximum or the limit of the integer type.
 */
#include "keldo/cmp/property_value_list.h"
#include "keldo/cmp/property_value_range.h"
#include "keldo/exception.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace keldo::cmp
{
namespace
{

using Bound = std::optional<Property_value>;
constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

// Takes the value by copy, lets apply change that copy and returns it, so a test can compare the
// result in one expression.
Property_value applied(const Property_value_range& range, Property_value value)
{
    range.apply(value);
    return value;
}

TEST(Range_apply, int_with_minimum_maximum_and_step)
{
    const Property_value_range range(std::int32_t{0}, std::int32_t{10}, std::int32_t{3});
    // Pairs of input and result. For 5, 5 / 3 is about 1.67 and rounds to 2 steps, giving 6; for
    // 7, about 2.33 rounds to 2 steps, also 6.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{10, 9}, {-5, 0}, {4, 3}, {5, 6},
                                                           {0, 0},  {9, 9},  {7, 6}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(applied(range, in), Property_value(out)) << in;
}

TEST(Range_apply, double_takes_one_step_off_above_the_maximum)
{
    // 10 / 4 is 2.5, which rounds to 3 steps or 12; that is above the maximum, so one step comes
    // off and 8 remains. 6 / 4 is 1.5, rounds to 2 steps and gives 8, which fits.
    const Property_value_range range(0.0, 10.0, 4.0);
    EXPECT_EQ(applied(range, 10.0), Property_value(8.0));
    EXPECT_EQ(applied(range, 5.0), Property_value(4.0));
    EXPECT_EQ(applied(range, 6.0), Property_value(8.0));
    EXPECT_EQ(applied(range, -1.0), Property_value(0.0));
}

TEST(Range_apply, bounds_without_step)
{
    // Either bound works alone, and a range without bounds leaves even a string as it is.
    EXPECT_EQ(applied(Property_value_range(Bound(), std::uint32_t{5}, Bound()), std::uint32_t{9}),
              Property_value(std::uint32_t{5}));
    EXPECT_EQ(applied(Property_value_range(std::uint32_t{5}, Bound(), Bound()), std::uint32_t{1}),
              Property_value(std::uint32_t{5}));
    EXPECT_EQ(applied(Property_value_range(-1.5, 1.5, Bound()), 1.25), Property_value(1.25));
    EXPECT_EQ(applied(Property_value_range(), std::string("untouched")),
              Property_value(std::string("untouched")));
}

TEST(Range_apply, a_value_of_another_alternative_is_a_bad_variant_access)
{
    // The value 3.0 is a whole number inside the bounds, but apply does not convert between
    // alternatives.
    const Property_value_range range(std::int32_t{0}, std::int32_t{10}, Bound());
    Property_value value = 3.0;
    EXPECT_THROW(range.apply(value), std::bad_variant_access);
}

TEST(Range_apply, rounding_up_past_the_type_limit_takes_one_step_off)
{
    // 2147483647 / 2 rounds to 1073741824, whose multiple does not fit an int.
    EXPECT_EQ(applied(Property_value_range(std::int32_t{0}, Bound(), std::int32_t{2}), int_max),
              Property_value(int_max - 1));
    // The same for unsigned: 4294967295 / 2 rounds to 2147483648, whose double is 4294967296, one
    // more than the type holds. One step less gives 4294967294.
    EXPECT_EQ(applied(Property_value_range(std::uint32_t{0}, Bound(), std::uint32_t{2}),
                      std::uint32_t{4294967295u}),
              Property_value(std::uint32_t{4294967294u}));
}

TEST(Range_apply, a_step_count_that_does_not_fit_the_type_is_a_bad_cast)
{
    // From the smallest to the largest int there are 4294967295 steps of 1, a count that an int
    // cannot hold.
    const Property_value_range range(int_min, Bound(), std::int32_t{1});
    Property_value value = int_max;
    EXPECT_THROW(range.apply(value), Bad_cast_to);
}

TEST(Range_construction, type_is_that_of_the_bounds)
{
    EXPECT_FALSE(Property_value_range().type());
    // One bound is enough to fix the type.
    EXPECT_EQ(Property_value_range(Bound(), std::uint32_t{3}, Bound()).type(),
              property_value_type::Unsigned_int);
    EXPECT_EQ(Property_value_range(-1.0, Bound(), 0.5).type(), property_value_type::Double);
}

TEST(Range_construction, refusals)
{
    // mixed alternatives, and non-numeric ones
    EXPECT_THROW(Property_value_range(std::int32_t{0}, 10.0, Bound()), Bad_property_value_type);
    EXPECT_THROW(Property_value_range(std::string("a"), Bound(), Bound()), Bad_property_value_type);
    EXPECT_THROW(Property_value_range(true, Bound(), Bound()), Bad_property_value_type);
    // invalid ranges
    EXPECT_THROW(Property_value_range(std::int32_t{5}, std::int32_t{4}, Bound()), Bad_property_value);
    // Steps are counted from the minimum, so a step without one is refused.
    EXPECT_THROW(Property_value_range(Bound(), std::int32_t{4}, std::int32_t{1}), Bad_property_value);
    EXPECT_THROW(Property_value_range(std::int32_t{0}, std::int32_t{4}, std::int32_t{-1}),
                 Bad_property_value);
    EXPECT_THROW(Property_value_range(std::int32_t{0}, std::int32_t{4}, std::int32_t{0}), Bad_property_value);
    EXPECT_THROW(Property_value_range(0.0, Bound(), 0.0), Bad_property_value);
    // a zero step is valid only when minimum and maximum are present and equal
    EXPECT_NO_THROW(Property_value_range(std::int32_t{4}, std::int32_t{4}, std::int32_t{0}));
    EXPECT_NO_THROW(Property_value_range(std::uint32_t{0}, std::uint32_t{0}, std::uint32_t{0}));
}

TEST(Value_list, keeps_entries_of_one_alternative_without_repetition)
{
    Property_value_list list;
    list.add(std::string("a"), "A", "First.");
    list.add(std::string("b"), "B", "Second.");
    // Entries are told apart by value alone; a new display name does not make "a" a new entry. The
    // int is refused because the list already holds strings. Neither attempt changes the size
    // checked next.
    EXPECT_THROW(list.add(std::string("a"), "A again", ""), Bad_property_value_list);
    EXPECT_THROW(list.add(std::int32_t{1}, "One", ""), Bad_property_value_list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.entries()[1].value, Property_value(std::string("b")));
    EXPECT_EQ(list.entries()[1].name.str(), "B");
    EXPECT_EQ(list.entries()[1].description.str(), "Second.");
    EXPECT_TRUE(list.contains(std::string("a")));
    EXPECT_FALSE(list.contains(std::string("c")));
}

} // namespace
} // namespace keldo::cmp

#include "keldo/bijection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{

TEST(Bijection, looks_up_both_ways)
{
    keldo::Bijection<int, std::string> b;
    b.insert(1, "one");
    b.insert(2, "two");
    EXPECT_EQ(b.second(1), "one");
    EXPECT_EQ(b.first("two"), 2);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(b.find_first("three"), nullptr);
    EXPECT_EQ(b.find_second(3), nullptr);
    EXPECT_THROW(b.second(3), std::out_of_range);
    EXPECT_THROW(b.first("three"), std::out_of_range);
}

TEST(Bijection, refuses_a_second_mapping_of_either_side_and_changes_nothing)
{
    keldo::Bijection<int, std::string> b;
    b.insert(1, "one");
    EXPECT_THROW(b.insert(1, "uno"), keldo::First_already_present);
    EXPECT_THROW(b.insert(5, "one"), keldo::Second_already_present);
    EXPECT_THROW(b.insert(1, "one"), keldo::First_already_present);
    EXPECT_EQ(b.size(), 1u);
    EXPECT_FALSE(b.contains_second("uno"));
    EXPECT_FALSE(b.contains_first(5));
    EXPECT_EQ(b.first_to_second().size(), b.second_to_first().size());
}

} // namespace

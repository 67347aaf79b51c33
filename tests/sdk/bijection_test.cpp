#include "keldo/bijection.h"
#include "keldo/ordered_bijection.h"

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

// The ordered form lists both sides in key order and names its map kind in the
// text of a missed lookup, as callers print it.
TEST(Bijection, the_ordered_form_lists_in_order_and_names_its_map_kind)
{
    keldo::Ordered_bijection<std::string, int> b;
    b.insert("c", 3);
    b.insert("a", 1);
    b.insert("b", 2);
    std::string firsts;
    for (const auto& entry : b.first_to_second())
        firsts += entry.first;
    EXPECT_EQ(firsts, "abc");
    EXPECT_EQ(b.second_to_first().begin()->second, "a");
    EXPECT_THROW(b.insert("d", 1), keldo::Second_already_present);
    EXPECT_EQ(b.size(), 3u);
    try
    {
        b.second("z");
        ADD_FAILURE() << "no throw";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    keldo::Bijection<std::string, int> u;
    try
    {
        u.first(7);
        ADD_FAILURE() << "no throw";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

} // namespace

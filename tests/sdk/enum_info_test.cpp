#include "keldo/enum_info.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{

enum class Colour : int
{
    Red = 4,
    Blue = 1
};

TEST(Enum_info, keeps_three_texts_per_value)
{
    keldo::Enum_info info;
    info.add(Colour::Red, "Red", "Bright red", "The colour of fire.");
    info.add(Colour::Blue, "Blue", "Deep blue", "");
    EXPECT_EQ(info.value_from_storage_string("Red"), 4);
    EXPECT_EQ(info.enum_from_storage_string<Colour>("Blue"), Colour::Blue);
    EXPECT_EQ(info.storage_text(Colour::Red), "Red");
    EXPECT_EQ(info.display_text(4).text, "Bright red");
    EXPECT_EQ(info.description(Colour::Red).text, "The colour of fire.");
    EXPECT_EQ(info.description(1).text, "");
    EXPECT_EQ(info.values(), (std::set<int>{1, 4}));
    EXPECT_TRUE(info.contains(Colour::Blue));
    EXPECT_FALSE(info.contains(2));
}

TEST(Enum_info, duplicates_throw_and_leave_the_table_as_it_was)
{
    keldo::Enum_info info;
    info.add(1, "One", "One", "");
    EXPECT_THROW(info.add(1, "Uno", "Uno", ""), keldo::First_already_present);
    EXPECT_THROW(info.add(2, "One", "Two", ""), keldo::Second_already_present);
    EXPECT_EQ(info.values(), (std::set<int>{1}));
    EXPECT_THROW(info.display_text(2), std::out_of_range);
    EXPECT_FALSE(info.contains_storage_text("Uno"));
}

TEST(Enum_info, unknown_lookups_fail_as_specified)
{
    keldo::Enum_info info;
    info.add(0, "Zero", "Zero", "");
    EXPECT_THROW(info.value_from_storage_string("zero"), keldo::Bad_enum_storage_string);
    EXPECT_THROW(info.value_from_storage_string(""), keldo::Bad_enum_storage_string);
    EXPECT_THROW(info.storage_text(1), std::out_of_range);
    EXPECT_THROW(info.display_text(1), std::out_of_range);
    EXPECT_THROW(info.description(1), std::out_of_range);
}

} // namespace

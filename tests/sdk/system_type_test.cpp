/*
 * Checks the two lookup tables that turn enum values of the system version and system type into
 * storage and display texts and back. Storage texts are matched exactly, including case, and a
 * text or value without an entry leads to an exception instead of a default. Each table is one
 * shared object reached through a function, and its first use may come from several threads at
 * once.
 */
#include "keldo/system_type.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

TEST(System_version_table, maps_storage_texts_to_values)
{
    const auto& table = keldo::system_version_table();
    EXPECT_EQ(table.value_from_storage_string("System_v2_dusty_delta"), 3);
    EXPECT_EQ(table.storage_text(keldo::own_system_version), "System_v2_dusty_delta");
    EXPECT_EQ(table.display_text(keldo::own_system_version).text, "Dusty Delta");
    EXPECT_EQ(table.display_text(0).text, "Unknown System");
    EXPECT_EQ(table.display_text(1).text, "Brisk Beacon");
    EXPECT_EQ(table.display_text(2).text, "Calm Cedar");
    // Value 4 has a text of its own, distinct from the plain unknown at 0, so the values run from
    // 0 to 4.
    EXPECT_EQ(table.display_text(4).text, "Unknown System V2");
    EXPECT_EQ(table.storage_text(4), "System_v2_unknown");
    EXPECT_EQ(table.values().size(), 5u);
    for (const auto v : table.values())
        EXPECT_EQ(table.description(v).text, "");
}

TEST(System_version_table, an_unknown_text_throws_bad_enum_storage_string)
{
    // A plain try block is used because the message is checked as well, and it has to quote the
    // rejected text.
    try
    {
        keldo::system_version_table().value_from_storage_string("System_v3");
        FAIL() << "no exception";
    }
    catch (const keldo::Bad_enum_storage_string& e)
    {
        EXPECT_STREQ(e.what(), "keldo: Unable to convert 'System_v3' to enum value.");
    }
}

TEST(System_version_table, a_value_without_entry_throws_out_of_range)
{
    // With five entries numbered from 0, 5 is the first value past the end.
    EXPECT_THROW(keldo::system_version_table().display_text(5), std::out_of_range);
}

TEST(System_type_table, holds_the_three_kinds_case_sensitively)
{
    const auto& table = keldo::system_type_table();
    EXPECT_EQ(table.display_text(keldo::own_system_type).text, "System V2");
    EXPECT_EQ(table.storage_text(keldo::System_type::System_v1), "System_v1");
    EXPECT_EQ(table.display_text(keldo::System_type::System_v1).text, "System V1");
    // The lookup takes a raw number as well as an enum value.
    EXPECT_EQ(table.storage_text(0), "Unknown");
    EXPECT_EQ(table.enum_from_storage_string<keldo::System_type>("System_v2"), keldo::System_type::System_v2);
    EXPECT_THROW(table.value_from_storage_string("system_v2"), keldo::Bad_enum_storage_string);
    EXPECT_THROW(keldo::system_version_table().value_from_storage_string("system_v2_dusty_delta"),
                 keldo::Bad_enum_storage_string);
}

TEST(System_type_table, first_use_from_many_threads_gives_one_table)
{
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<const keldo::Enum_info*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &keldo::system_type_table(); });
    for (auto& t : threads)
        t.join();
    // Read after the joins. Equal addresses show that all eight threads got the same table object.
    for (const auto* p : seen)
        EXPECT_EQ(p, seen.front());
}

} // namespace

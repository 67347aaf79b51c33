/*
 * Checks through a table of codes that ladybug_data_format_name gives a constant's name for the
 * codes it knows and "Not valid" for others.
 */
#include "keldo/pb/container/ladybug_data_format.h"

#include <gtest/gtest.h>

namespace
{

TEST(Ladybug_data_format, names_the_kit_codes_and_rejects_the_others)
{
    using keldo::pb::container::ladybug_data_format_name;
    // 13 lies between the named codes 12 and 14, so a range check alone would not be enough.
    const struct
    {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {1, "LADYBUG_DATAFORMAT_RAW8"},
        {6, "LADYBUG_DATAFORMAT_COLOR_SEP_HALF_HEIGHT_JPEG8"},
        {10, "LADYBUG_DATAFORMAT_COLOR_SEP_HALF_HEIGHT_JPEG12"},
        {12, "LADYBUG_DATAFORMAT_HALF_HEIGHT_RAW12"},
        {14, "LADYBUG_DATAFORMAT_ANY"},
        {0, "Not valid"},
        {13, "Not valid"},
        {15, "Not valid"},
        {0xFFFFFFFFu, "Not valid"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ladybug_data_format_name(c.code), c.name) << c.code;
}

} // namespace

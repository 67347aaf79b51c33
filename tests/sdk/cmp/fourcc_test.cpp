/*
 * Checks how the first four characters of a text become a 32-bit code, lowest byte first.
 */
#include "keldo/cmp/fourcc.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

TEST(Fourcc, PacksFirstCharacterIntoLowestByte)
{
    EXPECT_EQ(keldo::cmp::fourcc_from_text("YUY2"), 0x32595559u);
    EXPECT_EQ(keldo::cmp::fourcc_from_text("NV12"), 0x3231564Eu);
}

TEST(Fourcc, IgnoresCharactersAfterTheFourth)
{
    EXPECT_EQ(keldo::cmp::fourcc_from_text("YUY2 and more"), 0x32595559u);
}

TEST(Fourcc, HighBitCharactersAreReadAsBytes)
{
    // With sign extension, "\xff" would set the upper 24 bits too instead of just the lowest byte.
    EXPECT_EQ(keldo::cmp::fourcc_from_text("\xff\x80\x01\x7f"), 0x7f0180ffu);
}

TEST(Fourcc, ShortTextIsRefused)
{
    EXPECT_THROW(keldo::cmp::fourcc_from_text("YUY"), std::out_of_range);
}

} // namespace

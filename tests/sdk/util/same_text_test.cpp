#include "keldo/util/same_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Every length around the widths compared at once, with a difference at the
// first, a middle and the last character.
TEST(Same_text, FindsEveryDifferenceAtEveryLength)
{
    for (std::size_t size = 0; size <= 40; ++size)
    {
        SCOPED_TRACE(size);
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        const std::string copy = text;
        EXPECT_TRUE(keldo::util::same_text(text, copy));
        EXPECT_TRUE(keldo::util::same_text(text, text));
        EXPECT_FALSE(keldo::util::same_text(text, text + "x"));
        for (const std::size_t at : {std::size_t{0}, size / 2, size - 1})
        {
            if (size == 0)
                break;
            std::string other = text;
            other[at] = '#';
            EXPECT_FALSE(keldo::util::same_text(text, other)) << "differs at " << at;
        }
    }
    EXPECT_FALSE(keldo::util::same_text(std::string("a\0b", 3), std::string("a\0c", 3)));
}

} // namespace

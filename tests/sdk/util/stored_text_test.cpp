// The one rule by which the database back-ends store texts: valid UTF-8
// without NUL unchanged, every other byte as "\xNN".
#include "keldo/util/stored_text.h"

#include <gtest/gtest.h>

#include <string>

namespace keldo::util
{
namespace
{

TEST(Stored_text, keeps_valid_utf8_and_writes_every_other_byte_as_its_code)
{
    struct Case
    {
        std::string text;
        std::string stored;
    };
    const Case cases[] = {
        {"plain \\x41 text", "plain \\x41 text"},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\xFF", "\\xFF"},
        {"bad \xC3( lead", "bad \\xC3( lead"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {"overlong \xE0\x80\xAF", "overlong \\xE0\\x80\\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"beyond \xF4\x90\x80\x80", "beyond \\xF4\\x90\\x80\\x80"},
        {"stray \x80 continuation", "stray \\x80 continuation"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(stored_text(c.text), c.stored) << c.text;
        EXPECT_EQ(is_stored_unchanged(c.text), c.text == c.stored) << c.text;
    }
}

} // namespace
} // namespace keldo::util

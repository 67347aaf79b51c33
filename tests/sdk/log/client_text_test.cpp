/*
 * Checks how text from a client is made fit for a log line: control characters become visible
 * escapes, and long texts are cut with their full size appended.
 */
#include "keldo/log/client_text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using keldo::log::client_text;

TEST(Client_text, EscapesEveryControlCharacterAndKeepsTheRest)
{
    // LF, CR and tab get short escapes, other control bytes two hex digits, and UTF-8 bytes stay.
    // The explicit length 7 keeps the NUL, at which a plain literal would end.
    const struct
    {
        std::string text;
        std::string logged;
    } cases[] = {
        {"plain value", "plain value"},
        {"Bogus\nInjected line", "Bogus\\nInjected line"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
        {"Kamera \xc3\xa4", "Kamera \xc3\xa4"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.logged);
        const std::string logged = client_text(c.text);
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(logged.find('\n'), std::string::npos);
    }
}

TEST(Client_text, CutsLongTextsAndTellsTheirSize)
{
    const std::string text(2000, 'x');
    EXPECT_EQ(client_text(text, 10), "xxxxxxxxxx\xe2\x80\xa6 (2000 bytes)");
    EXPECT_EQ(client_text(text).size(), keldo::log::client_text_limit + std::string("\xe2\x80\xa6 (2000 bytes)").size());
    // A text exactly as long as the limit is not cut.
    EXPECT_EQ(client_text("short", 5), "short");
}

} // namespace

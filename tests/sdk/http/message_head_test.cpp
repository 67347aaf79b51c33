/*
 * Feeds message heads to a strict parser and to a lenient line splitter, and compares both the
 * verdict and the fields left behind. The strict reader gets its text through read_fields, one
 * byte at a time, until it decides or the text runs out; read_head_lines takes the whole text in
 * one call. Both fill a vector that the caller owns, so fields begun before a refusal can still be
 * counted. The last test searches such a vector without regard to case.
 */
#include "keldo/http/message_head.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using keldo::http::Head_bounds;
using keldo::http::Head_reader;
using keldo::http::Header_field;
using Result = Head_reader::Result;

// Feeds the field bytes of a head (after its start line) until the reader decides.
Result read_fields(const std::string& text, const Head_bounds& bounds, std::vector<Header_field>& fields)
{
    Head_reader reader(bounds);
    for (char c : text)
    {
        // Counting comes before parsing, so a byte past the bound cannot complete the head: with a
        // bound of 7, the last LF of the 8-byte "A: 1\r\n\r\n" is refused.
        if (!reader.count_byte())
            return Result::malformed;
        if (const Result r = reader.field_byte(fields, c); r != Result::undecided)
            return r;
    }
    return Result::undecided;
}

TEST(Http_head_reader, reads_fields_within_their_bounds)
{
    struct Case
    {
        const char* name;
        std::string text;
        Head_bounds bounds;
        Result expected;
        std::size_t fields;
    };
    // A field is in the vector before its name is whole, hence one field for "A(: 1" although it
    // is malformed. A field past the bound is not added: "C" leaves two. The unfinished head stays
    // undecided because a fold, another field or the closing empty line may follow.
    const Case cases[] = {
        {"two fields", "A: 1\r\nB: 2\r\n\r\n", {}, Result::complete, 2},
        {"no fields", "\r\n", {}, Result::complete, 0},
        {"folded value", "A: 1\r\n\t 2\r\n\r\n", {}, Result::complete, 1},
        {"fold before any field", " A: 1\r\n\r\n", {}, Result::malformed, 0},
        {"no space after colon", "A:1\r\n\r\n", {}, Result::malformed, 1},
        {"bare LF", "A: 1\n\r\n", {}, Result::malformed, 1},
        {"control in value", "A: \x01\r\n\r\n", {}, Result::malformed, 1},
        {"separator in name", "A(: 1\r\n\r\n", {}, Result::malformed, 1},
        {"unfinished", "A: 1\r\n", {}, Result::undecided, 1},
        {"fields at the bound", "A: 1\r\nB: 2\r\n\r\n", {64, 2}, Result::complete, 2},
        {"one field past the bound", "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", {64, 2}, Result::malformed, 2},
        {"bytes at the bound", "A: 1\r\n\r\n", {8, 8}, Result::complete, 1},
        {"one byte past the bound", "A: 1\r\n\r\n", {7, 8}, Result::malformed, 1},
    };
    for (const auto& c : cases)
    {
        std::vector<Header_field> fields;
        EXPECT_EQ(read_fields(c.text, c.bounds, fields), c.expected) << c.name;
        EXPECT_EQ(fields.size(), c.fields) << c.name;
    }
}

TEST(Http_head_reader, keeps_names_and_joins_folded_values)
{
    std::vector<Header_field> fields;
    ASSERT_EQ(read_fields("Content-Type: a\r\n  b\r\nX: \r\n\r\n", {}, fields), Result::complete);
    ASSERT_EQ(fields.size(), 2U);
    EXPECT_EQ(fields[0].name, "Content-Type");
    // The line break and the blanks that open the folded line are dropped, and no space takes
    // their place.
    EXPECT_EQ(fields[0].value, "ab");
    EXPECT_EQ(fields[1].value, "");
}

TEST(Http_head_lines, take_each_line_with_a_colon_as_it_came)
{
    std::vector<Header_field> fields;
    // Lines end at LF alone and are split at their first colon, so a CR stays in the value and a
    // blank before the colon stays in the name.
    ASSERT_TRUE(keldo::http::read_head_lines("A:1\r\nno colon\r\nB : x:y\nC:\r\n\r\n", {}, fields));
    ASSERT_EQ(fields.size(), 3U);
    EXPECT_EQ(fields[0].name, "A");
    EXPECT_EQ(fields[0].value, "1\r");
    EXPECT_EQ(fields[1].name, "B ");
    EXPECT_EQ(fields[1].value, " x:y");
    EXPECT_EQ(fields[2].value, "\r");

    std::vector<Header_field> over;
    EXPECT_FALSE(keldo::http::read_head_lines("A:1\r\nB:2\r\n", {64, 1}, over));
    // The text has five bytes, one more than the bound.
    EXPECT_FALSE(keldo::http::read_head_lines("A:1\r\n", {4, 8}, over));
}

TEST(Http_head_fields, are_found_whatever_their_case)
{
    // Two names differ only in case; the lookup returns the earlier one, "t", even when the later
    // one is spelled exactly as asked.
    const std::vector<Header_field> fields = {{"Host", "h"}, {"content-TYPE", "t"}, {"Content-Type", "u"}};
    const struct
    {
        const char* name;
        const char* value;
    } cases[] = {{"host", "h"},    {"HOST", "h"},      {"Content-Type", "t"}, {"content-type", "t"},
                 {"Hos", nullptr}, {"Hostx", nullptr}, {"", nullptr}};
    for (const auto& c : cases)
    {
        const Header_field* found = keldo::http::find_field(fields, c.name);
        if (c.value == nullptr)
        {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->value, c.value) << c.name;
    }
    EXPECT_TRUE(keldo::http::contains_ignoring_case(" gzip, CHUNKED\r", "chunked"));
    EXPECT_FALSE(keldo::http::contains_ignoring_case("chunke", "chunked"));
}

} // namespace

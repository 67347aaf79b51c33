/*
 * Measures bracket nesting in raw text against a bound, using a table of text, bound and expected
 * answer, then tries the default bound at its limit and one level past it. The bound is inclusive,
 * and malformed text is measured rather than rejected.
 */
#include "keldo/util/json_depth.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using keldo::util::json_depth_within;

std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(Json_depth, BoundsArraysAndObjectsButNotBracketsInStrings)
{
    const struct
    {
        // For example, {"a":[{"b":[1,2]}]} opens {, [, { and [, so it passes at 4 and fails at 3.
        std::string text;
        std::size_t max;
        bool within;
    } cases[] = {
        {"", 1, true},
        {"42", 0, true},
        {"{}", 1, true},
        {"{}", 0, false},
        {nested(64), 64, true},
        {nested(65), 64, false},
        {nested(100000), 64, false},
        {R"({"a":[{"b":[1,2]}]})", 4, true},
        {R"({"a":[{"b":[1,2]}]})", 3, false},
        {R"(["[[[[[[[[", "\"[[[["])", 1, true},
        {R"(["\\", [[]]])", 3, true},
        {R"(["\\", [[]]])", 2, false},
        {"]]]][[", 2, true},
    };
    for (const auto& c : cases)
    {
        // The label is cut because nested(100000) alone is 200000 characters long.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(json_depth_within(c.text, c.max), c.within);
    }
    EXPECT_TRUE(json_depth_within(nested(keldo::util::json_max_depth)));
    EXPECT_FALSE(json_depth_within(nested(keldo::util::json_max_depth + 1)));
}

} // namespace

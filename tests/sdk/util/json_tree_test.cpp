// Property trees read from outside JSON: text nested beyond the bound is
// refused before the recursive reader sees it, as a file of that text is.
#include "keldo/util/json_tree.h"

#include "support/temporary_folder.h"

#include <boost/property_tree/json_parser/error.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace keldo::test
{
namespace
{

// Arrays only, the innermost one empty, so the text is valid JSON at any depth above zero.
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// The surrounding object counts as a level: with the bound at 64, 63 arrays inside it pass and 64
// are refused. The lone { is within the bound but malformed, and it fails with the same exception
// type.
TEST(Json_tree, reads_json_and_refuses_nesting_beyond_the_bound_before_parsing)
{
    const struct
    {
        std::string text;
        bool read;
    } cases[] = {
        {R"({"a": {"b": ["x", "y"]}, "c": "[[["})", true},
        {"{\"a\":" + nested(util::json_max_depth - 1) + "}", true},
        {"{\"a\":" + nested(util::json_max_depth) + "}", false},
        {std::string(100000, '['), false},
        {std::string(100000, '{'), false},
        {"{", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 80));
        if (c.read)
            EXPECT_NO_THROW((void)util::read_json_tree(c.text));
        else
            EXPECT_THROW((void)util::read_json_tree(c.text), boost::property_tree::json_parser::json_parser_error);
    }
    // The dotted path steps from object to object, and get converts the string "1.5" to a number.
    EXPECT_EQ(util::read_json_tree(R"({"a": {"b": "1.5"}})").get<double>("a.b"), 1.5);
}

TEST(Json_tree, a_file_reads_as_its_text_does_and_a_missing_one_is_an_error)
{
    Temporary_folder folder;
    const auto file = folder.path() / "settings.json";
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // it is read.
    std::ofstream(file) << R"({"a": {"b": 2}})";
    EXPECT_EQ(util::read_json_tree_file(file).get<int>("a.b"), 2);
    std::ofstream(file, std::ios::trunc) << std::string(100000, '[');
    EXPECT_THROW((void)util::read_json_tree_file(file), boost::property_tree::json_parser::json_parser_error);
    // A missing file gives the same exception type as bad content, so callers need only one
    // handler.
    EXPECT_THROW((void)util::read_json_tree_file(folder.path() / "absent.json"),
                 boost::property_tree::json_parser::json_parser_error);
}

} // namespace
} // namespace keldo::test

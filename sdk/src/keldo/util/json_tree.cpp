/*
 * Both readers share one path: the file reader loads the bytes and hands them to the text reader,
 * which checks size, then nesting, and only then lets Boost parse. Refusals of either bound, read
 * failures and syntax errors leave as json_parser_error naming the source, so callers handle one
 * exception type.
 */
#include "keldo/util/json_tree.h"

#include "keldo/util/file_bytes.h"
#include "keldo/util/json_depth.h"
#include "keldo/util/json_text.h"

#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>

namespace keldo::util
{

boost::property_tree::ptree read_json_tree(std::string_view text, const std::string& source)
{
    try
    {
        check_json_size(text);
    }
    catch (const Json_refused& e)
    {
        throw boost::property_tree::json_parser::json_parser_error(e.what(), source, 0);
    }
    if (!json_depth_within(text))
        throw boost::property_tree::json_parser::json_parser_error(
            "nesting deeper than " + std::to_string(json_max_depth) + " levels", source, 0);
    std::istringstream in{std::string(text)};
    // A new stream takes the global locale, which the program may have changed.
    in.imbue(std::locale::classic());
    boost::property_tree::ptree tree;
    try
    {
        boost::property_tree::read_json(in, tree);
    }
    catch (const boost::property_tree::json_parser::json_parser_error& e)
    {
        // The reader of a stream knows no name; the error names the source.
        throw boost::property_tree::json_parser::json_parser_error(e.message(), source, e.line());
    }
    return tree;
}

boost::property_tree::ptree read_json_tree_file(const std::filesystem::path& file)
{
    // Only a regular file within the bound is read.
    const auto read = read_file(file);
    // Missing and unreadable files share one message; other kinds of failure keep their own
    // reason.
    if (read.failure)
        throw boost::property_tree::json_parser::json_parser_error(
            read.failure->kind == File_read_failure::Kind::Missing ||
                    read.failure->kind == File_read_failure::Kind::Unreadable
                ? std::string("cannot open file")
                : "the file " + read_failure_reason(*read.failure),
            file.string(), 0);
    const std::string& text = read.bytes;
    return read_json_tree(text, file.string());
}

} // namespace keldo::util

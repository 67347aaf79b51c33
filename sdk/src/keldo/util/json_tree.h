// Property trees read from JSON that the program did not make itself (files
// a user may edit or replace, answers of peers): the nesting of the text is
// checked (json_depth.h) before the property tree's recursive reader sees it.
#pragma once

#include "keldo/util/json_depth.h"

#include <boost/property_tree/json_parser/error.hpp>
#include <boost/property_tree/ptree.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace keldo::util
{

// The tree of the text, read in the classic locale. Throws
// boost::property_tree::json_parser_error for text nested deeper than
// json_max_depth ("nesting deeper than 64 levels") or longer than
// json_max_bytes (json_text.h), and for text that is no JSON, as the reader
// does. With json_text.h, the one entry of outside JSON texts.
boost::property_tree::ptree read_json_tree(std::string_view text, const std::string& source = "<text>");

// The same for the file's text; a file that cannot be read throws
// json_parser_error "cannot open file", as the reader does.
boost::property_tree::ptree read_json_tree_file(const std::filesystem::path& file);

} // namespace keldo::util

// The one entry through which JSON texts from outside the process (control
// properties, files, answers of peers) reach a JSON library's parser: the
// text's size and the nesting its parser meets are bounded before anything
// recursive (a dump, a copy, a converter, a property tree's reader) walks
// the tree. No other file calls a JSON library's parse on such text; the
// source-tree test of the SDK's utilities holds the list of the few that may.
#pragma once

#include "keldo/util/json_depth.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

struct json_t;

namespace keldo::util
{

// Larger than any settings file, control property or peer's answer of this
// system; a text beyond it is refused before a parser allocates for it.
constexpr std::size_t json_max_bytes = 16 * 1024 * 1024;

// A text refused by the bound, not by the JSON grammar: what() says which
// bound ("nesting deeper than 64 levels", "text of 20000000 bytes, more than
// 16777216").
class Json_refused : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Throws Json_refused when the text is longer than json_max_bytes.
void check_json_size(std::string_view text);

// The value of the text. Throws Json_refused for a text over the size bound
// or nested deeper than json_max_depth (counted as the parser opens arrays
// and objects), and nlohmann::json::parse_error for a text that is no JSON.
nlohmann::json read_json_value(std::string_view text);

// The same, with no exception: a discarded value (is_discarded()) for a text
// that is no JSON; a refused text still throws Json_refused.
nlohmann::json read_json_value_or_discarded(std::string_view text);

// Jansson's value of the text, a new reference the caller releases
// (json_decref), under the same bounds: null with the reason in `error` for a
// text refused or no JSON.
json_t* read_jansson(std::string_view text, std::string& error);

} // namespace keldo::util

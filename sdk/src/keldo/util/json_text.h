// The one entry through which JSON texts from outside the process (control
// properties, files, answers of peers) reach a JSON library's parser: the
// text's size and the nesting its parser meets are bounded before anything
// recursive (a dump, a copy, a converter, a property tree's reader) walks
// the tree. No other file calls a JSON library's parse on such text; the
// source-tree test of the SDK's utilities holds the list of the few that may.
#pragma once

#include "keldo/util/json_depth.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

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

// The value as a number of type T, the one way a number of outside JSON
// becomes a C++ number: nlohmann's own conversions (get<T>(), value(key,
// fallback)) cast without a check, so 1e300 or 2^40 read as 32 bits is
// undefined or silently another number. An integral T takes only JSON
// integers it can hold; a floating T takes any number within its range.
// Anything else throws Json_refused ("not a number", "number 4294967296 out
// of range").
template <typename T> T json_number(const nlohmann::json& value)
{
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "a number type");
    const auto out_of_range = [&] { return Json_refused("number " + value.dump() + " out of range"); };
    if constexpr (std::is_integral_v<T>)
    {
        if (value.is_number_unsigned())
        {
            const auto number = value.get<nlohmann::json::number_unsigned_t>();
            if (number > static_cast<std::make_unsigned_t<T>>(std::numeric_limits<T>::max()))
                throw out_of_range();
            return static_cast<T>(number);
        }
        if (value.is_number_integer())
        {
            const auto number = value.get<nlohmann::json::number_integer_t>();
            if (number < 0 ? (std::is_unsigned_v<T> ||
                              number < static_cast<nlohmann::json::number_integer_t>(std::numeric_limits<T>::min()))
                           : static_cast<std::make_unsigned_t<nlohmann::json::number_integer_t>>(number) >
                                 static_cast<std::make_unsigned_t<T>>(std::numeric_limits<T>::max()))
                throw out_of_range();
            return static_cast<T>(number);
        }
        throw Json_refused(value.is_number() ? "number " + value.dump() + " is no integer" : "not a number");
    }
    else
    {
        if (!value.is_number())
            throw Json_refused("not a number");
        const auto number = value.get<double>();
        if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(std::numeric_limits<T>::max()))
            throw out_of_range();
        return static_cast<T>(number);
    }
}

// The member's number as above, or the fallback when the object has no such
// member (or is no object).
template <typename T> T json_number(const nlohmann::json& object, const char* key, T fallback)
{
    if (!object.is_object())
        return fallback;
    const auto member = object.find(key);
    return member == object.end() ? fallback : json_number<T>(*member);
}

} // namespace keldo::util

// A key and a value written as one word, key ":" value (program option
// values such as "video-decoder-options"), and the errors of that form.
#pragma once

#include "keldo/exception.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#pragma GCC visibility push(default)
namespace keldo
{

KELDO_OPEN_EXCEPTION(Invalid_key_string, Exception, "keldo");
KELDO_OPEN_EXCEPTION(Invalid_value_string, Exception, "keldo");
KELDO_OPEN_EXCEPTION(Invalid_key_value_string, Exception, "keldo");

} // namespace keldo
#pragma GCC visibility pop

namespace keldo
{

template <typename Key, typename Value> struct Key_value
{
    Key key;
    Value value;
};

// ":", the one separator of the text form.
const std::string& key_value_separator();

// key ":" value. A key holding ":" throws keldo::Invalid_key_string ("Invalid
// key string: '%s'."), else a value holding it keldo::Invalid_value_string.
std::string key_value_to_text(const Key_value<std::string, std::string>& key_value);

// Exactly two parts around one ":" (either may be empty); any other text
// throws keldo::Invalid_key_value_string ("Invalid key value string: '%s'.").
Key_value<std::string, std::string> key_value_from_text(const std::string& text);

namespace detail
{
template <typename T> std::string key_value_part_text(const T& part)
{
    if constexpr (std::is_same_v<T, std::string>)
        return part;
    else
    {
        std::ostringstream out;
        out << part;
        return out.str();
    }
}

template <typename T> bool read_key_value_part(const std::string& text, T& part)
{
    if constexpr (std::is_same_v<T, std::string>)
    {
        part = text;
        return true;
    }
    else
    {
        std::istringstream in(text);
        return static_cast<bool>(in >> part);
    }
}
} // namespace detail

// Writes the text form of the two parts' stream texts.
template <typename Key, typename Value>
std::ostream& operator<<(std::ostream& out, const Key_value<Key, Value>& key_value)
{
    return out << key_value_to_text(
               {detail::key_value_part_text(key_value.key), detail::key_value_part_text(key_value.value)});
}

// Reads one word, splits it, and reads each part with its type's stream
// input (a part that does not read sets the fail state). A word of another
// form throws keldo::Invalid_key_value_string.
template <typename Key, typename Value>
std::istream& operator>>(std::istream& in, Key_value<Key, Value>& key_value)
{
    std::string word;
    if (!(in >> word))
        return in;
    const auto texts = key_value_from_text(word);
    Key_value<Key, Value> read;
    if (!detail::read_key_value_part(texts.key, read.key) ||
        !detail::read_key_value_part(texts.value, read.value))
        in.setstate(std::ios_base::failbit);
    else
        key_value = std::move(read);
    return in;
}

} // namespace keldo

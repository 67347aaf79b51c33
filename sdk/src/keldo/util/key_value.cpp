/*
 * Converts a pair of strings to one word and back, both directions using the same separator.
 * Writing refuses a separator inside either part, so a written text splits back into the same
 * pair.
 */
#include "keldo/util/key_value.h"

namespace keldo
{

const std::string& key_value_separator()
{
    static const std::string separator = ":";
    return separator;
}

std::string key_value_to_text(const Key_value<std::string, std::string>& key_value)
{
    const std::string& separator = key_value_separator();
    if (key_value.key.find(separator) != std::string::npos)
        throw Invalid_key_string(format("Invalid key string: '%s'.", key_value.key));
    if (key_value.value.find(separator) != std::string::npos)
        throw Invalid_value_string(format("Invalid value string: '%s'.", key_value.value));
    return key_value.key + separator + key_value.value;
}

Key_value<std::string, std::string> key_value_from_text(const std::string& text)
{
    const std::string& separator = key_value_separator();
    const auto at = text.find(separator);
    // In "a:b" the second search starts at 2 and finds nothing; in "a:b:c" it finds the separator
    // at 3 and the text is refused.
    if (at == std::string::npos || text.find(separator, at + separator.size()) != std::string::npos)
        throw Invalid_key_value_string(format("Invalid key value string: '%s'.", text));
    return {text.substr(0, at), text.substr(at + separator.size())};
}

} // namespace keldo

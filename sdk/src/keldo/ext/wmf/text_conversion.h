// UTF-8 and UTF-16 texts of device names and links, converted both ways.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf
{

// Malformed sequences become U+FFFD.
std::u16string utf8_to_utf16(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(const std::u16string& text);

} // namespace keldo::ext::wmf

#pragma GCC visibility pop

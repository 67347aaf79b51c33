// Bytes as lower-case hexadecimal text, two digits a byte, for the Python
// clients' commands that carry raw bytes.
#pragma once

#include <string>

namespace keldo::test
{

inline std::string hex_text(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes)
    {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

} // namespace keldo::test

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

// The same with a blank between bytes ("ff 01 0f"), for bytes of any
// container of char or std::uint8_t.
template <typename Bytes> std::string spaced_hex_text(const Bytes& bytes)
{
    std::string text;
    for (const auto b : bytes)
    {
        if (!text.empty())
            text += ' ';
        text += hex_text(std::string(1, static_cast<char>(b)));
    }
    return text;
}

} // namespace keldo::test

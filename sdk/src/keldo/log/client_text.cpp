#include "keldo/log/client_text.h"

namespace keldo::log
{

namespace
{
constexpr char hex[] = "0123456789abcdef";

void append_escaped_code_point(std::string& out, unsigned code_point)
{
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(hex[(code_point >> shift) & 0xf]);
}
} // namespace

std::string one_line(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0xc2 && i + 1 < text.size())
        {
            // U+0080 to U+009F, NEL (U+0085) among them.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f)
            {
                append_escaped_code_point(out, next);
                ++i;
                continue;
            }
        }
        if (byte == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80)
        {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last == 0xa8 || last == 0xa9)
            {
                append_escaped_code_point(out, 0x2000u + (last - 0x80u));
                i += 2;
                continue;
            }
        }
        if (byte >= 0x20 && byte != 0x7f)
        {
            out.push_back(c);
            continue;
        }
        switch (c)
        {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xf]);
        }
    }
    return out;
}

std::string client_text(std::string_view text, std::size_t max_bytes)
{
    std::string out = one_line(text.substr(0, max_bytes));
    if (max_bytes < text.size())
        out += "\xe2\x80\xa6 (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace keldo::log

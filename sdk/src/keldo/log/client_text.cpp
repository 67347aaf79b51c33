#include "keldo/log/client_text.h"

namespace keldo::log
{

std::string client_text(std::string_view text, std::size_t max_bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    const std::string_view shown = text.substr(0, max_bytes);
    std::string out;
    out.reserve(shown.size() + 16);
    for (const char c : shown)
    {
        const auto byte = static_cast<unsigned char>(c);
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
    if (shown.size() < text.size())
        out += "\xe2\x80\xa6 (" + std::to_string(text.size()) + " bytes)";
    return out;
}

} // namespace keldo::log

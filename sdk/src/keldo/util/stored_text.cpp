#include "keldo/util/stored_text.h"

#include <cstddef>
#include <cstdint>

namespace keldo::util
{

namespace
{

// The length of the valid UTF-8 sequence at the start of the text, 0 when it
// begins with a byte that belongs to none (or with NUL).
std::size_t valid_sequence(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
    const std::uint8_t lead = byte(0);
    if (lead == 0)
        return 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        if (!continuation(1) || !continuation(2))
            return 0;
        // No overlong forms, no surrogates.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // No overlong forms, nothing above U+10FFFF.
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

bool is_stored_unchanged(std::string_view text)
{
    while (!text.empty())
    {
        const std::size_t length = valid_sequence(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string stored_text(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string stored;
    stored.reserve(text.size());
    while (!text.empty())
    {
        const std::size_t length = valid_sequence(text);
        if (length == 0)
        {
            const auto value = static_cast<std::uint8_t>(text.front());
            stored += "\\x";
            stored += digits[value >> 4];
            stored += digits[value & 15];
            text.remove_prefix(1);
            continue;
        }
        stored.append(text.data(), length);
        text.remove_prefix(length);
    }
    return stored;
}

} // namespace keldo::util

/*
 * Converts text between UTF-8 and UTF-16 by decoding one code point at a time and encoding it
 * anew. Neither direction fails on bad input: what can't be decoded comes out as U+FFFD and
 * decoding goes on behind it.
 */
#include "keldo/ext/wmf/text_conversion.h"

#include <cstdint>

namespace keldo::ext::wmf
{

std::u16string utf8_to_utf16(const std::string& text)
{
    std::u16string out;
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size())
    {
        const unsigned char lead = byte(i);
        // The replacement character and a step of one byte stand until a valid sequence is found,
        // so a stray continuation byte or the leads C0, C1 and F5 upwards give one U+FFFD each.
        std::uint32_t code = 0xFFFD;
        std::size_t length = 1;
        if (lead < 0x80)
            code = lead;
        else if (lead >= 0xC2 && lead < 0xF5)
        {
            length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            bool good = i + length <= text.size();
            // Keeps the payload bits of the lead byte: for length 3 the mask is 0x0F, so E2 gives
            // 2.
            std::uint32_t value = lead & (0xFF >> (length + 1));
            for (std::size_t k = 1; good && k < length; ++k)
            {
                if ((byte(i + k) & 0xC0) != 0x80)
                    good = false;
                else
                    value = value << 6 | (byte(i + k) & 0x3F);
            }
            const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            // Rejects overlong forms, surrogates and values past U+10FFFF. Only one byte is then
            // skipped, so E2 41 gives U+FFFD and "A".
            if (good && value >= minimum && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF))
                code = value;
            else
                length = 1;
        }
        i += length;
        if (code >= 0x10000)
        {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        }
        else
            out.push_back(static_cast<char16_t>(code));
    }
    return out;
}

std::string utf16_to_utf8(const std::u16string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        std::uint32_t code = text[i];
        // A valid pair consumes its second unit here through ++i.
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        if (code < 0x80)
            out.push_back(static_cast<char>(code));
        else if (code < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | code >> 6));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else if (code < 0x10000)
        {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xF0 | code >> 18));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

} // namespace keldo::ext::wmf

/*
 * Turns numbers and texts into the tag, length and value items of a local set and joins them into
 * one packet. A mapped number or a security text gets its bytes from the row of its tag in the
 * constant tables, and a make function wraps them with an encoded key and length. No value travels
 * as an empty byte vector, and Klv::encode answers an empty part with nothing, so an unmappable
 * value drops out without an error. The checksum is computed last, over the finished packet.
 */
#include "keldo/ext/stanag/klv.h"

#include "keldo/ext/stanag/security_tags.h"

#include <cmath>
#include <stdexcept>

namespace keldo::ext::stanag
{

const std::array<std::uint8_t, 16> uas_datalink_local_set_key = {
    0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01, 0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};

namespace
{

// The low `count` bytes of the value, most significant first.
Byte_vector big_endian(std::uint64_t value, std::size_t count)
{
    Byte_vector bytes(count);
    // The count must not exceed 8, as a shift by 64 bits or more is undefined. Negative numbers
    // arrive in two's complement, so -2 in two bytes becomes FF FE.
    for (std::size_t i = 0; i < count; ++i)
        bytes[count - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// Truncated toward zero when the result lies in [low, high] (both exactly
// representable doubles); nothing for NaN and values outside: a truncating
// conversion has no defined result there.
bool truncate_within(double m, double low, double high, std::int64_t& out)
{
    // Truncation comes before the range test, so 65535.9 still passes an upper bound of 65535.
    const double t = std::trunc(m);
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(t >= low && t <= high))
        return false;
    out = static_cast<std::int64_t>(t);
    return true;
}

const Tag_definition* row_of(std::int32_t tag)
{
    // The returned pointer stays valid, since the table is constant and a map does not move its
    // entries.
    const auto row = uas_datalink_tags.find(tag);
    return row == uas_datalink_tags.end() ? nullptr : &row->second;
}

// Both bounds excluded; NaN is out of range.
bool in_range(const Tag_definition& row, double v)
{
    // A value equal to a bound counts as outside: exactly 20 degrees under tag 6 is written as the
    // special pattern 80 00.
    return row.minimum < v && v < row.maximum;
}

// The row's special pattern for a value out of range, when it has one.
const Byte_vector* special_for(const Tag_definition& row, double v)
{
    // A null result sends the caller on to the normal mapping, also for a value out of range on a
    // row without a pattern.
    if (in_range(row, v) || row.special_values.empty())
        return nullptr;
    return &row.special_values.begin()->first;
}

double scale(const Tag_definition& row)
{
    // Codes per unit, as the width of the code range over the width of the value range. The sum of
    // magnitudes is the width only while minimum <= 0 <= maximum, which the table rows keep. Tag 6
    // gives (32767 + 32767) / (20 + 20) = 1638.35. Limits that are all zero give 0/0, a NaN that
    // truncate_within refuses.
    return (std::fabs(row.klv_minimum) + row.klv_maximum) / (std::fabs(row.minimum) + row.maximum);
}

void append(Byte_vector& to, const Byte_vector& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// UTF-8 to UTF-16 big-endian; a malformed sequence becomes U+FFFD.
Byte_vector utf16_big_endian(const std::string& text)
{
    Byte_vector out;
    const auto put = [&](std::uint32_t unit)
    {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit));
    };
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        std::uint32_t code = 0xFFFD;
        std::size_t extra = 0;
        // The smallest code that needs a sequence of this length. It exposes overlong forms: C0 80
        // decodes to 0, which is below 0x80.
        std::uint32_t minimum = 0;
        if (byte < 0x80)
            code = byte;
        else if ((byte & 0xE0) == 0xC0)
            code = byte & 0x1F, extra = 1, minimum = 0x80;
        else if ((byte & 0xF0) == 0xE0)
            code = byte & 0x0F, extra = 2, minimum = 0x800;
        else if ((byte & 0xF8) == 0xF0)
            code = byte & 0x07, extra = 3, minimum = 0x10000;
        else
            extra = 0, code = 0xFFFD;
        std::size_t used = 1;
        // A byte from 0x80 up without following bytes is a stray continuation byte or no lead byte
        // at all.
        bool valid = byte < 0x80 || extra != 0;
        for (std::size_t k = 0; valid && k < extra; ++k, ++used)
        {
            // The end of the text is tested first, so a sequence cut short is never read past the
            // end.
            if (i + used >= text.size() || (static_cast<std::uint8_t>(text[i + used]) & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (static_cast<std::uint8_t>(text[i + used]) & 0x3F);
        }
        // Codes D800 to DFFF are refused because UTF-16 reserves them for the halves of surrogate
        // pairs.
        if (!valid || (extra != 0 && code < minimum) || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            code = 0xFFFD;
        i += used;
        if (code >= 0x10000)
        {
            // A code above FFFF needs two units. U+1F600 leaves F600 here, whose upper bits give
            // D83D and whose lower ten bits give DE00.
            code -= 0x10000;
            put(0xD800 | (code >> 10));
            put(0xDC00 | (code & 0x3FF));
        }
        else
            put(code);
    }
    return out;
}

Klv local_set_item(std::int32_t tag, Byte_vector value)
{
    // The size must be read before the value is moved from in the next statement.
    auto length = encode_ber_length(value.size());
    return Klv(encode_local_set_tag(tag), std::move(length), std::move(value));
}

} // namespace

Klv::Klv(Byte_vector key, Byte_vector length, Byte_vector value)
    : key_(std::move(key)), length_(std::move(length)), value_(std::move(value))
{
    // Only the count of length bytes is checked, not whether the length matches the value. The
    // members are read because the parameters have already been moved from. {0x82, 0x01, 0x2C}
    // passes: two bytes announced, two present.
    if (length_.size() > 1)
    {
        const std::size_t announced = length_.front() & 0x7F;
        const std::size_t actual = length_.size() - 1;
        if (announced != actual)
            throw std::invalid_argument("len argument encoded length " + std::to_string(announced) +
                                        " did not match actual length " + std::to_string(actual));
    }
}

Byte_vector Klv::encode() const
{
    Byte_vector bytes;
    // A negative tag has an empty key, so its item disappears here too.
    if (key_.empty() || length_.empty() || value_.empty())
        return bytes;
    bytes.reserve(key_.size() + length_.size() + value_.size());
    append(bytes, key_);
    append(bytes, length_);
    append(bytes, value_);
    return bytes;
}

Byte_vector encode_local_set_tag(std::int32_t tag)
{
    if (tag < 0)
        return {};
    // Seven bits per byte, the top bit set on every byte but the last.
    Byte_vector bytes{static_cast<std::uint8_t>(tag & 0x7F)};
    // The groups come out lowest first, so each goes in front of the earlier ones. Tag 141 starts
    // as 0D, then 1 remains and gives 81 0D.
    for (auto rest = static_cast<std::uint32_t>(tag) >> 7; rest != 0; rest >>= 7)
        bytes.insert(bytes.begin(), static_cast<std::uint8_t>(0x80 | (rest & 0x7F)));
    return bytes;
}

Byte_vector encode_ber_length(std::uint64_t length)
{
    if (length <= 127)
        return {static_cast<std::uint8_t>(length)};
    std::size_t count = 1;
    // The test of count comes first and keeps the shift below 64 bits. A length of 300 needs two
    // bytes and is written 82 01 2C.
    while (count < 8 && (length >> (8 * count)) != 0)
        ++count;
    Byte_vector bytes{static_cast<std::uint8_t>(0x80 | count)};
    append(bytes, big_endian(length, count));
    return bytes;
}

Byte_vector map_float_value(std::int32_t tag, float value)
{
    const Tag_definition* row = row_of(tag);
    if (!row)
        return {};
    const double v = value;
    if (const auto* special = special_for(*row, v))
        return *special;
    // The product is rounded to single precision before truncation, which can change the last
    // code. Tag 15 at 100 meters gives (100 + 900) * 65535 / 19900 = 3293.2, written as 0C DD.
    const auto m = static_cast<double>(static_cast<float>((v - row->offset) * scale(*row)));
    std::int64_t n = 0;
    switch (row->klv_type)
    {
    // Both types share bounds that span the signed and the unsigned range: tag 71 is int16 with
    // codes up to 65535, and tag 79 is uint16 with codes down to -32767.
    case Value_type::int16:
    case Value_type::uint16:
        return truncate_within(m, -32768.0, 65535.0, n) ? big_endian(static_cast<std::uint64_t>(n), 2)
                                                        : Byte_vector();
    case Value_type::uint8:
        return truncate_within(m, -128.0, 255.0, n) ? big_endian(static_cast<std::uint64_t>(n), 1)
                                                    : Byte_vector();
    default:
        return {};
    }
}

Byte_vector map_double_value(std::int32_t tag, double value)
{
    const Tag_definition* row = row_of(tag);
    if (!row)
        return {};
    if (const auto* special = special_for(*row, value))
        return *special;
    // This stays in double precision, as single precision cannot hold 32-bit codes exactly. Tag 13
    // at 45 degrees gives 1073741823.5, written as 3F FF FF FF.
    const double m = (value - row->offset) * scale(*row);
    std::int64_t n = 0;
    switch (row->klv_type)
    {
    case Value_type::int32:
        return truncate_within(m, -2147483648.0, 2147483647.0, n)
                   ? big_endian(static_cast<std::uint64_t>(n), 4)
                   : Byte_vector();
    // The upper bound is the largest double below 2^63; 2^63 itself would not fit the 64-bit
    // integer.
    case Value_type::uint32:
        // Through a 64-bit integer: the low four bytes.
        return truncate_within(m, -9223372036854775808.0, 9223372036854774784.0, n)
                   ? big_endian(static_cast<std::uint64_t>(n), 4)
                   : Byte_vector();
    default:
        return {};
    }
}

Byte_vector map_signed_value(std::int32_t tag, std::int64_t value)
{
    const Tag_definition* row = row_of(tag);
    if (!row)
        return {};
    if (const auto* special = special_for(*row, static_cast<double>(value)))
        return *special;
    const auto bits = static_cast<std::uint64_t>(value);
    // Integers are written unscaled, with the width taken from the value type instead of the
    // packed type.
    switch (row->value_type)
    {
    case Value_type::int8:
        return big_endian(bits, 1);
    case Value_type::int32:
        return big_endian(bits, 4);
    case Value_type::int64:
        return big_endian(bits, 8);
    default:
        return {};
    }
}

Byte_vector map_unsigned_value(std::int32_t tag, std::uint64_t value)
{
    const Tag_definition* row = row_of(tag);
    if (!row)
        return {};
    // The double serves the range test and the scaling only. Above 2^53 it may be rounded, so the
    // unscaled cases write the integer itself.
    const auto v = static_cast<double>(value);
    if (const auto* special = special_for(*row, v))
        return *special;
    switch (row->value_type)
    {
    case Value_type::uint8:
        return big_endian(value, 1);
    case Value_type::uint16:
        if (row->klv_type == Value_type::uint16)
            return big_endian(value, 2);
        if (row->klv_type == Value_type::uint8)
        {
            // Tags 43 and 44 halve their value to fit one byte: 301 * 255 / 510 = 150.5, written
            // as 96.
            const double m = std::trunc((v - row->offset) * scale(*row));
            if (!(m >= 0 && m < 18446744073709551616.0))
                return {};
            return big_endian(static_cast<std::uint64_t>(m), 1);
        }
        return {};
    case Value_type::uint32:
        return big_endian(value, 4);
    case Value_type::uint64:
        return big_endian(value, 8);
    default:
        return {};
    }
}

Byte_vector encode_security_value(std::int32_t tag, const std::string& text)
{
    const auto row = security_tags.find(tag);
    if (row == security_tags.end())
        return {};
    // Rows of the uint16_number kind end in the default case, as their items come from
    // make_security_uint16_item.
    switch (row->second.encoding)
    {
    case Security_encoding::enumerated:
    {
        const auto code = code_of(row->second.enumeration, text);
        return code ? Byte_vector{*code} : Byte_vector();
    }
    case Security_encoding::plain_text:
        return Byte_vector(text.begin(), text.end());
    case Security_encoding::utf16_text:
        return utf16_big_endian(text);
    default:
        return {};
    }
}

Klv make_unsigned_item(std::int32_t tag, std::uint64_t value)
{
    return local_set_item(tag, map_unsigned_value(tag, value));
}

Klv make_signed_item(std::int32_t tag, std::int64_t value)
{
    return local_set_item(tag, map_signed_value(tag, value));
}

Klv make_double_item(std::int32_t tag, double value)
{
    const Tag_definition* row = row_of(tag);
    // The float32 rows need map_float_value, since map_double_value has no case for one-byte and
    // two-byte codes. An unknown tag ends there as an empty value.
    if (row && row->value_type == Value_type::float32)
        return local_set_item(tag, map_float_value(tag, static_cast<float>(value)));
    return local_set_item(tag, map_double_value(tag, value));
}

Klv make_float_item(std::int32_t tag, float value)
{
    return local_set_item(tag, map_float_value(tag, value));
}

Klv make_text_item(std::int32_t tag, const std::string& text)
{
    return local_set_item(tag, Byte_vector(text.begin(), text.end()));
}

Klv make_bytes_item(std::int32_t tag, Byte_vector bytes)
{
    return local_set_item(tag, std::move(bytes));
}

Klv make_security_item(std::int32_t tag, const std::string& text)
{
    auto value = encode_security_value(tag, text);
    auto length = encode_ber_length(value.size());
    return Klv({static_cast<std::uint8_t>(tag)}, std::move(length), std::move(value));
}

Klv make_security_uint16_item(std::int32_t tag, std::uint16_t value)
{
    return Klv({static_cast<std::uint8_t>(tag)}, {0x02}, big_endian(value, 2));
}

Byte_vector assemble_local_set(const std::vector<Klv>& items, const Byte_vector& key)
{
    Byte_vector value;
    for (const auto& item : items)
        append(value, item.encode());
    const std::uint64_t size = value.size();
    // The count is rounded up to 1, 2, 4 or 8, and the long form is used even below 128: 5 becomes
    // 81 05, and 70000 becomes 84 00 01 11 70.
    const std::size_t count = size < 0x100 ? 1 : size < 0x10000 ? 2 : size < 0x100000000ULL ? 4 : 8;
    Byte_vector set = key;
    set.push_back(static_cast<std::uint8_t>(0x80 | count));
    append(set, big_endian(size, count));
    append(set, value);
    return set;
}

Byte_vector build_uas_local_set_packet(std::vector<Klv> items)
{
    // The two zero bytes hold the place of the checksum. They must be present, because the set
    // length counts them and an empty value would drop the item. Being last puts them at the end
    // of the packet.
    items.emplace_back(Byte_vector{0x01}, Byte_vector{0x02}, Byte_vector{0x00, 0x00});
    auto packet = assemble_local_set(
        items, Byte_vector(uas_datalink_local_set_key.begin(), uas_datalink_local_set_key.end()));
    const std::uint16_t checksum = uas_checksum(packet.data(), packet.size() - 2);
    packet[packet.size() - 2] = static_cast<std::uint8_t>(checksum >> 8);
    packet[packet.size() - 1] = static_cast<std::uint8_t>(checksum);
    return packet;
}

std::uint16_t uas_checksum(const std::uint8_t* bytes, std::size_t size)
{
    // Overflow of the sum does no harm, as only the low 16 bits are kept. The bytes 01 02 03 give
    // 0100 + 02 + 0300 = 0402. Offsets count from the given pointer, so it must be the start of
    // the packet.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += (i % 2 == 0) ? static_cast<std::uint32_t>(bytes[i]) << 8 : bytes[i];
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t uas_checksum(const Byte_vector& bytes)
{
    return uas_checksum(bytes.data(), bytes.size());
}

} // namespace keldo::ext::stanag

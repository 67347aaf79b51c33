/*
 * Decodes a byte stream into OSC messages in stages. Slip_decoder::process_byte() collects a frame
 * up to its END byte, removes the escapes and hands the packet to a callback. process_osc_packet()
 * takes such a packet apart, going into bundles recursively, and calls the message callback for
 * each message, whose arguments argument_as_float() then reads one after another.
 * osc_address_match() works on its own and compares a pattern with an address. Errors are numbers,
 * 0 for success, that index the table in osc_error_text().
 */
#include "osc_decoder.h"

#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>

namespace keldo::cmp::plg::imu::reader
{

const char* osc_error_text(Osc_error code)
{
    // The position is the error code, so entries must keep their order: the 17 that
    // argument_as_float() returns finds "No arguments available."
    static const char* const texts[] = {
        "No error.",
        "Destination size too small to contain the number of bytes available.",
        "OSC packet or OSC contents size must be a multiple of four.",
        "Callback function undefined.",
        "Not enough parts in OSC address pattern to get part at specified index.",
        "OSC address pattern does not start with a slash character.",
        "OSC address pattern length cannot exceed MAX_OSC_ADDRESS_PATTERN_LENGTH.",
        "Number of arguments cannot exceed MAX_NUMBER_OF_ARGUMENTS.",
        "Total arguments size cannot exceed MAX_ARGUMENTS_SIZE.",
        "Undefined OSC address pattern.",
        "OSC message size too small to be a valid OSC message.",
        "OSC message size cannot exceed MAX_OSC_MESSAGE_SIZE.",
        "Source data ends before the end of address pattern.",
        "Source data ends before the start of type tag string.",
        "Type tag string length cannot exceed MAX_OSC_TYPE_TAG_STRING_LENGTH.",
        "Source data ends before the end of type tag string.",
        "Unexpected end of source data.",
        "No arguments available.",
        "Unexpected argument type.",
        "OSC message is too short to contain argument type.",
        "Not enough space available in OSC bundle to contain contents.",
        "OSC bundle size too small to be a valid OSC bundle.",
        "OSC bundle size cannot exceed MAX_OSC_BUNDLE_SIZE.",
        "OSC bundle does not start with a hash character.",
        "OSC bundle element not available.",
        "OSC bundle element size cannot be negative.",
        "OSC bundle too short to contain the OSC bundle element size.",
        "OSC contents is not an OSC bundle or OSC message.",
        "OSC packet size cannot exceed MAX_OSC_PACKET_SIZE.",
        "OSC contents size cannot be zero.",
        "Encoded SLIP packet size cannot exceed OSC_SLIP_DECODER_BUFFER_SIZE.",
        "Unexpected byte after SLIP ESC byte.",
        "Decoded SLIP packet size cannot exceed MAX_OSC_PACKET_SIZE.",
    };
    if (code < 0 || static_cast<std::size_t>(code) >= sizeof(texts) / sizeof(texts[0]))
        return "Unknown error.";
    return texts[code];
}

namespace
{

std::uint32_t big_endian_32(const std::uint8_t* p)
{
    // Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 as an int
    // would reach the sign bit. The bytes 00 00 01 02 give 258.
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::uint64_t big_endian_64(const std::uint8_t* p)
{
    return (std::uint64_t(big_endian_32(p)) << 32) | big_endian_32(p + 4);
}

// A double beyond the float range becomes an infinity, as IEEE narrowing does.
float narrowed(double value)
{
    // Converting a double outside the float range is undefined in C++, so the bounds are tested
    // first. A NaN fails both comparisons and stays a NaN.
    if (value > FLT_MAX)
        return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

} // namespace

// Reads the next argument as a float, whatever its type, and moves both cursors on: next_tag by
// one, next_argument by the argument's size. On an error neither cursor moves and value is not
// written.
Osc_error Osc_message::argument_as_float(float& value)
{
    if (next_tag >= type_tag_string_length)
        return 17;
    std::size_t bytes = 0;
    const char tag = type_tag_string[next_tag];
    switch (tag)
    {
    case 'i':
    case 'f':
    case 'c':
        bytes = 4;
        break;
    case 'h':
    case 'd':
    case 't':
        bytes = 8;
        break;
    // These four carry their value in the tag alone and take no argument bytes.
    case 'T':
    case 'F':
    case 'N':
    case 'I':
        break;
    default:
        return 18;
    }
    // next_argument grows only after this check has passed, so it does not exceed arguments_size
    // and the unsigned subtraction cannot wrap.
    if (arguments_size - next_argument < bytes)
        return 19;
    const std::uint8_t* p = arguments + next_argument;
    switch (tag)
    {
    case 'i':
        // The cast to a signed type comes first, so FF FF FF FF reads as -1. A float has 24
        // significant bits, so 16777217 becomes 16777216.
        value = static_cast<float>(static_cast<std::int32_t>(big_endian_32(p)));
        break;
    case 'f':
    {
        const std::uint32_t bits = big_endian_32(p);
        // The bits are copied as they stand; a cast would convert the integer's value instead.
        std::memcpy(&value, &bits, sizeof(value));
        break;
    }
    case 'c':
        value = static_cast<float>(static_cast<std::int8_t>(p[3]));
        break;
    case 'h':
        value = static_cast<float>(static_cast<std::int64_t>(big_endian_64(p)));
        break;
    case 'd':
    {
        const std::uint64_t bits = big_endian_64(p);
        double d = 0.0;
        std::memcpy(&d, &bits, sizeof(d));
        value = narrowed(d);
        break;
    }
    case 't':
        value = static_cast<float>(big_endian_64(p));
        break;
    case 'T':
        value = 1.0f;
        break;
    case 'I':
        value = std::numeric_limits<float>::infinity();
        break;
    default: // 'F', 'N'
        value = 0.0f;
        break;
    }
    ++next_tag;
    next_argument += bytes;
    return 0;
}

// An element is a 4-byte size followed by that many bytes. One of 20 bytes at offset 0 has its
// contents at 4 and moves the offset to 24.
Osc_error Osc_bundle::next_element(Osc_bundle_element& element)
{
    if (next_element_offset + 4 > contents_size)
        return 24;
    const auto size = static_cast<std::int32_t>(big_endian_32(contents + next_element_offset));
    next_element_offset += 4;
    // Tested before the conversion to std::size_t below, which would make a negative size huge. A
    // size of 0 passes here and is refused by process_osc_contents().
    if (size < 0)
        return 25;
    if (size % 4 != 0)
        return 2;
    if (next_element_offset + static_cast<std::size_t>(size) > contents_size)
        return 26;
    element.size = size;
    // Points into the bundle, so the element can be used only while the bundle lives.
    element.contents = contents + next_element_offset;
    next_element_offset += static_cast<std::size_t>(size);
    return 0;
}

Osc_error osc_message_from_bytes(const std::uint8_t* data, std::size_t size, Osc_message& message)
{
    if (size % 4 != 0)
        return 2;
    // The shortest message is an address pattern and a type tag string, each padded to four bytes.
    if (size < 8)
        return 10;
    if (size > MAX_OSC_MESSAGE_SIZE)
        return 11;
    if (data[0] != '/')
        return 5;
    message.address_pattern_length = 0;
    // Ends at the pattern's zero byte and is then at least 1, because data[0] is '/', so the i - 1
    // further down cannot wrap.
    std::size_t i = 0;
    for (;; ++i)
    {
        if (i >= size)
            return 12;
        if (data[i] == 0)
            break;
        if (message.address_pattern_length >= MAX_OSC_ADDRESS_PATTERN_LENGTH)
            return 6;
        message.address_pattern[message.address_pattern_length++] = static_cast<char>(data[i]);
    }
    // The length may equal the limit here, so the array must have room for one character more.
    message.address_pattern[message.address_pattern_length] = 0;
    // From the pattern's last character on.
    std::size_t comma = i - 1;
    for (;; ++comma)
    {
        if (comma >= size)
            return 13;
        if (data[comma] == ',')
            break;
    }
    message.type_tag_string_length = 0;
    std::size_t k = comma;
    for (;; ++k)
    {
        if (k >= size)
            return 15;
        if (data[k] == 0)
            break;
        if (message.type_tag_string_length >= MAX_OSC_TYPE_TAG_STRING_LENGTH)
            return 14;
        message.type_tag_string[message.type_tag_string_length++] = static_cast<char>(data[k]);
    }
    message.type_tag_string[message.type_tag_string_length] = 0;
    // Steps over the zero byte and rounds up to a multiple of four. With "/sensors" and ",f" the
    // comma is at 12 and the zero byte at k = 14, so the arguments start at (14 + 4) & ~3 = 16.
    const std::size_t arguments_start = (k + 1 + 3) & ~std::size_t(3);
    if (arguments_start > size)
        return 16;
    const std::size_t arguments_size = size - arguments_start;
    if (arguments_size > MAX_ARGUMENTS_SIZE)
        return 8;
    std::memcpy(message.arguments, data + arguments_start, arguments_size);
    message.arguments_size = arguments_size;
    // Index 0 of the type tag string is the comma, so the first argument's tag is at 1.
    message.next_tag = 1;
    message.next_argument = 0;
    return 0;
}

Osc_error osc_bundle_from_bytes(const std::uint8_t* data, std::size_t size, Osc_bundle& bundle)
{
    if (size % 4 != 0)
        return 2;
    // Eight bytes of header and eight of time tag come before the first element.
    if (size < 16)
        return 21;
    if (size > MAX_OSC_BUNDLE_SIZE)
        return 22;
    if (data[0] != '#')
        return 23;
    std::memcpy(bundle.header, data, 8);
    bundle.time_tag = big_endian_64(data + 8);
    bundle.contents_size = size - 16;
    std::memcpy(bundle.contents, data + 16, bundle.contents_size);
    bundle.next_element_offset = 0;
    return 0;
}

// A message gets the time tag of the innermost bundle around it, or none when it stands alone in
// the packet. Elements are delivered as they are read, so those before a broken element have
// already reached the callback when the error is returned.
Osc_error process_osc_contents(const std::optional<Osc_time_tag>& time_tag, const std::uint8_t* data,
                               std::size_t size, Osc_message_callback callback, void* context)
{
    if (size == 0)
        return 29;
    if (data[0] == '/')
    {
        Osc_message message;
        if (const Osc_error error = osc_message_from_bytes(data, size, message))
            return error;
        callback(context, time_tag, message);
        return 0;
    }
    if (data[0] == '#')
    {
        Osc_bundle bundle;
        if (const Osc_error error = osc_bundle_from_bytes(data, size, bundle))
            return error;
        while (bundle.has_element())
        {
            Osc_bundle_element element;
            if (const Osc_error error = bundle.next_element(element))
                return error;
            if (const Osc_error error =
                    process_osc_contents(bundle.time_tag, element.contents,
                                         static_cast<std::size_t>(element.size), callback, context))
                return error;
        }
        return 0;
    }
    return 27;
}

Osc_error process_osc_packet(const Osc_packet& packet)
{
    if (!packet.callback)
        return 3;
    return process_osc_contents(std::nullopt, packet.contents, packet.size, packet.callback,
                                packet.callback_context);
}

namespace
{

// One character of a '[...]' set at p (just behind '['); end points behind ']'.
bool match_set(const char*& p, char c)
{
    bool negate = false;
    if (*p == '!')
    {
        negate = true;
        ++p;
    }
    bool found = false;
    while (*p != ']')
    {
        // A set not closed before the end or the next '/' matches nothing, even when it is
        // negated.
        if (*p == 0 || *p == '/')
            return false;
        // The bounds may come in either order. A '-' just before the ']' stands for itself, so
        // "[a-]" matches 'a' and '-'.
        if (p[1] == '-' && p[2] != ']' && p[2] != 0 && p[2] != '/')
        {
            const char low = p[0] < p[2] ? p[0] : p[2];
            const char high = p[0] < p[2] ? p[2] : p[0];
            if (c >= low && c <= high)
                found = true;
            p += 3;
            continue;
        }
        if (*p == c)
            found = true;
        ++p;
    }
    ++p;
    // For "[!0-9]" and 'x', found is false and negate is true, so the character matches.
    return found != negate;
}

// The longest alternative of a '{...}' list at p (just behind '{') that
// begins the address; 0 alternatives matching gives false.
bool match_list(const char*& p, const char*& a)
{
    std::size_t longest = 0;
    bool found = false;
    const char* start = p;
    while (true)
    {
        if (*p == 0 || *p == '/')
            return false;
        if (*p == ',' || *p == '}')
        {
            const std::size_t length = static_cast<std::size_t>(p - start);
            // strncmp stops at the address's end, so an alternative longer than the rest of it
            // does not match. "{acc,accel}" takes five characters of "accel". An empty alternative
            // matches with length 0, which is why found is kept apart from longest.
            if (std::strncmp(start, a, length) == 0 && (!found || length > longest))
            {
                found = true;
                longest = length;
            }
            if (*p == '}')
                break;
            start = p + 1;
        }
        ++p;
    }
    ++p;
    if (!found)
        return false;
    a += longest;
    return true;
}

// Matches pattern against address. A '*' tries every place where the rest
// of the pattern may begin; each (pattern place, address place) pair that
// failed once is remembered, so that a pattern of many '*' takes time
// proportional to the product of both lengths, not exponential time.
class Address_matcher
{
  public:
    Address_matcher(const char* pattern, const char* address)
        : pattern_(pattern), address_(address), address_length_(std::strlen(address))
    {
    }

    bool match() { return match_from(pattern_, address_); }

  private:
    bool failed_before(const char* p, const char* a)
    {
        // Made when the first '*' asks for it, so a pattern without one allocates nothing. "/s*"
        // against "/sensors" takes 4 * 9 = 36 entries.
        if (failed_.empty())
            failed_.assign((std::strlen(pattern_) + 1) * (address_length_ + 1), false);
        return failed_[index(p, a)];
    }

    std::size_t index(const char* p, const char* a) const
    {
        // One row for each pattern place and one column for each address place, both ends
        // included, so two pairs never share an entry.
        return static_cast<std::size_t>(p - pattern_) * (address_length_ + 1) +
               static_cast<std::size_t>(a - address_);
    }

    bool match_from(const char* p, const char* a)
    {
        while (*p)
        {
            switch (*p)
            {
            case '?':
                if (*a == 0)
                    return false;
                ++p;
                ++a;
                break;
            case '*':
            {
                ++p;
                // Begins at a itself, as a '*' may stand for nothing: "/s*" matches "/s". The
                // place at a '/' or at the end is still tried before the loop gives up, so a '*'
                // stays within one part of the address.
                for (const char* rest = a;; ++rest)
                {
                    if (!failed_before(p, rest))
                    {
                        if (match_from(p, rest))
                            return true;
                        // Only failures need remembering, since a success ends the whole match at
                        // once.
                        failed_[index(p, rest)] = true;
                    }
                    if (*rest == 0 || *rest == '/')
                        return false;
                }
            }
            case '[':
                if (*a == 0)
                    return false;
                ++p;
                if (!match_set(p, *a))
                    return false;
                ++a;
                break;
            case '{':
                ++p;
                if (!match_list(p, a))
                    return false;
                break;
            default:
                if (*p != *a)
                    return false;
                ++p;
                ++a;
                break;
            }
        }
        // The pattern is used up, so the address must be as well.
        return *a == 0;
    }

    const char* pattern_;
    const char* address_;
    std::size_t address_length_;
    std::vector<bool> failed_;
};

} // namespace

bool osc_address_match(const char* pattern, const char* address)
{
    return Address_matcher(pattern, address).match();
}

// Removes the callback too; without one, process_byte() returns 3 for an unpacked frame.
void Slip_decoder::init()
{
    write_index_ = 0;
    callback_ = nullptr;
    callback_context_ = nullptr;
}

void Slip_decoder::set_packet_callback(Osc_packet_callback callback, void* context)
{
    callback_ = callback;
    callback_context_ = context;
}

Osc_error Slip_decoder::process_byte(std::uint8_t byte)
{
    buffer_[write_index_++] = byte;
    // Tested after the store, so write_index_ is a valid index again at the next call. A frame
    // with its END byte must therefore be shorter than the buffer.
    if (write_index_ >= OSC_SLIP_DECODER_BUFFER_SIZE)
    {
        write_index_ = 0;
        return 30;
    }
    if (byte != end)
        return 0;
    // Set back before the unpacking, so that each return below leaves the decoder ready for the
    // next frame.
    write_index_ = 0;
    packet_.init();
    // Needs no bound, because the END byte just stored stops it. An escape right before that END
    // returns 31, so i cannot step past it.
    for (std::size_t i = 0; buffer_[i] != end; ++i)
    {
        std::uint8_t out = buffer_[i];
        if (out == esc)
        {
            ++i;
            if (buffer_[i] == esc_end)
                out = end;
            else if (buffer_[i] == esc_esc)
                out = esc;
            else
                return 31;
        }
        if (packet_.size >= MAX_OSC_PACKET_SIZE)
            return 32;
        packet_.contents[packet_.size++] = out;
    }
    if (!callback_)
        return 3;
    // The callback returns nothing, so the 0 below says only that the frame was unpacked and
    // handed over, not that its contents were valid OSC.
    callback_(callback_context_, packet_);
    return 0;
}

} // namespace keldo::cmp::plg::imu::reader

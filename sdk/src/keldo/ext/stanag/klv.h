// The KLV encoder of the STANAG writer: items of a MISB ST 0601 UAS Datalink
// local set and of the ST 0102 security local set inside it, numbers mapped
// to their fixed-width integers by the tag tables, and the SMPTE 336M packet
// (16-byte universal key, BER length, the items, the checksum item last).
// Plain functions over byte vectors; any thread.
#pragma once

#include "keldo/ext/stanag/uas_datalink_tags.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::stanag
{

class Klv
{
  public:
    // When the length has more than one byte, its first byte (top bit
    // cleared) must count the bytes after it, else std::invalid_argument.
    Klv(Byte_vector key, Byte_vector length, Byte_vector value);
    virtual ~Klv() = default;
    Klv(const Klv&) = default;
    Klv(Klv&&) = default;
    Klv& operator=(const Klv&) = default;
    Klv& operator=(Klv&&) = default;

    // Key, length and value; empty when any of them is empty, so that an item
    // without value bytes drops out of its set.
    Byte_vector encode() const;

    const Byte_vector& key() const { return key_; }
    const Byte_vector& length() const { return length_; }
    const Byte_vector& value() const { return value_; }

  private:
    Byte_vector key_;
    Byte_vector length_;
    Byte_vector value_;
};

// 06 0E 2B 34 02 0B 01 01 0E 01 03 01 01 00 00 00.
extern const std::array<std::uint8_t, 16> uas_datalink_local_set_key;

// BER-OID: one byte below 128, 0x81 and (tag - 128) from 128 to 255.
Byte_vector encode_local_set_tag(std::int32_t tag);
// BER: one byte up to 127, else 0x80 | n and the length in n bytes.
Byte_vector encode_ber_length(std::uint64_t length);

// The value bytes of a number under a tag of the UAS Datalink table; empty
// for no value (no row, a type without mapping, or a value that is not a
// number or does not fit its width on a row without special values).
Byte_vector map_float_value(std::int32_t tag, float value);
Byte_vector map_double_value(std::int32_t tag, double value);
Byte_vector map_signed_value(std::int32_t tag, std::int64_t value);
Byte_vector map_unsigned_value(std::int32_t tag, std::uint64_t value);
// The value bytes of a text under a tag of the security table; empty for no value.
Byte_vector encode_security_value(std::int32_t tag, const std::string& text);

// UAS Datalink items: the key of the tag, the BER length of the value.
Klv make_unsigned_item(std::int32_t tag, std::uint64_t value);
Klv make_signed_item(std::int32_t tag, std::int64_t value);
// A row held as float32 narrows the value first.
Klv make_double_item(std::int32_t tag, double value);
Klv make_float_item(std::int32_t tag, float value);
Klv make_text_item(std::int32_t tag, const std::string& text);
Klv make_bytes_item(std::int32_t tag, Byte_vector bytes);

// Security items: the tag as one byte.
Klv make_security_item(std::int32_t tag, const std::string& text);
Klv make_security_uint16_item(std::int32_t tag, std::uint16_t value);

// The key, the value length in long form (0x80 | n, n = 1, 2, 4 or 8 bytes)
// and the encoded items.
Byte_vector assemble_local_set(const std::vector<Klv>& items, const Byte_vector& key);

// The items, the checksum item, under the UAS Datalink key; the checksum
// covers every byte before its own value.
Byte_vector build_uas_local_set_packet(std::vector<Klv> items);

// The 16-bit sum of the bytes, those at even offsets counted times 256.
std::uint16_t uas_checksum(const std::uint8_t* bytes, std::size_t size);
std::uint16_t uas_checksum(const Byte_vector& bytes);

} // namespace keldo::ext::stanag

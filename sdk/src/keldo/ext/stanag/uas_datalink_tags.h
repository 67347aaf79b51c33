// The MISB ST 0601 (UAS Datalink Local Set) tags that the STANAG writer
// knows: per tag its name, units, the type in which the system holds the
// value, the type of the encoded value, the linear mapping between the two
// and the byte pattern that stands for a value out of range. Constant data,
// built when the library loads; read by any thread without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace keldo::ext::stanag
{

enum class Value_type : std::int32_t
{
    int8 = 0,
    int16 = 1,
    int32 = 2,
    int64 = 3,
    uint8 = 4,
    uint16 = 5,
    uint32 = 6,
    uint64 = 7,
    imapb = 8,
    defined_length_pack = 9,
    variable_length_pack = 10,
    floating_length_pack = 11,
    local_set = 12,
    utf8 = 13,
    float32 = 14,
    float64 = 15,
    text = 16,
    structure = 17,
    list = 18,
    bit_flags = 19,
    matrix = 20,
};

using Byte_vector = std::vector<std::uint8_t>;

// Byte pattern (most significant byte first) → what it stands for.
using Special_values = std::map<Byte_vector, std::string>;

struct Tag_definition
{
    std::int32_t tag = 0;
    std::string name;
    std::string units;
    Value_type value_type = Value_type::uint8;
    Value_type klv_type = Value_type::uint8;
    double minimum = 0;
    double maximum = 0;
    double klv_minimum = 0;
    double klv_maximum = 0;
    // Subtracted before scaling: -900 where the range starts at -900.
    double offset = 0;
    // Value lengths in bytes; 0 where they vary or are not limited.
    std::uint64_t length = 0;
    std::uint64_t maximum_length = 0;
    std::uint64_t required_length = 0;
    double resolution = 0;
    Special_values special_values;
    std::uint8_t mandatory = 0;
    std::uint8_t flagged = 0;
    std::uint8_t reserved = 0;
    std::uint8_t decimals = 18;
};

using Tag_table = std::map<std::int32_t, Tag_definition>;

// 140 rows: the tags 1 to 141 without 92, in ascending order.
extern const Tag_table uas_datalink_tags;

// The tag whose name equals the text byte for byte; 142 when none does.
std::int32_t uas_datalink_tag_of_name(const std::string& name);

// One above the highest tag: what the name look-up gives for an unknown name.
constexpr std::int32_t no_uas_datalink_tag = 142;

} // namespace keldo::ext::stanag

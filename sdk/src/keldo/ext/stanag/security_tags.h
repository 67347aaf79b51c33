// The MISB ST 0102 security metadata local set that travels inside the UAS
// Datalink packets: its tags and how each value is written, and the three
// enumerations of the security vocabulary (also the allowed values of the
// STANAG writer's security properties). Constant data, built when the
// library loads; read by any thread without a lock.
#pragma once

#include "keldo/cmp/property_value_list.h"
#include "keldo/ext/stanag/uas_datalink_tags.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace keldo::ext::stanag
{

enum class Security_encoding : std::int32_t
{
    // A text of the row's enumeration, written as its one-byte code.
    enumerated = 0,
    plain_text = 1,
    // UTF-16, each unit most significant byte first.
    utf16_text = 2,
    uint16_number = 3,
};

// Code → text.
using Security_enumeration = std::map<std::uint8_t, std::string>;

struct Security_tag_definition
{
    std::int32_t tag = 0;
    std::string name;
    Value_type value_type = Value_type::text;
    Security_encoding encoding = Security_encoding::plain_text;
    Security_enumeration enumeration;
    std::uint64_t length = 0;
    bool mandatory = false;
};

using Security_tag_table = std::map<std::int32_t, Security_tag_definition>;

extern const Security_enumeration classifications;
extern const Security_enumeration classifying_country_coding_methods;
extern const Security_enumeration object_country_coding_methods;

// 17 rows: the tags 1 to 14, 22, 23 and 24.
extern const Security_tag_table security_tags;

// The code of the entry whose text equals the given one byte for byte.
std::optional<std::uint8_t> code_of(const Security_enumeration& enumeration, const std::string& text);

// One text value per entry in ascending code order, the text also its name
// and description; an empty enumeration throws cmp::Bad_property_value_list.
cmp::Property_value_list property_value_list_of_enumeration(const Security_enumeration& enumeration);

} // namespace keldo::ext::stanag

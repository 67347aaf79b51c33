// The kinds and generations of the system and their enumeration tables.
#pragma once

#include "keldo/enum_info.h"

#include <cstdint>

namespace keldo
{

// The kind of system; the service program is System_v2.
enum class System_type : std::int32_t
{
    Unknown = 0,
    System_v1 = 1,
    System_v2 = 2
};

// The generation of the system; the service program is System_v2_dusty_delta.
enum class System_version : std::int32_t
{
    Unknown = 0,
    System_v1_brisk_beacon = 1,
    System_v2_calm_cedar = 2,
    System_v2_dusty_delta = 3,
    System_v2_unknown = 4
};

// The system this program is.
constexpr System_type own_system_type = System_type::System_v2;
constexpr System_version own_system_version = System_version::System_v2_dusty_delta;

const Enum_info& system_type_table();
const Enum_info& system_version_table();

// The kind (System_type) of a generation (System_version): 1 for 1, 2 for 2
// to 4, 0 for every other number.
std::uint32_t system_kind_of_version(std::uint32_t version);

} // namespace keldo

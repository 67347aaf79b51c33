/*
 * Builds the name tables of system kinds and generations and maps a generation number to its kind.
 */
#include "keldo/system_type.h"

namespace keldo
{

const Enum_info& system_type_table()
{
    // The lambda runs once, in the initialiser of a static, so concurrent first callers wait until
    // the table is complete.
    static const Enum_info table = [] {
        Enum_info t;
        t.add(System_type::Unknown, "Unknown", "Unknown", "");
        t.add(System_type::System_v1, "System_v1", "System V1", "");
        t.add(System_type::System_v2, "System_v2", "System V2", "");
        return t;
    }();
    return table;
}

const Enum_info& system_version_table()
{
    static const Enum_info table = [] {
        Enum_info t;
        t.add(System_version::Unknown, "Unknown", "Unknown System", "");
        t.add(System_version::System_v1_brisk_beacon, "System_v1_brisk_beacon", "Brisk Beacon", "");
        t.add(System_version::System_v2_calm_cedar, "System_v2_calm_cedar", "Calm Cedar", "");
        t.add(System_version::System_v2_dusty_delta, "System_v2_dusty_delta", "Dusty Delta", "");
        t.add(System_version::System_v2_unknown, "System_v2_unknown", "Unknown System V2", "");
        return t;
    }();
    return table;
}

// Takes a plain number, so values outside the enumeration are possible: 3 gives 2, while 5 gives
// 0, as does a negative value converted to a large unsigned one.
std::uint32_t system_kind_of_version(std::uint32_t version)
{
    if (version == 1)
        return 1;
    return version >= 2 && version <= 4 ? 2 : 0;
}

} // namespace keldo

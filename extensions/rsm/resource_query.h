// The flags of a resource use, one registered use, and the in/out record of a
// query of the resource manager.
#pragma once

#include "keldo/enum_info.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::rsm
{

// Bits of a use: what the user does with the resource (create, read, write),
// what the query asks for (release, auto configure) and what the resource ID
// names (a URL with a port, or a prefix with a number). Other bits are kept
// with the use unchecked.
struct Resource_flag
{
    static constexpr std::int32_t create = 1;
    static constexpr std::int32_t read = 2;
    static constexpr std::int32_t write = 4;
    static constexpr std::int32_t release = 1024;
    static constexpr std::int32_t auto_configure = 2048;
    static constexpr std::int32_t type_url = 65536;
    static constexpr std::int32_t type_prefixed_number = 131072;

    static constexpr std::int32_t use_mask = create | read | write;
    static constexpr std::int32_t action_mask = release | auto_configure;
    static constexpr std::int32_t type_mask = type_url | type_prefixed_number;
};

// Storage texts ("create", "type_url", ...), display texts ("Create",
// "Type URL", ...) and descriptions of the flags.
const Enum_info& resource_flag_info();

struct Resource_use
{
    std::string originator_id;
    // Never holds release or auto configure.
    std::int32_t flags = 0;
};

struct Resource_query
{
    std::string originator_id;
    // A typed query rewrites it to the canonical ID, an auto-configuring one
    // to the resource chosen.
    std::string resource_id;
    // An auto-configuring typed query clears auto configure before it claims.
    std::int32_t flags = 0;

    bool succeeded = false;
    // Why the query failed; a release that finds no matching use adds none.
    std::vector<std::string> messages;
};

} // namespace keldo::rsm

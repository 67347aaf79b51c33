// What the connection code and the GUI's models read from a discovered
// system's announcement: its generation and kind, the name to show, its
// icon, its identity, and its control endpoint.
#pragma once

#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace keldo::lyr::msg::sys
{

using Discovered_system = pb::controlmessages::v1::discovery::DiscoveredSystemMessage;

// The System_version: 0 for neither System V1 nor V2, 1 for System V1; for
// System V2 2 (no system_version, or 1), 3 (2) and 4 (0 or any other; other
// than 0 it logs the Warning "Unknown System V2.").
std::uint32_t discovered_system_version(const Discovered_system& system);

// The System_type of the version: 1, 2 or 0.
std::uint32_t discovered_system_kind(const Discovered_system& system);

// "This system" with true when its guid is the reference guid (the GUI's own
// instance); otherwise its name, else its host name, with false.
std::pair<std::string, bool> discovered_system_display_name(const Discovered_system& system,
                                                            const std::string& reference_guid);

// Its own svg_icon when not empty, else the built-in icon of its version.
std::string discovered_system_icon(const Discovered_system& system);

// Two announcements are one system when host name and system type agree.
bool same_discovered_system(const Discovered_system& a, const Discovered_system& b);

// The hash of that identity: hash-combined from 0 with the FNV-1a hashes of
// the host name's bytes and of the four bytes of the system type.
std::uint64_t discovered_system_hash(const Discovered_system& system);

struct Discovered_system_hash
{
    std::size_t operator()(const Discovered_system& system) const
    {
        return static_cast<std::size_t>(discovered_system_hash(system));
    }
};

struct Same_discovered_system
{
    bool operator()(const Discovered_system& a, const Discovered_system& b) const
    {
        return same_discovered_system(a, b);
    }
};

// scheme "://" hostname ":" port of its first top-level control service
// (url, control URN, P_ZMQ_REP); empty without one or without a host name.
std::string discovered_system_control_url(const Discovered_system& system);

} // namespace keldo::lyr::msg::sys

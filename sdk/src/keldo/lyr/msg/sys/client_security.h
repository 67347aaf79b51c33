// The CURVE client side of a link to a served system that asks for CURVE:
// the system's public key, "keys/curve.pub" in the folder of its hardware id
// below this user's "machines" folder.
#pragma once

#include "keldo/lyr/msg/sys/discovered_system.h"

#include <filesystem>
#include <map>
#include <string>

namespace keldo::lyr::msg::sys
{

struct Client_security
{
    enum class Outcome
    {
        // No CURVE asked for, or no key to be found: the link opens in the clear.
        plain,
        // The settings hold the server key and ask for a fresh client key pair.
        curve,
        // The machine folder is missing or ambiguous: no link is opened.
        refused
    };

    Outcome outcome = Outcome::plain;
    std::map<std::string, std::string> settings;
    // For plain with CURVE asked for: the Warning; for refused: the starred block.
    std::string text;
};

// The control service of the system asks for CURVE: one of its security
// entries is exactly "curve".
bool curve_required(const Discovered_system& system);

// user_data: this user's user-data folder, which holds "machines".
Client_security client_security(bool curve_required, const Discovered_system& system,
                                const std::filesystem::path& user_data);

// The same with the application's user-data folder.
Client_security client_security(bool curve_required, const Discovered_system& system);

} // namespace keldo::lyr::msg::sys

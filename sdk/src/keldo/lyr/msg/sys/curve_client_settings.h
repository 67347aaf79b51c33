// Filling a ZeroMQ composer's settings for a CURVE client of a remote
// system: CURVE and the socket monitor switched on, and the server's public
// key taken from "keys/curve.pub" in the machine's folder, while the client
// makes a key pair of its own. Shares its setting names with client_security.
#pragma once

#include <map>
#include <string>

namespace keldo::lyr::msg::sys
{

using Curve_client_settings = std::map<std::string, std::string>;

// "curve_client" = "on".
void enable_curve_client(Curve_client_settings& settings);
// "monitor" = "on".
void enable_socket_monitor(Curve_client_settings& settings);
// Only when "curve_client" is exactly "on": "client_generate_client_keys" =
// "on", and "server_public_key" = the whole text of machine_folder /
// "keys/curve.pub" when that path exists (empty when it cannot be read); a
// missing file leaves the key as it was. A status failure other than a
// missing path throws std::filesystem::filesystem_error.
void prepare_curve_client_keys(Curve_client_settings& settings, const std::wstring& machine_folder);

} // namespace keldo::lyr::msg::sys

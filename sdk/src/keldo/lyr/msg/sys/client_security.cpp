/*
 * Decides how the link to a served system opens: plain, with CURVE settings, or not at all.
 * curve_required() reads the wish from the control service, and client_security() then looks for
 * the server key under the system's hardware id. The outcome starts as plain and changes only
 * where a branch sets it, so text tells a plain link that lacks its key from one where CURVE was
 * not asked for.
 */
#include "keldo/lyr/msg/sys/client_security.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/util/app/application_info.h"

#include <system_error>

namespace keldo::lyr::msg::sys
{

bool curve_required(const Discovered_system& system)
{
    const auto* control = cmp::find_service_by_urn(system, cmp::control_service_urn());
    if (!control)
        return false;
    for (const auto& entry : control->security())
        if (entry == "curve")
            return true;
    return false;
}

Client_security client_security(bool required, const Discovered_system& system,
                                const std::filesystem::path& user_data)
{
    Client_security security;
    if (!required)
        return security;
    const std::string& host = system.hostname();
    if (!system.has_hardware_id() || system.hardware_id().empty())
    {
        security.text =
            "CURVE is required by '" + host +
            "', which announces no hardware id: no key is looked for and the link opens without CURVE.";
        return security;
    }
    // The key is kept under the served system's own id: this machine's id
    // would give a remote system the local key.
    const auto machines = user_data / "machines";
    const auto found = system_v2::find_machine_folders(machines, system.hardware_id());
    // Exactly one folder must match: none or two or more both refuse the link, as the key could
    // not be assigned with certainty.
    if (found.size() != 1)
    {
        security.outcome = Client_security::Outcome::refused;
        security.text = system_v2::machine_folder_failure(machines, system.hardware_id(), found);
        return security;
    }
    // If the one match is "machines/A", the key is read from "machines/A/keys/curve.pub".
    const auto key_file = found.front() / "keys" / "curve.pub";
    std::error_code error;
    const auto status = std::filesystem::status(key_file, error);
    // A failed status query counts as a missing file; the error_code overload reports it without
    // throwing.
    if (error || !std::filesystem::exists(status))
    {
        security.text = "CURVE is required by '" + host + "', but its key file " + key_file.string() +
                        " does not exist: the link opens without CURVE.";
        return security;
    }
    // Set only once the key file is known to exist; settings stay empty for the other outcomes.
    security.outcome = Client_security::Outcome::curve;
    security.settings = {{"server_public_key", ext::zmq::read_curve_key_file(key_file)},
                         {"curve_client", "debug"},
                         {"client_generate_client_keys", "on"}};
    return security;
}

Client_security client_security(bool required, const Discovered_system& system)
{
    const auto info = util::app::Application_info::instance();
    return client_security(required, system, info ? info->user_data_directory() : std::filesystem::path());
}

} // namespace keldo::lyr::msg::sys

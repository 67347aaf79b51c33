/*
 * Fills the string map that configures a CURVE client socket. The switch functions only write
 * their entries; the key step reads the CURVE entry back, so enable_curve_client must run before
 * prepare_curve_client_keys or no keys are set.
 */
#include "keldo/lyr/msg/sys/curve_client_settings.h"

#include "keldo/util/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace keldo::lyr::msg::sys
{

void enable_curve_client(Curve_client_settings& settings)
{
    settings["curve_client"] = "on";
}

void enable_socket_monitor(Curve_client_settings& settings)
{
    settings["monitor"] = "on";
}

void prepare_curve_client_keys(Curve_client_settings& settings, const std::wstring& machine_folder)
{
    const auto curve = settings.find("curve_client");
    if (curve == settings.end() || curve->second != "on")
        return;
    settings["client_generate_client_keys"] = "on";
    const auto key_file = std::filesystem::path(machine_folder) / "keys/curve.pub";
    std::error_code error;
    const auto status = std::filesystem::status(key_file, error);
    // A missing path can set the error code too, so the file type decides: not_found is a normal
    // case, any other failure throws.
    if (error && status.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("status", key_file, error);
    if (!std::filesystem::exists(status))
        return;
    // Anything but a regular file within the bound reads as no key.
    settings["server_public_key"] = util::file_bytes(key_file);
}

} // namespace keldo::lyr::msg::sys

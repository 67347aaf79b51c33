// The security start of the control server: whether "v2-ser-net-curve"
// switches CURVE on, and the server key that it names.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/lyr/msg/system_v2/layer_start_failure.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::msg::system_v2
{

// The security start cannot go on; the text is the block that the service
// prints before it ends with exit code 1.
class Security_start_failure : public Layer_start_failure
{
  public:
    using Layer_start_failure::Layer_start_failure;
};

// The subfolders whose name has the form of a hardware id (8-4-4-4-12
// hexadecimal digits) and equals the id, letters compared without regard to
// case and the characters at positions 15, 16, 18 and 19 not compared. A
// folder that is missing or no directory gives none.
std::vector<std::filesystem::path> find_machine_folders(const std::filesystem::path& folder,
                                                        const std::string& hardware_id);

// The starred block of a machine folder found other than exactly once.
std::string machine_folder_failure(const std::filesystem::path& machines, const std::string& hardware_id,
                                   const std::vector<std::filesystem::path>& found);

// The socket settings of the control server for the option's value: none for
// "off"; for "on" the key file "keys/curve.priv" of the one machine folder
// below user_data/"machines"; for any other text the file it names. Throws
// Security_start_failure when the machine folder is not found exactly once,
// the key file does not exist, or it does not hold exactly one 40-character
// key that decodes.
// clients_folder (option "v2-ser-net-curve-clients"): the folder of the
// admitted client keys; the settings then switch the allow-list on with the
// keys read from it (bad files skipped with a Warning). A folder that cannot
// be listed, or an allow-list without CURVE, throws Security_start_failure:
// the service never runs open when the operator asked for an allow-list.
std::map<std::string, std::string>
control_security_settings(const std::string& curve_option, const std::filesystem::path& user_data_directory,
                          const std::string& hardware_id,
                          const std::optional<std::filesystem::path>& clients_folder = std::nullopt);

// For a command-line tool that talks to a service outside this process and
// ends before a service of its own would start: records the control
// security that this program's own "v2-ser-net-curve" value names, unless
// the program has recorded it already. Throws Security_start_failure as
// control_security_settings does.
void record_control_security_for_option(const std::string& curve_option,
                                        const std::filesystem::path& user_data_directory,
                                        const std::string& hardware_id);

// The CURVE client part of such a tool's socket, after the recording above.
ext::zmq::Control_client_part control_client_part_for_option(const std::string& curve_option,
                                                             const std::filesystem::path& user_data_directory,
                                                             const std::string& hardware_id);

} // namespace keldo::lyr::msg::system_v2

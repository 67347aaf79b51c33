/*
 * Works out whether the control server runs with CURVE and with which key, before any socket is
 * opened. The option value selects no security, the key in this machine's folder, or a key file
 * named directly; the result is a map of settings, empty when CURVE is off. Whatever keeps the
 * requested security from being set up ends in a Security_start_failure whose text is meant for
 * the operator, so there is no silent fall back to an open server. The last two functions reuse
 * the same steps to record the key for control clients in the process.
 */
#include "keldo/lyr/msg/system_v2/control_security.h"

#include "keldo/exception.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/ext/zmq/zap_handler.h"
#include "keldo/util/quoted_path.h"

#include <cctype>
#include <set>
#include <sstream>
#include <system_error>

namespace keldo::lyr::msg::system_v2
{

namespace
{
const std::string stars(62, '*');
const char* const invalid_key_text =
    "\n*****************\n Security error, Keldo System V2 is terminated. The service network curve key is "
    "invalid. "
    "Consult the program option: '--v2-ser-net-curve' for detailed information. \n*****************\n\n";

// Accepts 36 characters in groups of 8, 4, 4, 4 and 12 hexadecimal digits, which puts the dashes
// at positions 8, 13, 18 and 23. Other folder names are passed over without an error.
bool has_hardware_id_form(const std::string& name)
{
    if (name.size() != 36)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
    {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters for names with bytes above 127: a negative char would be undefined
        // behaviour in isxdigit.
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

bool equal_hardware_ids(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // These positions are not compared and letter case is ignored, so folders with different
        // names can match the same id. That is how find_machine_folders can return more than one.
        if (i == 15 || i == 16 || i == 18 || i == 19)
            continue;
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

} // namespace

// Serves both ways in which the match can fail: the count is 0 with no folders listed, or 2 and
// more with each folder on a line of its own.
std::string machine_folder_failure(const std::filesystem::path& machines, const std::string& hardware_id,
                                   const std::vector<std::filesystem::path>& found)
{
    std::ostringstream out;
    out << "\n" << stars << "\n";
    out << "Security error, Keldo System V2 is terminated.\n";
    out << "Machine folder: " << util::quoted_path(machines) << "\n";
    out << "Hardware id: " << hardware_id << "\n";
    out << "Matching ids: " << found.size() << "\n";
    out << "  Error: one or more equal machine id's have been found, please remove/resolve the following:\n";
    for (const auto& folder : found)
        out << "\n" << folder.string();
    out << "\n";
    out << "\n" << stars << "\n";
    out << "\n";
    return out.str();
}

namespace
{
std::string clients_folder_failure(const std::string& reason, const std::filesystem::path& folder)
{
    return "\n*****************\n Security error, Keldo System V2 is terminated. " + reason +
           " Consult the program option: '--v2-ser-net-curve-clients' for detailed information.\n" +
           folder.string() + "\n*****************\n";
}

// "curve_server_allow_list" on and the keys of the folder, one per line.
void add_allow_list(std::map<std::string, std::string>& settings, const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        throw Security_start_failure(
            clients_folder_failure("The folder of the CURVE client keys could not be found.", folder));
    // The set drops duplicate keys and fixes their order, so the same folder content gives the
    // same setting.
    std::set<std::string> keys;
    try
    {
        keys = ext::zmq::read_curve_client_keys(folder);
    }
    catch (const util::Filesystem_exception&)
    {
        throw Security_start_failure(
            clients_folder_failure("The folder of the CURVE client keys could not be read.", folder));
    }
    std::string lines;
    // Each key ends with a line break, the last one too: keys A and B become "A", break, "B",
    // break. If the folder yields no keys, the allow-list is still switched on, with an empty
    // text.
    for (const auto& key : keys)
        lines += key + "\n";
    settings["curve_server_allow_list"] = "on";
    settings["curve_server_client_keys"] = lines;
}
} // namespace

std::vector<std::filesystem::path> find_machine_folders(const std::filesystem::path& folder,
                                                        const std::string& hardware_id)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error))
        return found;
    // The error code forms keep the iterator from throwing; a failure to read on ends the search
    // with what was found so far.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
    {
        const std::string name = entry->path().filename().string();
        // If is_directory fails, only this entry is skipped, since the following increment sets
        // error anew.
        if (entry->is_directory(error) && has_hardware_id_form(name) && equal_hardware_ids(name, hardware_id))
            found.push_back(entry->path());
    }
    return found;
}

std::map<std::string, std::string>
control_security_settings(const std::string& curve_option, const std::filesystem::path& user_data_directory,
                          const std::string& hardware_id,
                          const std::optional<std::filesystem::path>& clients_folder)
{
    if (curve_option == "off")
    {
        // A client folder without CURVE is refused rather than ignored, so that nobody believes an
        // allow-list is in force when it is not.
        if (clients_folder)
            throw Security_start_failure(clients_folder_failure(
                "A client allow-list needs CURVE, and '--v2-ser-net-curve' is off.", *clients_folder));
        return {};
    }
    std::filesystem::path key_file;
    if (curve_option == "on")
    {
        const auto machines = user_data_directory / "machines";
        const auto found = find_machine_folders(machines, hardware_id);
        // Exactly one folder must match. With none there is no key, and with two it would be open
        // which key is the right one.
        if (found.size() != 1)
            throw Security_start_failure(machine_folder_failure(machines, hardware_id, found));
        key_file = found.front() / "keys" / "curve.priv";
    }
    else
        key_file = curve_option;

    std::error_code error;
    // A path whose state cannot be determined is reported in the same way as one that does not
    // exist.
    if (!std::filesystem::exists(key_file, error) || error)
        throw Security_start_failure("\n*****************\n Security error, Keldo System V2 is terminated. "
                                     "The service network curve path "
                                     "could not be found. Consult the program option: '--v2-ser-net-curve' "
                                     "for detailed information.\n" +
                                     key_file.string() + "\n*****************\n");

    std::string key;
    try
    {
        key = ext::zmq::read_curve_key_file(key_file);
    }
    catch (const util::Filesystem_exception&)
    {
        // An unreadable key counts as an unusable one.
        throw Security_start_failure(invalid_key_text);
    }
    // A key of the right length that does not decode would make the server
    // refuse its socket later; it is refused here, before anything runs.
    if (key.size() != ext::zmq::curve_key_length || !ext::zmq::is_valid_curve_key(key))
        throw Security_start_failure(invalid_key_text);
    // The map holds the key text itself, not the path of its file.
    std::map<std::string, std::string> settings{{"curve_server", "on"}, {"curve_server_private_key", key}};
    if (clients_folder)
        add_allow_list(settings, *clients_folder);
    return settings;
}

void record_control_security_for_option(const std::string& curve_option,
                                        const std::filesystem::path& user_data_directory,
                                        const std::string& hardware_id)
{
    // The first recorded choice stays for the process; later calls return here without even
    // examining their option.
    if (ext::zmq::control_security_known())
        return;
    const auto settings = control_security_settings(curve_option, user_data_directory, hardware_id);
    const auto key = settings.find("curve_server_private_key");
    // When CURVE is off the settings have no key entry, and the absence of a key is recorded
    // explicitly. If control_security_settings throws, nothing is recorded.
    ext::zmq::set_control_server_key(key == settings.end() ? std::nullopt
                                                           : std::optional<std::string>(key->second));
}

ext::zmq::Control_client_part control_client_part_for_option(const std::string& curve_option,
                                                             const std::filesystem::path& user_data_directory,
                                                             const std::string& hardware_id)
{
    // Has to run first, so that the client part is made from a recorded choice.
    record_control_security_for_option(curve_option, user_data_directory, hardware_id);
    return ext::zmq::control_client_part();
}

} // namespace keldo::lyr::msg::system_v2

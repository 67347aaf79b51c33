// Who the running program is and where its per-user files live.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace keldo::util::app
{

// The per-user organisation folder: "Keldo Works" below APPDATA when it is set,
// else below XDG_DATA_HOME, else below $HOME/.local/share. Read on every call.
// Throws std::invalid_argument "Environment variable APPDATA not set." when
// none of them is set.
std::filesystem::path organisation_folder();

// A stable text naming this machine: a name-based UUID of /etc/machine-id (or
// of the host name where that file is missing).
std::string this_machine_identifier();

class Application_info
{
  public:
    // program_location: the full path of the running program's image. Creates
    // the data and user-data directories; a failure to create them is ignored.
    explicit Application_info(const std::filesystem::path& program_location);
    Application_info(const Application_info&) = delete;
    Application_info& operator=(const Application_info&) = delete;

    // Created for the running program on first use.
    static std::shared_ptr<Application_info> instance();
    // Owners of the live instance (0 when none is alive).
    static long use_count();

    // The stem of the program's file name.
    const std::string& program_name() const { return program_name_; }
    // A random version-4 UUID of this run, canonical lower-case text.
    const std::string& instance_identifier() const { return instance_identifier_; }
    // Names this machine's folder below the user-data directory; empty until set.
    const std::string& machine_identifier() const { return machine_identifier_; }
    void set_machine_identifier(std::string identifier) { machine_identifier_ = std::move(identifier); }

    // The organisation folder, then the program's name.
    std::filesystem::path data_directory() const;
    // The data directory, then "user_data".
    std::filesystem::path user_data_directory() const;
    // Beside the data directory: the program's name with the extension ".ini".
    std::filesystem::path default_configuration_file() const;

    // The configuration file in use; the default one until the options set it.
    const std::filesystem::path& configuration_file() const { return configuration_file_; }
    void set_configuration_file(const std::filesystem::path& file);

  private:
    std::string program_name_;
    std::string instance_identifier_;
    std::string machine_identifier_;
    std::filesystem::path configuration_file_;
};

} // namespace keldo::util::app

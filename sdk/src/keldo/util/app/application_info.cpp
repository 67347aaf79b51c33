#include "keldo/util/app/application_info.h"

#include "keldo/singleton_registry.h"

#include <boost/dll/runtime_symbol_info.hpp>
#include <boost/uuid/name_generator_sha1.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace keldo::util::app
{

namespace
{
// An environment variable that is set and not empty.
const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string first_line_of(const char* file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
    {
        line.pop_back();
    }
    return line;
}

Singleton_slot<Application_info>& application_info_slot()
{
    static Singleton_slot<Application_info> slot;
    return slot;
}
} // namespace

std::filesystem::path organisation_folder()
{
    std::filesystem::path base;
    if (const char* app_data = environment("APPDATA"))
    {
        base = app_data;
    }
    else if (const char* xdg_data = environment("XDG_DATA_HOME"))
    {
        base = xdg_data;
    }
    else if (const char* home = environment("HOME"))
    {
        base = std::filesystem::path(home) / ".local" / "share";
    }
    else
    {
        throw std::invalid_argument("Environment variable APPDATA not set.");
    }
    return base / "Keldo Works";
}

std::string this_machine_identifier()
{
    std::string source = first_line_of("/etc/machine-id");
    if (source.empty())
    {
        source = first_line_of("/var/lib/dbus/machine-id");
    }
    if (source.empty())
    {
        char host[256] = {};
        if (gethostname(host, sizeof(host) - 1) == 0)
        {
            source = host;
        }
    }
    // Hashed so that the machine's own identifier is never written into paths.
    static const boost::uuids::uuid keldo_machines =
        boost::uuids::string_generator()("5b0e4a1c-7f0d-4d8e-9a57-2c6f3e1d9b40");
    return boost::uuids::to_string(boost::uuids::name_generator_sha1(keldo_machines)(source));
}

Application_info::Application_info(const std::filesystem::path& program_location)
    : program_name_(program_location.stem().string()),
      instance_identifier_(boost::uuids::to_string(boost::uuids::random_generator()()))
{
    configuration_file_ = default_configuration_file();
    std::error_code ignored;
    std::filesystem::create_directories(data_directory(), ignored);
    std::filesystem::create_directories(user_data_directory(), ignored);
}

std::shared_ptr<Application_info> Application_info::instance()
{
    return application_info_slot().instance(
        [] { return std::make_unique<Application_info>(boost::dll::program_location().string()); });
}

long Application_info::use_count()
{
    return application_info_slot().use_count();
}

std::filesystem::path Application_info::data_directory() const
{
    return organisation_folder() / program_name_;
}

std::filesystem::path Application_info::user_data_directory() const
{
    return data_directory() / "user_data";
}

std::filesystem::path Application_info::default_configuration_file() const
{
    return organisation_folder() / std::filesystem::path(program_name_).replace_extension(".ini");
}

void Application_info::set_configuration_file(const std::filesystem::path& file)
{
    if (&file != &configuration_file_)
    {
        configuration_file_ = file;
    }
}

} // namespace keldo::util::app

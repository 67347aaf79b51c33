#include "obscape_service.h"

#include "keldo/log/logger.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/json_text.h"

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace keldo::xtn::obscape
{

namespace
{

std::mutex& settings_mutex()
{
    static std::mutex mutex;
    return mutex;
}

Service_settings& settings_slot()
{
    static Service_settings settings;
    return settings;
}

std::optional<std::string> read_file(const std::string& path)
{
    // Only a regular file within the bound is read.
    auto read = util::read_file(path);
    if (read.failure)
        return std::nullopt;
    return std::move(read.bytes);
}

std::string unreadable_ca_text(const std::string& path)
{
    return "Obscape: Could not read the CA certificate file '" + path + "'";
}

} // namespace

const std::string& default_service_host()
{
    static const std::string host = "portal.obscape.com";
    return host;
}

const std::string& service_port()
{
    static const std::string port = "443";
    return port;
}

void set_service_settings(const boost::property_tree::ptree& settings)
{
    Service_settings read;
    if (const auto host = settings.get_optional<std::string>("service-host"))
        read.host = *host;
    if (const auto file = settings.get_optional<std::string>("ca-certificate"))
    {
        read.ca_certificate_file = *file;
        if (!read_file(*file))
            KELDO_LOG(Error, unreadable_ca_text(*file));
    }
    const std::lock_guard<std::mutex> lock(settings_mutex());
    settings_slot() = std::move(read);
}

Service_settings service_settings()
{
    const std::lock_guard<std::mutex> lock(settings_mutex());
    return settings_slot();
}

std::unique_ptr<Http_connection> make_service_connection()
{
    const auto settings = service_settings();
    auto connection_settings = Http_connection::default_settings();
    if (settings.ca_certificate_file)
    {
        const auto pem = read_file(*settings.ca_certificate_file);
        if (!pem || pem->empty())
            throw std::runtime_error(unreadable_ca_text(*settings.ca_certificate_file));
        connection_settings.ca_certificates = *pem;
    }
    return std::make_unique<Http_connection>(settings.host, service_port(), true, connection_settings);
}

std::optional<nlohmann::json> parse_json_body(const std::string& body)
{
    // What reads the document later (its dump, the readers of the station
    // data) recurses once per level: a body nested deeper than any station
    // answers is no document.
    try
    {
        return util::read_json_value(body);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

pb::container::v1::units::Unit::UnitType sensor_unit_type(const std::string& unit)
{
    using Unit = pb::container::v1::units::Unit;
    struct Named
    {
        const char* text;
        Unit::UnitType type;
    };
    static const Named named[] = {{"V", Unit::V},     {"deg C", Unit::Celcius}, {"%", Unit::Percentage},
                                  {"kPa", Unit::kPa}, {"deg", Unit::Degree},    {"-", Unit::Unknown}};
    for (const auto& entry : named)
        if (unit == entry.text)
            return entry.type;
    Unit::UnitType type = Unit::Unknown;
    if (Unit::UnitType_Parse(unit, &type) && static_cast<int>(type) < 100)
        return type;
    KELDO_LOG(Warning, "Obscape sensor: Unknown unit type");
    return Unit::Unknown;
}

} // namespace keldo::xtn::obscape

// Where the camera-station service is and whom its client trusts: the
// extension settings "service-host" and "ca-certificate" (a PEM file), kept
// module-wide; and the readers of the service's JSON answers.
#pragma once

#include "obscape_requests.h"

#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::xtn::obscape
{

// The service's host name when the settings name none.
const std::string& default_service_host();
// "443"
const std::string& service_port();

struct Service_settings
{
    std::string host = default_service_host();
    // Without it the client's default trust.
    std::optional<std::string> ca_certificate_file;
};

// Takes "service-host" and "ca-certificate" from the extension's settings
// (absent keys: the defaults). A CA file that cannot be read is logged at
// Error here, and every connection then fails (see make_service_connection).
void set_service_settings(const boost::property_tree::ptree& settings);
Service_settings service_settings();

// A new TLS connection to the service. A CA file that cannot be read throws
// std::runtime_error naming it: the client never connects unverified.
std::unique_ptr<Http_connection> make_service_connection();

// The whole body as one JSON document (strict); none when it is not one, or
// when it nests deeper than util::json_max_depth.
std::optional<nlohmann::json> parse_json_body(const std::string& body);

// The unit of a unit text of the station data: "V", "deg C", "%", "kPa",
// "deg", "-", or the name of a unit type below 100 as the schema spells it;
// anything else is Unknown after a Warning ("Obscape sensor: Unknown unit type").
pb::container::v1::units::Unit::UnitType sensor_unit_type(const std::string& unit);

} // namespace keldo::xtn::obscape

// The whole static description of an ONVIF server's device, built once from
// its settings and linked cameras: service addresses, device records,
// capabilities, the one network interface (with a MAC address taken from the
// machine), relay outputs, digital inputs and the media and PTZ entities.
#pragma once

#include "keldo/ext/gsoap/onvif/server/linked_camera.h"
#include "keldo/ext/gsoap/onvif/server/onvif_server_configuration.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldo::ext::gsoap::onvif::server
{

struct Onvif_device_settings
{
    std::string host;
    int port = 8080;
    std::string manufacturer = "Keldo Works";
    std::string model = "System V2 ONVIF Server";
    std::string serial_number;
    std::string hardware_id;
    std::string scope_name;
    std::string scope_location;
    std::set<std::string> digital_input_tokens;
    std::set<std::string> relay_output_tokens;
    Linked_cameras cameras;
    // Whether clients must authenticate (WS-Security UsernameToken); the
    // security capabilities report it.
    bool username_token = false;

    std::vector<std::string> scopes() const;
};

// "http://" + host + ":" + port, and the five service addresses of it.
std::string service_base_address(const Onvif_device_settings& settings);
std::string device_service_address(const std::string& base);
std::string events_service_address(const std::string& base);
std::string media_service_address(const std::string& base);
std::string ptz_service_address(const std::string& base);
std::string device_io_service_address(const std::string& base);

// The fallback when no interface has a valid MAC address.
extern const char* const fallback_mac_address;

// (interface name, MAC text) for the host address among the interfaces.
std::pair<std::string, std::string>
find_network_interface_and_mac(const std::string& host,
                               const std::vector<keldo::pb::controlmessages::v1::NetworkInterface>& interfaces);
// The same over the machine's interfaces.
std::pair<std::string, std::string> find_network_interface_and_mac(const std::string& host);

std::shared_ptr<conf::Relay_outputs_and_options> make_relay_outputs_and_options(const Onvif_device_settings& settings);
service::impl::Device_service_configuration
make_device_service_configuration(const Onvif_device_settings& settings,
                                  std::shared_ptr<conf::Relay_outputs_and_options> relay_outputs,
                                  const std::pair<std::string, std::string>& interface_and_mac);
service::impl::Device_io_service_configuration
make_device_io_service_configuration(const Onvif_device_settings& settings,
                                     std::shared_ptr<conf::Relay_outputs_and_options> relay_outputs);

Onvif_server_configuration make_onvif_server_configuration(const Onvif_device_settings& settings);
// With the interface and MAC given instead of looked up.
Onvif_server_configuration make_onvif_server_configuration(const Onvif_device_settings& settings,
                                                           const std::pair<std::string, std::string>& interface_and_mac);

} // namespace keldo::ext::gsoap::onvif::server

// ONVIF device service value types (schema tds): services, service
// capabilities, device information and the relay output state request.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"
#include "keldo/ext/gsoap/onvif/data/tt/device.h"

#include <cstdint>
#include <optional>
#include <string>

class tds__Service;
class tds__NetworkCapabilities;
class tds__SecurityCapabilities;
class tds__SystemCapabilities;
class tds__DeviceServiceCapabilities;
class _tds__GetDeviceInformationResponse;
class _tds__SetRelayOutputState;
class _tmd__SetRelayOutputState;

namespace keldo::ext::gsoap::onvif::data::tds
{

struct Service
{
    Service(std::string name_space, std::string x_addr, tt::Onvif_version version)
        : name_space(std::move(name_space)), x_addr(std::move(x_addr)), version(version)
    {
    }
    tds__Service* to_soap(struct soap* soap) const;

    std::string name_space;
    std::string x_addr;
    tt::Onvif_version version;
};

struct Network_capabilities
{
    tds__NetworkCapabilities* to_soap(struct soap* soap) const;

    std::optional<bool> ip_filter;
    std::optional<bool> zero_configuration;
    std::optional<bool> ip_version6;
    std::optional<bool> dyn_dns;
    std::optional<bool> dot11_configuration;
    std::optional<std::int32_t> dot1x_configurations;
    std::optional<bool> hostname_from_dhcp;
    std::optional<std::int32_t> ntp;
    std::optional<bool> dhcpv6;
};

struct Security_capabilities
{
    tds__SecurityCapabilities* to_soap(struct soap* soap) const;

    std::optional<bool> tls1_0;
    std::optional<bool> tls1_1;
    std::optional<bool> tls1_2;
    std::optional<bool> onboard_key_generation;
    std::optional<bool> access_policy_config;
    std::optional<bool> default_access_policy;
    std::optional<bool> dot1x;
    std::optional<bool> remote_user_handling;
    std::optional<bool> x509_token;
    std::optional<bool> saml_token;
    std::optional<bool> kerberos_token;
    std::optional<bool> username_token;
    std::optional<bool> http_digest;
    std::optional<bool> rel_token;
    std::optional<std::string> supported_eap_methods;
    std::optional<std::int32_t> max_users;
    std::optional<std::int32_t> max_user_name_length;
    std::optional<std::int32_t> max_password_length;
};

struct System_capabilities
{
    tds__SystemCapabilities* to_soap(struct soap* soap) const;

    std::optional<bool> discovery_resolve;
    std::optional<bool> discovery_bye;
    std::optional<bool> remote_discovery;
    std::optional<bool> system_backup;
    std::optional<bool> system_logging;
    std::optional<bool> firmware_upgrade;
    std::optional<bool> http_firmware_upgrade;
    std::optional<bool> http_system_backup;
    std::optional<bool> http_system_logging;
    std::optional<bool> http_support_information;
    std::optional<bool> storage_configuration;
    std::optional<std::int32_t> max_storage_configurations;
    std::optional<std::int32_t> geo_location_entries;
    std::optional<std::string> auto_geo;
    std::optional<std::string> storage_types_supported;
};

struct Device_service_capabilities
{
    tds__DeviceServiceCapabilities* to_soap(struct soap* soap) const;

    Network_capabilities network;
    Security_capabilities security;
    System_capabilities system;
};

struct Get_device_information_response
{
    // Writes the five texts into the operation's response.
    void fill(_tds__GetDeviceInformationResponse& response) const;

    std::string manufacturer;
    std::string model;
    std::string firmware_version;
    std::string serial_number;
    std::string hardware_id;
};

// SetRelayOutputState of the device and of the device IO service.
struct Set_relay_output_state
{
    Set_relay_output_state(std::string relay_output_token, tt::Relay_logical_state logical_state)
        : relay_output_token(std::move(relay_output_token)), logical_state(logical_state)
    {
    }
    explicit Set_relay_output_state(const _tds__SetRelayOutputState& soap);
    explicit Set_relay_output_state(const _tmd__SetRelayOutputState& soap);

    std::string relay_output_token;
    tt::Relay_logical_state logical_state;
};

} // namespace keldo::ext::gsoap::onvif::data::tds

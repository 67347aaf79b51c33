#include "keldo/ext/gsoap/onvif/data/tds/device_service.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tds
{

tds__Service* Service::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tds__Service(soap);
    r->Namespace = name_space;
    r->XAddr = x_addr;
    r->Version = version.to_soap(soap);
    return r;
}

tds__NetworkCapabilities* Network_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tds__NetworkCapabilities(soap);
    r->IPFilter = optional_to_soap(soap, ip_filter);
    r->ZeroConfiguration = optional_to_soap(soap, zero_configuration);
    r->IPVersion6 = optional_to_soap(soap, ip_version6);
    r->DynDNS = optional_to_soap(soap, dyn_dns);
    r->Dot11Configuration = optional_to_soap(soap, dot11_configuration);
    r->Dot1XConfigurations = optional_to_soap(soap, dot1x_configurations);
    r->HostnameFromDHCP = optional_to_soap(soap, hostname_from_dhcp);
    r->NTP = optional_to_soap(soap, ntp);
    r->DHCPv6 = optional_to_soap(soap, dhcpv6);
    return r;
}

tds__SecurityCapabilities* Security_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tds__SecurityCapabilities(soap);
    r->TLS1_x002e0 = optional_to_soap(soap, tls1_0);
    r->TLS1_x002e1 = optional_to_soap(soap, tls1_1);
    r->TLS1_x002e2 = optional_to_soap(soap, tls1_2);
    r->OnboardKeyGeneration = optional_to_soap(soap, onboard_key_generation);
    r->AccessPolicyConfig = optional_to_soap(soap, access_policy_config);
    r->DefaultAccessPolicy = optional_to_soap(soap, default_access_policy);
    r->Dot1X = optional_to_soap(soap, dot1x);
    r->RemoteUserHandling = optional_to_soap(soap, remote_user_handling);
    r->X_x002e509Token = optional_to_soap(soap, x509_token);
    r->SAMLToken = optional_to_soap(soap, saml_token);
    r->KerberosToken = optional_to_soap(soap, kerberos_token);
    r->UsernameToken = optional_to_soap(soap, username_token);
    r->HttpDigest = optional_to_soap(soap, http_digest);
    r->RELToken = optional_to_soap(soap, rel_token);
    r->SupportedEAPMethods = optional_to_soap(soap, supported_eap_methods);
    r->MaxUsers = optional_to_soap(soap, max_users);
    r->MaxUserNameLength = optional_to_soap(soap, max_user_name_length);
    r->MaxPasswordLength = optional_to_soap(soap, max_password_length);
    return r;
}

tds__SystemCapabilities* System_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tds__SystemCapabilities(soap);
    r->DiscoveryResolve = optional_to_soap(soap, discovery_resolve);
    r->DiscoveryBye = optional_to_soap(soap, discovery_bye);
    r->RemoteDiscovery = optional_to_soap(soap, remote_discovery);
    r->SystemBackup = optional_to_soap(soap, system_backup);
    r->SystemLogging = optional_to_soap(soap, system_logging);
    r->FirmwareUpgrade = optional_to_soap(soap, firmware_upgrade);
    r->HttpFirmwareUpgrade = optional_to_soap(soap, http_firmware_upgrade);
    r->HttpSystemBackup = optional_to_soap(soap, http_system_backup);
    r->HttpSystemLogging = optional_to_soap(soap, http_system_logging);
    r->HttpSupportInformation = optional_to_soap(soap, http_support_information);
    r->StorageConfiguration = optional_to_soap(soap, storage_configuration);
    r->MaxStorageConfigurations = optional_to_soap(soap, max_storage_configurations);
    r->GeoLocationEntries = optional_to_soap(soap, geo_location_entries);
    r->AutoGeo = optional_to_soap(soap, auto_geo);
    r->StorageTypesSupported = optional_to_soap(soap, storage_types_supported);
    return r;
}

tds__DeviceServiceCapabilities* Device_service_capabilities::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tds__DeviceServiceCapabilities(soap);
    r->Network = network.to_soap(soap);
    r->Security = security.to_soap(soap);
    r->System = system.to_soap(soap);
    return r;
}

void Get_device_information_response::fill(_tds__GetDeviceInformationResponse& response) const
{
    response.Manufacturer = manufacturer;
    response.Model = model;
    response.FirmwareVersion = firmware_version;
    response.SerialNumber = serial_number;
    response.HardwareId = hardware_id;
}

Set_relay_output_state::Set_relay_output_state(const _tds__SetRelayOutputState& soap)
    : relay_output_token(soap.RelayOutputToken),
      logical_state(map_enum<tt::Relay_logical_state>(soap.LogicalState))
{
}

Set_relay_output_state::Set_relay_output_state(const _tmd__SetRelayOutputState& soap)
    : relay_output_token(soap.RelayOutputToken),
      logical_state(map_enum<tt::Relay_logical_state>(soap.LogicalState))
{
}

} // namespace keldo::ext::gsoap::onvif::data::tds

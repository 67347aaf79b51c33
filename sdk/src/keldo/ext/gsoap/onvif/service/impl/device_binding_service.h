// The ONVIF device management service: services, device information, scopes,
// capabilities, hostname, network interfaces and the relay outputs shared
// with the device IO service, whose state changes go to the server's bus.
#pragma once

#include "keldo/ext/gsoap/onvif/conf/message.h"
#include "keldo/ext/gsoap/onvif/conf/relay_outputs_and_options.h"
#include "keldo/ext/gsoap/onvif/data/tds/device_service.h"
#include "keldo/ext/gsoap/onvif/data/tt/capabilities.h"
#include "keldo/ext/gsoap/onvif/data/tt/device.h"

#include "soapDeviceBindingService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::gsoap::onvif::service::impl
{

// What the device service answers with. Copying it copies the containers but shares the objects
// behind the pointers, and the service relies on this to keep hostname and relay changes common to
// its copies. An unset member is allowed, with the effect given at each.
struct Device_service_configuration
{
    // When empty, GetServices answers with the no-method code.
    std::vector<data::tds::Service> services;
    // When null, GetServiceCapabilities answers with the no-method code.
    std::shared_ptr<data::tds::Device_service_capabilities> device_service_capabilities;
    // When null, GetDeviceInformation reports that it is not implemented.
    std::shared_ptr<data::tds::Get_device_information_response> device_information;
    // When empty, GetScopes answers with a fault.
    std::vector<data::tt::Scope> scopes;
    // When null, GetCapabilities reports that it is not implemented.
    std::shared_ptr<data::tt::Capabilities> capabilities;
    // When null, both GetHostname and SetHostname report that they are not implemented.
    // SetHostname writes to this object.
    std::shared_ptr<data::tt::Hostname_information> hostname_information;
    // Null entries are left out of the response. The keys set the order of the answer but are not
    // themselves sent.
    std::map<std::string, std::shared_ptr<data::tt::Network_interface>> network_interfaces;
    // Null is replaced by an empty object in the constructor. SetRelayOutputSettings writes to the
    // relays in it.
    std::shared_ptr<conf::Relay_outputs_and_options> relay_outputs_and_options;
};

// The ONVIF scope texts of a device: type, manufacturer, profile, hardware,
// name and location ("type/ptz" only with PTZ); blanks become "%20".
std::vector<std::string> make_onvif_scopes(bool has_ptz, const std::string& manufacturer,
                                           const std::string& name, const std::string& location);

// Implements the generated gSOAP service class. Each operation returns 0 for success or a gSOAP
// error code, and fills a response whose objects are allocated in the service's soap context, so
// the response must be sent before that context is cleaned up.
class Device_binding_service : public DeviceBindingService
{
  public:
    // An empty bus throws keldo::Invalid_pointer.
    Device_binding_service(struct soap* soap, Device_service_configuration configuration,
                           std::shared_ptr<conf::Message_bus> bus);

    // Returns a new object that the caller must delete. It shares the bus and the records behind
    // pointers, but has its own node id.
    DeviceBindingService* copy() final override;

    int GetServices(_tds__GetServices* tds__GetServices,
                    _tds__GetServicesResponse& tds__GetServicesResponse) final override;
    int GetServiceCapabilities(_tds__GetServiceCapabilities* tds__GetServiceCapabilities,
                               _tds__GetServiceCapabilitiesResponse& tds__GetServiceCapabilitiesResponse) final override;
    int GetDeviceInformation(_tds__GetDeviceInformation* tds__GetDeviceInformation,
                             _tds__GetDeviceInformationResponse& tds__GetDeviceInformationResponse) final override;
    // Accepts any request and changes nothing.
    int SetSystemDateAndTime(_tds__SetSystemDateAndTime* tds__SetSystemDateAndTime,
                             _tds__SetSystemDateAndTimeResponse& tds__SetSystemDateAndTimeResponse) final override;
    int GetSystemDateAndTime(_tds__GetSystemDateAndTime* tds__GetSystemDateAndTime,
                             _tds__GetSystemDateAndTimeResponse& tds__GetSystemDateAndTimeResponse) final override;
    int GetScopes(_tds__GetScopes* tds__GetScopes, _tds__GetScopesResponse& tds__GetScopesResponse) final override;
    int GetCapabilities(_tds__GetCapabilities* tds__GetCapabilities,
                        _tds__GetCapabilitiesResponse& tds__GetCapabilitiesResponse) final override;
    int GetHostname(_tds__GetHostname* tds__GetHostname,
                    _tds__GetHostnameResponse& tds__GetHostnameResponse) final override;
    // Changes the stored record only, which later GetHostname calls report.
    int SetHostname(_tds__SetHostname* tds__SetHostname,
                    _tds__SetHostnameResponse& tds__SetHostnameResponse) final override;
    int GetNetworkInterfaces(_tds__GetNetworkInterfaces* tds__GetNetworkInterfaces,
                             _tds__GetNetworkInterfacesResponse& tds__GetNetworkInterfacesResponse) final override;
    int GetRelayOutputs(_tds__GetRelayOutputs* tds__GetRelayOutputs,
                        _tds__GetRelayOutputsResponse& tds__GetRelayOutputsResponse) final override;
    // Takes effect in the stored relay at once and sends nothing to the bus.
    int SetRelayOutputSettings(_tds__SetRelayOutputSettings* tds__SetRelayOutputSettings,
                               _tds__SetRelayOutputSettingsResponse& tds__SetRelayOutputSettingsResponse) final override;
    // Sends the request to the bus and leaves the stored relay as it is. An unknown token gives a
    // fault and no message.
    int SetRelayOutputState(_tds__SetRelayOutputState* tds__SetRelayOutputState,
                            _tds__SetRelayOutputStateResponse& tds__SetRelayOutputStateResponse) final override;

    // From here on the operations are not implemented: each ignores its request, leaves the
    // response untouched and returns the code of a "not implemented" report. They are overridden
    // so that the report names the operation.
    int SetSystemFactoryDefault(_tds__SetSystemFactoryDefault*, _tds__SetSystemFactoryDefaultResponse&) final override;
    int SystemReboot(_tds__SystemReboot*, _tds__SystemRebootResponse&) final override;
    int SetScopes(_tds__SetScopes*, _tds__SetScopesResponse&) final override;
    int AddScopes(_tds__AddScopes*, _tds__AddScopesResponse&) final override;
    int RemoveScopes(_tds__RemoveScopes*, _tds__RemoveScopesResponse&) final override;
    int GetDiscoveryMode(_tds__GetDiscoveryMode*, _tds__GetDiscoveryModeResponse&) final override;
    int SetDiscoveryMode(_tds__SetDiscoveryMode*, _tds__SetDiscoveryModeResponse&) final override;
    int GetUsers(_tds__GetUsers*, _tds__GetUsersResponse&) final override;
    int CreateUsers(_tds__CreateUsers*, _tds__CreateUsersResponse&) final override;
    int DeleteUsers(_tds__DeleteUsers*, _tds__DeleteUsersResponse&) final override;
    int SetUser(_tds__SetUser*, _tds__SetUserResponse&) final override;
    int GetWsdlUrl(_tds__GetWsdlUrl*, _tds__GetWsdlUrlResponse&) final override;
    int GetDNS(_tds__GetDNS*, _tds__GetDNSResponse&) final override;
    int SetDNS(_tds__SetDNS*, _tds__SetDNSResponse&) final override;
    int SetNetworkInterfaces(_tds__SetNetworkInterfaces*, _tds__SetNetworkInterfacesResponse&) final override;
    int GetNetworkProtocols(_tds__GetNetworkProtocols*, _tds__GetNetworkProtocolsResponse&) final override;
    int SetNetworkProtocols(_tds__SetNetworkProtocols*, _tds__SetNetworkProtocolsResponse&) final override;
    int GetNetworkDefaultGateway(_tds__GetNetworkDefaultGateway*, _tds__GetNetworkDefaultGatewayResponse&) final override;
    int SetNetworkDefaultGateway(_tds__SetNetworkDefaultGateway*, _tds__SetNetworkDefaultGatewayResponse&) final override;

    // The reference is valid as long as the service lives. It is const only at the top level: the
    // records behind the shared pointers can still change, through this service or a copy.
    const Device_service_configuration& configuration() const { return configuration_; }

  private:
    // Its relay_outputs_and_options is never null once the constructor has finished.
    Device_service_configuration configuration_;
    // Never null, since the constructor throws for an empty bus. It must stay declared before
    // node_id_, whose initialiser calls it.
    std::shared_ptr<conf::Message_bus> bus_;
    // Passed with each message sent to the bus, as the sender's id. It differs between a service
    // and its copies, as each constructor call draws the next one.
    std::uint32_t node_id_;
};

} // namespace keldo::ext::gsoap::onvif::service::impl

// soapcpp2 interface: the ONVIF device service (prefix tds), its value types
// and the operations that the server offers or reports and the clients call.

//gsoap tds schema namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds schema elementForm: qualified
//gsoap tds schema attributeForm: unqualified

//gsoap tds service name: DeviceBinding
//gsoap tds service type: Device
//gsoap tds service namespace: http://www.onvif.org/ver10/device/wsdl
//gsoap tds service transport: http://schemas.xmlsoap.org/soap/http
//gsoap tds service style: document
//gsoap tds service encoding: literal

#import "onvif_schema.h"

class tds__Service
{
    std::string Namespace 1;
    std::string XAddr 1;
    tt__OnvifVersion *Version 1;
};

class tds__NetworkCapabilities
{
    @bool *IPFilter 0;
    @bool *ZeroConfiguration 0;
    @bool *IPVersion6 0;
    @bool *DynDNS 0;
    @bool *Dot11Configuration 0;
    @int *Dot1XConfigurations 0;
    @bool *HostnameFromDHCP 0;
    @int *NTP 0;
    @bool *DHCPv6 0;
};

class tds__SecurityCapabilities
{
    @bool *TLS1_x002e0 0;
    @bool *TLS1_x002e1 0;
    @bool *TLS1_x002e2 0;
    @bool *OnboardKeyGeneration 0;
    @bool *AccessPolicyConfig 0;
    @bool *DefaultAccessPolicy 0;
    @bool *Dot1X 0;
    @bool *RemoteUserHandling 0;
    @bool *X_x002e509Token 0;
    @bool *SAMLToken 0;
    @bool *KerberosToken 0;
    @bool *UsernameToken 0;
    @bool *HttpDigest 0;
    @bool *RELToken 0;
    @std::string *SupportedEAPMethods 0;
    @int *MaxUsers 0;
    @int *MaxUserNameLength 0;
    @int *MaxPasswordLength 0;
};

class tds__SystemCapabilities
{
    @bool *DiscoveryResolve 0;
    @bool *DiscoveryBye 0;
    @bool *RemoteDiscovery 0;
    @bool *SystemBackup 0;
    @bool *SystemLogging 0;
    @bool *FirmwareUpgrade 0;
    @bool *HttpFirmwareUpgrade 0;
    @bool *HttpSystemBackup 0;
    @bool *HttpSystemLogging 0;
    @bool *HttpSupportInformation 0;
    @bool *StorageConfiguration 0;
    @int *MaxStorageConfigurations 0;
    @int *GeoLocationEntries 0;
    @std::string *AutoGeo 0;
    @std::string *StorageTypesSupported 0;
};

class tds__DeviceServiceCapabilities
{
    tds__NetworkCapabilities *Network 1;
    tds__SecurityCapabilities *Security 1;
    tds__SystemCapabilities *System 1;
};

class _tds__GetServices
{
    bool IncludeCapability 1;
};

class _tds__GetServicesResponse
{
    std::vector<tds__Service *> Service 0;
};

class _tds__GetServiceCapabilities
{
};

class _tds__GetServiceCapabilitiesResponse
{
    tds__DeviceServiceCapabilities *Capabilities 1;
};

class _tds__GetDeviceInformation
{
};

class _tds__GetDeviceInformationResponse
{
    std::string Manufacturer 1;
    std::string Model 1;
    std::string FirmwareVersion 1;
    std::string SerialNumber 1;
    std::string HardwareId 1;
};

class _tds__SetSystemDateAndTime
{
    enum tt__SetDateTimeType DateTimeType 1;
    bool DaylightSavings 1;
    tt__TimeZone *TimeZone 0;
    tt__DateTime *UTCDateTime 0;
};

class _tds__SetSystemDateAndTimeResponse
{
};

class _tds__GetSystemDateAndTime
{
};

class _tds__GetSystemDateAndTimeResponse
{
    tt__SystemDateTime *SystemDateAndTime 1;
};

class _tds__GetScopes
{
};

class _tds__GetScopesResponse
{
    std::vector<tt__Scope *> Scopes 0;
};

class _tds__GetCapabilities
{
    std::vector<enum tt__CapabilityCategory> Category 0;
};

class _tds__GetCapabilitiesResponse
{
    tt__Capabilities *Capabilities 0;
};

class _tds__GetHostname
{
};

class _tds__GetHostnameResponse
{
    tt__HostnameInformation *HostnameInformation 0;
};

class _tds__SetHostname
{
    std::string Name 1;
};

class _tds__SetHostnameResponse
{
};

class _tds__GetNetworkInterfaces
{
};

class _tds__GetNetworkInterfacesResponse
{
    std::vector<tt__NetworkInterface *> NetworkInterfaces 0;
};

class _tds__GetRelayOutputs
{
};

class _tds__GetRelayOutputsResponse
{
    std::vector<tt__RelayOutput *> RelayOutputs 0;
};

class _tds__SetRelayOutputSettings
{
    std::string RelayOutputToken 1;
    tt__RelayOutputSettings *Properties 0;
};

class _tds__SetRelayOutputSettingsResponse
{
};

class _tds__SetRelayOutputState
{
    std::string RelayOutputToken 1;
    enum tt__RelayLogicalState LogicalState 1;
};

class _tds__SetRelayOutputStateResponse
{
};

// Operations that the server reports as not offered.
class _tds__SetSystemFactoryDefault
{
};

class _tds__SetSystemFactoryDefaultResponse
{
};

class _tds__SystemReboot
{
};

class _tds__SystemRebootResponse
{
};

class _tds__SetScopes
{
};

class _tds__SetScopesResponse
{
};

class _tds__AddScopes
{
};

class _tds__AddScopesResponse
{
};

class _tds__RemoveScopes
{
};

class _tds__RemoveScopesResponse
{
};

class _tds__GetDiscoveryMode
{
};

class _tds__GetDiscoveryModeResponse
{
};

class _tds__SetDiscoveryMode
{
};

class _tds__SetDiscoveryModeResponse
{
};

class _tds__GetUsers
{
};

class _tds__GetUsersResponse
{
};

class _tds__CreateUsers
{
};

class _tds__CreateUsersResponse
{
};

class _tds__DeleteUsers
{
};

class _tds__DeleteUsersResponse
{
};

class _tds__SetUser
{
};

class _tds__SetUserResponse
{
};

class _tds__GetWsdlUrl
{
};

class _tds__GetWsdlUrlResponse
{
};

class _tds__GetDNS
{
};

class _tds__GetDNSResponse
{
};

class _tds__SetDNS
{
};

class _tds__SetDNSResponse
{
};

class _tds__SetNetworkInterfaces
{
};

class _tds__SetNetworkInterfacesResponse
{
};

class _tds__GetNetworkProtocols
{
};

class _tds__GetNetworkProtocolsResponse
{
};

class _tds__SetNetworkProtocols
{
};

class _tds__SetNetworkProtocolsResponse
{
};

class _tds__GetNetworkDefaultGateway
{
};

class _tds__GetNetworkDefaultGatewayResponse
{
};

class _tds__SetNetworkDefaultGateway
{
};

class _tds__SetNetworkDefaultGatewayResponse
{
};

// Operations, in the order of the device service.
int __tds__GetServices(_tds__GetServices *tds__GetServices, _tds__GetServicesResponse &tds__GetServicesResponse);
int __tds__GetServiceCapabilities(_tds__GetServiceCapabilities *tds__GetServiceCapabilities, _tds__GetServiceCapabilitiesResponse &tds__GetServiceCapabilitiesResponse);
int __tds__GetDeviceInformation(_tds__GetDeviceInformation *tds__GetDeviceInformation, _tds__GetDeviceInformationResponse &tds__GetDeviceInformationResponse);
int __tds__SetSystemDateAndTime(_tds__SetSystemDateAndTime *tds__SetSystemDateAndTime, _tds__SetSystemDateAndTimeResponse &tds__SetSystemDateAndTimeResponse);
int __tds__GetSystemDateAndTime(_tds__GetSystemDateAndTime *tds__GetSystemDateAndTime, _tds__GetSystemDateAndTimeResponse &tds__GetSystemDateAndTimeResponse);
int __tds__GetScopes(_tds__GetScopes *tds__GetScopes, _tds__GetScopesResponse &tds__GetScopesResponse);
int __tds__GetCapabilities(_tds__GetCapabilities *tds__GetCapabilities, _tds__GetCapabilitiesResponse &tds__GetCapabilitiesResponse);
int __tds__GetHostname(_tds__GetHostname *tds__GetHostname, _tds__GetHostnameResponse &tds__GetHostnameResponse);
int __tds__SetHostname(_tds__SetHostname *tds__SetHostname, _tds__SetHostnameResponse &tds__SetHostnameResponse);
int __tds__GetNetworkInterfaces(_tds__GetNetworkInterfaces *tds__GetNetworkInterfaces, _tds__GetNetworkInterfacesResponse &tds__GetNetworkInterfacesResponse);
int __tds__GetRelayOutputs(_tds__GetRelayOutputs *tds__GetRelayOutputs, _tds__GetRelayOutputsResponse &tds__GetRelayOutputsResponse);
int __tds__SetRelayOutputSettings(_tds__SetRelayOutputSettings *tds__SetRelayOutputSettings, _tds__SetRelayOutputSettingsResponse &tds__SetRelayOutputSettingsResponse);
int __tds__SetRelayOutputState(_tds__SetRelayOutputState *tds__SetRelayOutputState, _tds__SetRelayOutputStateResponse &tds__SetRelayOutputStateResponse);
int __tds__SetSystemFactoryDefault(_tds__SetSystemFactoryDefault *tds__SetSystemFactoryDefault, _tds__SetSystemFactoryDefaultResponse &tds__SetSystemFactoryDefaultResponse);
int __tds__SystemReboot(_tds__SystemReboot *tds__SystemReboot, _tds__SystemRebootResponse &tds__SystemRebootResponse);
int __tds__SetScopes(_tds__SetScopes *tds__SetScopes, _tds__SetScopesResponse &tds__SetScopesResponse);
int __tds__AddScopes(_tds__AddScopes *tds__AddScopes, _tds__AddScopesResponse &tds__AddScopesResponse);
int __tds__RemoveScopes(_tds__RemoveScopes *tds__RemoveScopes, _tds__RemoveScopesResponse &tds__RemoveScopesResponse);
int __tds__GetDiscoveryMode(_tds__GetDiscoveryMode *tds__GetDiscoveryMode, _tds__GetDiscoveryModeResponse &tds__GetDiscoveryModeResponse);
int __tds__SetDiscoveryMode(_tds__SetDiscoveryMode *tds__SetDiscoveryMode, _tds__SetDiscoveryModeResponse &tds__SetDiscoveryModeResponse);
int __tds__GetUsers(_tds__GetUsers *tds__GetUsers, _tds__GetUsersResponse &tds__GetUsersResponse);
int __tds__CreateUsers(_tds__CreateUsers *tds__CreateUsers, _tds__CreateUsersResponse &tds__CreateUsersResponse);
int __tds__DeleteUsers(_tds__DeleteUsers *tds__DeleteUsers, _tds__DeleteUsersResponse &tds__DeleteUsersResponse);
int __tds__SetUser(_tds__SetUser *tds__SetUser, _tds__SetUserResponse &tds__SetUserResponse);
int __tds__GetWsdlUrl(_tds__GetWsdlUrl *tds__GetWsdlUrl, _tds__GetWsdlUrlResponse &tds__GetWsdlUrlResponse);
int __tds__GetDNS(_tds__GetDNS *tds__GetDNS, _tds__GetDNSResponse &tds__GetDNSResponse);
int __tds__SetDNS(_tds__SetDNS *tds__SetDNS, _tds__SetDNSResponse &tds__SetDNSResponse);
int __tds__SetNetworkInterfaces(_tds__SetNetworkInterfaces *tds__SetNetworkInterfaces, _tds__SetNetworkInterfacesResponse &tds__SetNetworkInterfacesResponse);
int __tds__GetNetworkProtocols(_tds__GetNetworkProtocols *tds__GetNetworkProtocols, _tds__GetNetworkProtocolsResponse &tds__GetNetworkProtocolsResponse);
int __tds__SetNetworkProtocols(_tds__SetNetworkProtocols *tds__SetNetworkProtocols, _tds__SetNetworkProtocolsResponse &tds__SetNetworkProtocolsResponse);
int __tds__GetNetworkDefaultGateway(_tds__GetNetworkDefaultGateway *tds__GetNetworkDefaultGateway, _tds__GetNetworkDefaultGatewayResponse &tds__GetNetworkDefaultGatewayResponse);
int __tds__SetNetworkDefaultGateway(_tds__SetNetworkDefaultGateway *tds__SetNetworkDefaultGateway, _tds__SetNetworkDefaultGatewayResponse &tds__SetNetworkDefaultGatewayResponse);

#include "keldo/ext/gsoap/onvif/data/tt/device.h"

#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

tt__OnvifVersion* Onvif_version::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__OnvifVersion(soap);
    r->Major = major;
    r->Minor = minor;
    return r;
}

tt__Scope* Scope::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Scope(soap);
    r->ScopeDef = map_enum<tt__ScopeDefinition>(scope_def);
    r->ScopeItem = scope_item;
    return r;
}

void Hostname_information::assign(bool from_dhcp_, std::optional<std::string> name_)
{
    from_dhcp = from_dhcp_;
    name = std::move(name_);
}

tt__HostnameInformation* Hostname_information::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__HostnameInformation(soap);
    r->FromDHCP = from_dhcp;
    r->Name = optional_to_soap(soap, name);
    return r;
}

tt__PrefixedIPv4Address* Prefixed_ipv4_address::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PrefixedIPv4Address(soap);
    r->Address = address;
    r->PrefixLength = prefix_length;
    return r;
}

tt__IPv4Configuration* Ipv4_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__IPv4Configuration(soap);
    list_to_soap(soap, manual, r->Manual);
    r->LinkLocal = shared_to_soap(soap, link_local);
    r->FromDHCP = shared_to_soap(soap, from_dhcp);
    r->DHCP = dhcp;
    return r;
}

tt__IPv4NetworkInterface* Ipv4_network_interface::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__IPv4NetworkInterface(soap);
    r->Enabled = enabled;
    r->Config = config.to_soap(soap);
    return r;
}

tt__NetworkInterfaceConnectionSetting* Network_interface_connection_setting::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__NetworkInterfaceConnectionSetting(soap);
    r->AutoNegotiation = auto_negotiation;
    r->Speed = speed;
    r->Duplex = map_enum<tt__Duplex>(duplex);
    return r;
}

tt__NetworkInterfaceLink* Network_interface_link::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__NetworkInterfaceLink(soap);
    r->AdminSettings = admin_settings.to_soap(soap);
    r->OperSettings = oper_settings.to_soap(soap);
    r->InterfaceType = interface_type;
    return r;
}

tt__NetworkInterfaceInfo* Network_interface_info::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__NetworkInterfaceInfo(soap);
    r->Name = optional_to_soap(soap, name);
    r->HwAddress = hw_address;
    r->MTU = optional_to_soap(soap, mtu);
    return r;
}

tt__NetworkInterface* Network_interface::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__NetworkInterface(soap);
    r->token = token;
    r->Enabled = enabled;
    r->Info = shared_to_soap(soap, info);
    r->Link = shared_to_soap(soap, link);
    r->IPv4 = shared_to_soap(soap, ipv4);
    return r;
}

Relay_output_settings::Relay_output_settings(const tt__RelayOutputSettings& soap)
    : mode(map_enum<Relay_mode>(soap.Mode)), delay_time(from_soap_duration(soap.DelayTime)),
      idle_state(map_enum<Relay_idle_state>(soap.IdleState))
{
}

tt__RelayOutputSettings* Relay_output_settings::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__RelayOutputSettings(soap);
    r->Mode = map_enum<tt__RelayMode>(mode);
    r->DelayTime = to_soap_duration(delay_time);
    r->IdleState = map_enum<tt__RelayIdleState>(idle_state);
    return r;
}

tt__RelayOutput* Relay_output::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__RelayOutput(soap);
    r->token = token;
    r->Properties = properties.to_soap(soap);
    return r;
}

Digital_input::Digital_input(const tt__DigitalInput& soap) : Device_entity(soap.token)
{
    if (soap.IdleState)
        idle_state = map_enum<Digital_idle_state>(*soap.IdleState);
}

tt__DigitalInput* Digital_input::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__DigitalInput(soap);
    r->token = token;
    if (idle_state)
        r->IdleState = soap_value(soap, map_enum<tt__DigitalIdleState>(*idle_state));
    return r;
}

} // namespace keldo::ext::gsoap::onvif::data::tt

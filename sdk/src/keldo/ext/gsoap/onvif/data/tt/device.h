// ONVIF device, network and I/O value types (schema tt): version, scopes,
// host name, network interfaces, relay outputs and digital inputs.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"
#include "keldo/ext/gsoap/onvif/data/tt/entity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tt__OnvifVersion;
class tt__Scope;
class tt__HostnameInformation;
class tt__PrefixedIPv4Address;
class tt__IPv4Configuration;
class tt__IPv4NetworkInterface;
class tt__NetworkInterfaceConnectionSetting;
class tt__NetworkInterfaceLink;
class tt__NetworkInterfaceInfo;
class tt__NetworkInterface;
class tt__RelayOutputSettings;
class tt__RelayOutput;
class tt__DigitalInput;

namespace keldo::ext::gsoap::onvif::data::tt
{

struct Onvif_version
{
    Onvif_version(std::int32_t major, std::int32_t minor) : major(major), minor(minor) {}
    tt__OnvifVersion* to_soap(struct soap* soap) const;

    std::int32_t major;
    std::int32_t minor;
};

struct Scope
{
    Scope(Scope_definition scope_def, std::string scope_item)
        : scope_def(scope_def), scope_item(std::move(scope_item))
    {
    }
    tt__Scope* to_soap(struct soap* soap) const;

    Scope_definition scope_def;
    std::string scope_item;
};

struct Hostname_information
{
    Hostname_information(bool from_dhcp, std::optional<std::string> name)
        : from_dhcp(from_dhcp), name(std::move(name))
    {
    }
    // Replaces both fields (an absent name clears the stored one).
    void assign(bool from_dhcp, std::optional<std::string> name);
    tt__HostnameInformation* to_soap(struct soap* soap) const;

    bool from_dhcp;
    std::optional<std::string> name;
};

struct Prefixed_ipv4_address
{
    Prefixed_ipv4_address(std::string address, std::int32_t prefix_length)
        : address(std::move(address)), prefix_length(prefix_length)
    {
    }
    tt__PrefixedIPv4Address* to_soap(struct soap* soap) const;

    std::string address;
    std::int32_t prefix_length;
};

struct Ipv4_configuration
{
    Ipv4_configuration(std::vector<Prefixed_ipv4_address> manual,
                       std::shared_ptr<Prefixed_ipv4_address> link_local,
                       std::shared_ptr<Prefixed_ipv4_address> from_dhcp, bool dhcp)
        : manual(std::move(manual)), link_local(std::move(link_local)), from_dhcp(std::move(from_dhcp)),
          dhcp(dhcp)
    {
    }
    tt__IPv4Configuration* to_soap(struct soap* soap) const;

    std::vector<Prefixed_ipv4_address> manual;
    std::shared_ptr<Prefixed_ipv4_address> link_local;
    std::shared_ptr<Prefixed_ipv4_address> from_dhcp;
    bool dhcp;
};

struct Ipv4_network_interface
{
    Ipv4_network_interface(bool enabled, Ipv4_configuration config)
        : enabled(enabled), config(std::move(config))
    {
    }
    tt__IPv4NetworkInterface* to_soap(struct soap* soap) const;

    bool enabled;
    Ipv4_configuration config;
};

struct Network_interface_connection_setting
{
    Network_interface_connection_setting(bool auto_negotiation, std::int32_t speed, Duplex duplex)
        : auto_negotiation(auto_negotiation), speed(speed), duplex(duplex)
    {
    }
    tt__NetworkInterfaceConnectionSetting* to_soap(struct soap* soap) const;

    bool auto_negotiation;
    std::int32_t speed;
    Duplex duplex;
};

struct Network_interface_link
{
    Network_interface_link(Network_interface_connection_setting admin_settings,
                           Network_interface_connection_setting oper_settings, std::int32_t interface_type)
        : admin_settings(admin_settings), oper_settings(oper_settings), interface_type(interface_type)
    {
    }
    tt__NetworkInterfaceLink* to_soap(struct soap* soap) const;

    Network_interface_connection_setting admin_settings;
    Network_interface_connection_setting oper_settings;
    std::int32_t interface_type;
};

struct Network_interface_info
{
    Network_interface_info(std::optional<std::string> name, std::string hw_address,
                           std::optional<std::int32_t> mtu)
        : name(std::move(name)), hw_address(std::move(hw_address)), mtu(mtu)
    {
    }
    tt__NetworkInterfaceInfo* to_soap(struct soap* soap) const;

    std::optional<std::string> name;
    std::string hw_address;
    std::optional<std::int32_t> mtu;
};

struct Network_interface : Device_entity
{
    Network_interface(std::string token, bool enabled, std::shared_ptr<Network_interface_info> info,
                      std::shared_ptr<Network_interface_link> link,
                      std::shared_ptr<Ipv4_network_interface> ipv4)
        : Device_entity(std::move(token)), enabled(enabled), info(std::move(info)), link(std::move(link)),
          ipv4(std::move(ipv4))
    {
    }
    tt__NetworkInterface* to_soap(struct soap* soap) const;

    bool enabled;
    std::shared_ptr<Network_interface_info> info;
    std::shared_ptr<Network_interface_link> link;
    std::shared_ptr<Ipv4_network_interface> ipv4;
};

struct Relay_output_settings
{
    Relay_output_settings(Relay_mode mode, std::int64_t delay_time, Relay_idle_state idle_state)
        : mode(mode), delay_time(delay_time), idle_state(idle_state)
    {
    }
    explicit Relay_output_settings(const tt__RelayOutputSettings& soap);
    tt__RelayOutputSettings* to_soap(struct soap* soap) const;

    Relay_mode mode;
    std::int64_t delay_time;
    Relay_idle_state idle_state;
};

struct Relay_output : Device_entity
{
    Relay_output(std::string token, Relay_output_settings properties)
        : Device_entity(std::move(token)), properties(properties)
    {
    }
    tt__RelayOutput* to_soap(struct soap* soap) const;

    Relay_output_settings properties;
};

struct Digital_input : Device_entity
{
    Digital_input(std::string token, std::optional<Digital_idle_state> idle_state)
        : Device_entity(std::move(token)), idle_state(idle_state)
    {
    }
    explicit Digital_input(const tt__DigitalInput& soap);
    tt__DigitalInput* to_soap(struct soap* soap) const;

    std::optional<Digital_idle_state> idle_state;
};

} // namespace keldo::ext::gsoap::onvif::data::tt

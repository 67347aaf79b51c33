#include "keldo/cmp/prop/url_property_group.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/log/logger.h"

#include <set>

namespace keldo::cmp::prop
{

namespace
{

const char* const host_description = "Input for the hostname or IP address to connect to.";

// The last IPv4 address of the interface of that name, or the empty text.
std::string interface_address(const std::vector<Url_property_group::Network_interface>& interfaces,
                              const std::string& name)
{
    std::string address;
    for (const auto& interface : interfaces)
        if (interface.display_name() == name)
            for (const auto& entry : interface.addresses())
                if (entry.has_ip4() && !entry.ip4().empty())
                    address = entry.ip4();
    return address;
}

void create_network_interface_property(Property_owner& owner,
                                       const std::vector<Url_property_group::Network_interface>& interfaces)
{
    Text_property_definition_record::Choices choices{{"select", "select", "select"}};
    // One choice per interface (its value is the interface's name), shown with
    // the address that a selection takes: the interface's last IPv4 address.
    std::set<std::string> named;
    for (const auto& interface : interfaces)
    {
        const std::string& name = interface.display_name();
        const std::string address = interface_address(interfaces, name);
        if (name.empty() || address.empty() || !named.insert(name).second)
            continue;
        choices.push_back({name, Message_text(name, false), format("%s/%s", name, address)});
    }
    Text_property_definition_record record(
        "network_interface", "Network Interface",
        "Network Interface, if `selected` then the host/ip will be obtained from this interface.",
        std::nullopt, std::string("select"), std::move(choices));
    owner.add_property(record.id(), record.create_property());
}

} // namespace

Url_property_group::Url_property_group(std::vector<Network_interface> interfaces)
    : interfaces_(std::move(interfaces))
{
    for (const auto& interface : interfaces_)
        for (const auto& entry : interface.addresses())
            if (entry.has_ip4() && !entry.ip4().empty() && entry.is_active())
                host_choices_.emplace_back(interface.display_name(), entry.ip4());
}

void Url_property_group::create_properties(Property_owner& owner) const
{
    if (network_interface_enabled_)
    {
        try
        {
            create_network_interface_property(owner, interfaces_);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error,
                      format("Could not create network_interface component properties: %s", e.what()).str());
        }
    }
    if (host_choices_.empty())
        owner.add_property("host_override", make_text_property("Host", host_description, host_));
    else
    {
        Text_property_definition_record::Choices choices;
        std::set<std::string> listed;
        for (const auto& [name, address] : host_choices_)
            if (listed.insert(address).second)
                choices.push_back({address, Message_text(address, false), Message_text(name, false)});
        Text_property_definition_record host("host", "Host", host_description, std::nullopt,
                                             host_choices_.front().second, std::move(choices));
        owner.add_property(host.id(), host.create_property());
        owner.add_property("host_override",
                           make_text_property(format("%s %s", "Host", "Override"), host_description, host_));
    }
    Unsigned_property_definition_record port("port", "Port", "The port number to connect to.", std::nullopt,
                                             port_);
    set_attribute(port.attributes(), configuration_type_attribute_key(), "port");
    if (port_automatic_support_)
    {
        port.attributes()[automatic_support_attribute_key()];
        set_automatic(port.value_attributes(), true);
    }
    owner.add_property(port.id(), port.create_property());
    owner.add_property(
        "path",
        make_text_property("Path", "Path to a specific page or file within the connected domain.", path_));
}

void Url_property_group::read(const Property_access& properties)
{
    std::string selected;
    if (network_interface_enabled_)
    {
        const std::string name = read_string(properties, "network_interface");
        if (!name.empty())
            selected = interface_address(interfaces_, name);
    }
    if (!selected.empty())
        host_ = selected;
    else
    {
        host_ = read_string(properties, "host_override");
        if (host_.empty() && !host_choices_.empty())
            host_ = read_string(properties, "host");
    }
    const auto port = properties.get_property("port");
    port_ = value_as_unsigned(*port);
    if (has_automatic_support(port->attributes()) != port_automatic_support_)
        throw Automatic_support_mismatch();
    path_ = read_string(properties, "path");
}

std::string Url_property_group::url_text() const
{
    std::string text = host_;
    if (port_ != 0)
        text += ":" + std::to_string(port_);
    if (!path_.empty())
        text += "/" + path_;
    return text;
}

} // namespace keldo::cmp::prop

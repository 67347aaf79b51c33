#include "keldo/cmp/prop/network_interface_selection.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"

#include <set>

namespace keldo::cmp::prop
{

const std::string& network_interface_property_id()
{
    static const std::string id = "network_interface";
    return id;
}

Network_interface_selection::Network_interface_selection(std::vector<Network_interface> interfaces)
    : interfaces_(std::move(interfaces))
{
}

std::string Network_interface_selection::address_of(const std::string& name) const
{
    std::string address;
    for (const auto& interface : interfaces_)
        if (interface.display_name() == name)
            for (const auto& entry : interface.addresses())
                if (entry.has_ip4() && !entry.ip4().empty())
                    address = entry.ip4();
    return address;
}

void Network_interface_selection::create_properties(Property_owner& owner) const
{
    Text_property_definition_record::Choices choices{{"select", "select", "select"}};
    std::set<std::string> named;
    for (const auto& interface : interfaces_)
    {
        const std::string& name = interface.display_name();
        if (name.empty() || named.count(name))
            continue;
        const std::string address = address_of(name);
        if (address.empty())
            continue;
        named.insert(name);
        choices.push_back({name, Message_text(name, false), format("%s/%s", name, address)});
    }
    Text_property_definition_record record(
        network_interface_property_id(), "Network Interface",
        "Network Interface, if `selected` then the host/ip will be obtained from this interface.",
        std::nullopt, std::string("select"), std::move(choices));
    owner.add_property(record.id(), record.create_property());
}

void Network_interface_selection::read(const Property_access& properties)
{
    selected_.reset();
    const std::string name = read_string(properties, network_interface_property_id());
    if (name.empty())
        return;
    const std::string address = address_of(name);
    if (!address.empty())
        selected_ = Selection(name, address);
}

bool Network_interface_selection::present(const Property_access& properties)
{
    return properties.find_property(network_interface_property_id()) != nullptr;
}

} // namespace keldo::cmp::prop

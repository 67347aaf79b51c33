#include "keldo/cmp/prop/network_url.h"

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/exception.h"

#include <utility>

namespace keldo::cmp::prop
{

void Network_url::create_properties(Property_owner& owner) const
{
    const Text_property_definition_record host_record(
        "host", "Host", "The host name or IP address that will be transmitting.", std::nullopt, host);
    const Unsigned_property_definition_record port_record(
        "port", "Port", "The port that will be used to transmit data.", std::nullopt, port);
    const auto& table = network_protocol_enum_info();
    Text_property_definition_record::Choices choices;
    for (const auto allowed : allowed_protocols)
        choices.push_back(
            {table.storage_text(allowed), table.display_text(allowed), table.description(allowed)});
    if (choices.empty())
        throw Bad_property_value_list();
    const Text_property_definition_record protocol_record(
        "protocol", "Protocol", "The protocol used for transmission.", std::nullopt,
        network_protocol_storage_text(protocol), std::move(choices));

    owner.add_property(host_record.id(), host_record.create_property());
    owner.add_property(port_record.id(), port_record.create_property());
    owner.add_property(protocol_record.id(), protocol_record.create_property());
}

void Network_url::set_allowed_protocols(std::set<Network_protocol> allowed)
{
    allowed_protocols = std::move(allowed);
    if (!allowed_protocols.empty() && allowed_protocols.count(protocol) == 0)
        protocol = *allowed_protocols.begin();
}

} // namespace keldo::cmp::prop

#include "keldo/cmp/prop/network_endpoint_properties.h"

#include "keldo/cmp/prop/property_makers.h"

namespace keldo::cmp::prop
{

void Network_endpoint_properties::read_from(const Property_access& properties)
{
    host = read_string(properties, "host");
    port = read_unsigned(properties, "port");
    protocol = network_protocol_from_storage_text(read_string(properties, "protocol"));
}

std::string Network_endpoint_properties::to_url() const
{
    return network_protocol_storage_text(protocol) + "://" + host + ":" + std::to_string(port);
}

} // namespace keldo::cmp::prop

// The network endpoint that a network reader or writer is configured with,
// read from its "host", "port" and "protocol" properties.
#pragma once

#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property_container.h"

#include <cstdint>
#include <set>
#include <string>

namespace keldo::cmp::prop
{

struct Network_endpoint_properties
{
    std::string host;
    std::uint32_t port = 0;
    std::set<Network_protocol> allowed_protocols{Network_protocol::tcp, Network_protocol::udp,
                                                 Network_protocol::ws};
    Network_protocol protocol = Network_protocol::tcp;

    // Fills host, port and protocol in this order, keeping what was read
    // before a failure: a missing property or one without values throws
    // std::out_of_range, a value of another type std::bad_variant_access, a
    // protocol that is no storage text keldo::Bad_enum_storage_string.
    void read_from(const Property_access& properties);

    // "<protocol>://<host>:<port>".
    std::string to_url() const;
};

} // namespace keldo::cmp::prop

// The property group through which a network reader or writer is told where
// to connect or listen: "host", "port" and "protocol", and the endpoint text
// made of them.
#pragma once

#include "keldo/cmp/prop/network_endpoint_properties.h"
#include "keldo/cmp/property_container.h"

#include <set>
#include <string>

namespace keldo::cmp::prop
{

class Network_url : public Network_endpoint_properties
{
  public:
    // Adds host, port and protocol, in this order, with the current values as
    // defaults; the protocol's choices are the allowed protocols in ascending
    // order (none allowed throws keldo::Bad_property_value_list).
    void create_properties(Property_owner& owner) const;

    // The values of the three properties (Network_endpoint_properties::read_from).
    void read(const Property_access& properties) { read_from(properties); }

    // Replaces the allowed set; a protocol outside it becomes the smallest
    // allowed one.
    void set_allowed_protocols(std::set<Network_protocol> allowed);

    // "<protocol>://<host>:<port>", for example "tcp://127.0.0.1:5000".
    std::string url() const { return to_url(); }
};

} // namespace keldo::cmp::prop

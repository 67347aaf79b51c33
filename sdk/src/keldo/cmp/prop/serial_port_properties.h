// The property group of every component that drives a device over a serial
// line: the device's name and its baud rate.
#pragma once

#include "keldo/cmp/property_container.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::cmp::msg
{
class Rpc_call;
}

namespace keldo::pb::controlmessages::v1
{
class RPCRequest;
}

namespace keldo::cmp::prop
{

class Serial_port
{
  public:
    // "device_name" and "baud_rate".
    static const std::string& device_name_id();
    static const std::string& baud_rate_id();
    // 1200, 2400, 4800, 9600, 19200, 38400, 57600 and 115200.
    static const std::vector<std::uint32_t>& baud_rate_table();

    // An empty device name and the table's fifth rate, 19200.
    Serial_port();

    // Adds "device_name" (text) and "baud_rate" (unsigned, the table's rates
    // as its only values), each with the field's value as default. A default
    // outside the table throws Bad_property_value.
    void create_properties(Property_owner& owner) const;
    // Reads both fields from the component's properties; a property that is
    // missing or of another type throws.
    void read_properties(const Property_access& properties);
    // The RPC "set" step for "device_name" or "baud_rate": false for another
    // key. A value that does not parse is reported through the call and
    // changes nothing; one that the property refuses throws
    // Bad_property_value. The field is read back from the property.
    bool set_from_rpc(Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
                      const msg::Rpc_call& call);

    std::string device_name;
    std::uint32_t baud_rate;
};

} // namespace keldo::cmp::prop

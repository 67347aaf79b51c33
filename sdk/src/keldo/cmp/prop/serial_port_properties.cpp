#include "keldo/cmp/prop/serial_port_properties.h"

#include "keldo/cmp/prop/property_definition_record.h"

namespace keldo::cmp::prop
{

namespace
{

Text_property_definition_record device_name_record(const std::string& value)
{
    return Text_property_definition_record(
        Serial_port::device_name_id(), "Device Name",
        "The name of the serial port device.\n"
        "On Windows, the name should match the device name as found in the device manager.\n"
        "On Linux, the name is simply the filename under the '/dev' directory.",
        std::nullopt, value);
}

Unsigned_property_definition_record baud_rate_record(std::uint32_t value)
{
    Unsigned_property_definition_record::Choices choices;
    for (const std::uint32_t rate : Serial_port::baud_rate_table())
    {
        const std::string digits = std::to_string(rate);
        choices.push_back({rate, Message_text(digits, false), Message_text(digits, false)});
    }
    return Unsigned_property_definition_record(
        Serial_port::baud_rate_id(), "Baud Rate",
        "The rate with which data is transferred over the serial port in bits per second.", std::nullopt,
        value, std::move(choices));
}

} // namespace

const std::string& Serial_port::device_name_id()
{
    static const std::string id = "device_name";
    return id;
}

const std::string& Serial_port::baud_rate_id()
{
    static const std::string id = "baud_rate";
    return id;
}

const std::vector<std::uint32_t>& Serial_port::baud_rate_table()
{
    static const std::vector<std::uint32_t> table = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return table;
}

Serial_port::Serial_port() : baud_rate(baud_rate_table().at(4)) {}

void Serial_port::create_properties(Property_owner& owner) const
{
    owner.add_property(device_name_id(), device_name_record(device_name).create_property());
    owner.add_property(baud_rate_id(), baud_rate_record(baud_rate).create_property());
}

void Serial_port::read_properties(const Property_access& properties)
{
    auto name = device_name_record(device_name);
    name.read_value(properties);
    auto rate = baud_rate_record(baud_rate);
    rate.read_value(properties);
    device_name = name.value().value();
    baud_rate = rate.value().value();
}

bool Serial_port::set_from_rpc(Property_access& properties,
                               const keldo::pb::controlmessages::v1::RPCRequest& request,
                               const msg::Rpc_call& call)
{
    auto name = device_name_record(device_name);
    if (name.set_from_rpc(properties, request, call))
    {
        device_name = name.value().value_or(device_name);
        return true;
    }
    auto rate = baud_rate_record(baud_rate);
    if (rate.set_from_rpc(properties, request, call))
    {
        baud_rate = rate.value().value_or(baud_rate);
        return true;
    }
    return false;
}

} // namespace keldo::cmp::prop

#include "keldo/cmp/network_behaviors.h"

#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <google/protobuf/descriptor.h>

#include <limits>
#include <map>

namespace keldo::cmp
{

namespace
{

// One entry per value of the protobuf enumeration below the limit, in
// ascending order, each text being the value's name.
Enum_info table_of_enum(const google::protobuf::EnumDescriptor& descriptor, int limit)
{
    std::map<int, std::string> names;
    for (int i = 0; i < descriptor.value_count(); ++i)
    {
        const google::protobuf::EnumValueDescriptor& value = *descriptor.value(i);
        if (value.number() < limit)
            names.emplace(value.number(), value.name());
    }
    Enum_info table;
    for (const auto& [number, name] : names)
        table.add(number, name, Message_text(name, false), Message_text(name, false));
    return table;
}

void add_option(const std::string& key, std::string value,
                keldo::pb::controlmessages::v1::OutputCatalogEntry& entry)
{
    auto* option = entry.add_options();
    option->set_key(key);
    option->set_value(std::move(value));
}

} // namespace

const Enum_info& network_reader_behaviors()
{
    static const Enum_info table = []
    {
        using B = Network_reader_behavior;
        Enum_info t;
        t.add(B::Publish, "publish", "Publish", "[UNUSED] Publish messages on the network, open a port.");
        t.add(
            B::Subscribe, "subscribe", "Subscribe",
            "Used in a Publish/Subscribe setup.\n"
            "The system with the Network Reader is the Subscriber, the Network Writer should be set to "
            "Publish.\n"
            "The Reader will connect to a specific port, and read the data stream from that port.\n"
            "Useful in a broadcast scenario where you want to connect multiple Network Readers to a Network "
            "Writer");
        t.add(B::Pull, "pull", "Pull",
              "Used in a Push/Pull setup.\n"
              "The Network Reader pulls, the Network Writer should be set to Push.\n"
              "The Network reader will open a specific port and listen for data from Network Writers.\n"
              "Used when you want to send data to a Network Reader with multiple Network Writers.");
        t.add(B::Read, "Read", "Read",
              "The Network Reader listens/reads from the specified endpoint.\n"
              "The supported incomming formats are: ASCII .\n");
        return t;
    }();
    return table;
}

const Enum_info& network_writer_behaviors()
{
    static const Enum_info table = []
    {
        using B = Network_writer_behavior;
        Enum_info t;
        t.add(
            B::Publish_subscribe_fast, "Publish_subscribe_fast", "Publish Fast",
            "Used in a Publish/Subscribe setup.\n"
            "The system with the Network Writer is the publisher, the Network Reader should be set to "
            "Subscribe.\n"
            "The system will open a port and transmit data over that port.\n"
            "Useful in a broadcast scenario where you want to connect multiple Network Readers to a Network "
            "Writer");
        t.add(B::Publish_subscribe_slow, "Publish_subscribe_slow", "Publish Slow",
              "Same behavior as 'Publish Fast', but used when running into hardware or network limitations.\n"
              "The Network Writer will only send messages after the interval specified by the 'Sleep' "
              "property.");
        t.add(B::Request_reply_slow, "Request_reply_slow", "Reply Slow",
              "Used in a Request/Reply setup.\n"
              "The Network Writer will send data to a specific port after it receives a request.\n"
              "The Network Writer will only send messages after the interval specified by the 'Sleep' "
              "property.");
        t.add(B::Router_dealer, "Router_dealer", "Router/Dealer", "Router behavior, connects to a port.");
        t.add(B::Push, "Push", "Push",
              "Used in a Push/Pull setup.\n"
              "The Network Writer pushes and the Network Reader should be set to Pull.\n"
              "The Network Writer will push data to a specific port.\n"
              "Used when you want to send data to a Network Reader with multiple Network Writers.");
        t.add(B::Server_fast, "Server_fast", "Server_fast",
              "Server_fast is used in conjunction with the tcp setup.\n"
              "The Network Writer bind the host/port and writes to socket without any special network "
              "behaviors.\n");
        t.add(B::Server_slow, "Server_slow", "Server_slow",
              "Server_slow is used in conjunction with the tcp setup.\n"
              "The Network Writer bind the host/port and writes to socket.The Network Writer will only send "
              "messages after the interval specified by the 'Sleep' property.");
        t.add(B::Client_fast, "Client_fast", "Client_fast",
              "Client_fast is used in conjunction with the udp setup.\n"
              "The Network Writer binds the host/port and writes to socket without any special network "
              "behaviors.\n");
        t.add(B::Client_slow, "Client_slow", "Client_slow",
              "Client_slow is used in conjunction with the udp setup.\n"
              "The Network Writer binds the host/port and writes to socket without any special network "
              "behaviors.\n"
              "The Network Writer will only send messages after the interval specified by the 'Sleep' "
              "property.");
        return t;
    }();
    return table;
}

const Enum_info& sensor_data_types()
{
    static const Enum_info table = table_of_enum(
        *keldo::pb::container::v1::sensors::Sensor::DataType_descriptor(), std::numeric_limits<int>::max());
    return table;
}

const Enum_info& units()
{
    static const Enum_info table =
        table_of_enum(*keldo::pb::container::v1::units::Unit::UnitType_descriptor(), 100);
    return table;
}

const std::string& network_behavior_option_key()
{
    static const std::string key = "network_behavior";
    return key;
}

const std::string& filename_stem_option_key()
{
    static const std::string key = "filename_stem";
    return key;
}

void add_network_reader_behavior_option(Network_reader_behavior behavior,
                                        keldo::pb::controlmessages::v1::OutputCatalogEntry& entry)
{
    add_option(network_behavior_option_key(), network_reader_behaviors().storage_text(behavior), entry);
}

void add_network_writer_behavior_option(Network_writer_behavior behavior,
                                        keldo::pb::controlmessages::v1::OutputCatalogEntry& entry)
{
    add_option(network_behavior_option_key(), network_writer_behaviors().storage_text(behavior), entry);
}

void add_filename_stem_option(std::string stem, keldo::pb::controlmessages::v1::OutputCatalogEntry& entry)
{
    add_option(filename_stem_option_key(), std::move(stem), entry);
}

} // namespace keldo::cmp

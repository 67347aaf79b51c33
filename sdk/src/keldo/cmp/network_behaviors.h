// Enumeration tables of the network reader and writer behaviours, of sensor
// data types and of units, and the output catalog options that name a
// behaviour or a file name stem.
#pragma once

#include "keldo/enum_info.h"

#include <cstdint>
#include <string>

namespace keldo::pb::controlmessages::v1
{
class OutputCatalogEntry;
}

namespace keldo::cmp
{

// The property "network_behavior" of the network reader holds the storage text.
enum class Network_reader_behavior : std::int32_t
{
    Publish = 0,
    Subscribe = 1,
    Pull = 2,
    Read = 3,
};

// The property "network_behavior" of the network writer holds the storage text.
enum class Network_writer_behavior : std::int32_t
{
    Publish_subscribe_fast = 0,
    Publish_subscribe_slow = 1,
    Request_reply_slow = 2,
    Router_dealer = 3,
    Push = 4,
    Server_fast = 5,
    Server_slow = 6,
    Client_fast = 7,
    Client_slow = 8,
};

const Enum_info& network_reader_behaviors();
const Enum_info& network_writer_behaviors();
// Sensor.DataType, every value, texts equal to the value's name.
const Enum_info& sensor_data_types();
// Unit.UnitType, the values below 100, texts equal to the value's name.
const Enum_info& units();

// Output catalog option keys.
const std::string& network_behavior_option_key();
const std::string& filename_stem_option_key();

// Append the option with the value's storage text; a value outside the table
// throws std::out_of_range.
void add_network_reader_behavior_option(Network_reader_behavior behavior,
                                        keldo::pb::controlmessages::v1::OutputCatalogEntry& entry);
void add_network_writer_behavior_option(Network_writer_behavior behavior,
                                        keldo::pb::controlmessages::v1::OutputCatalogEntry& entry);
void add_filename_stem_option(std::string stem, keldo::pb::controlmessages::v1::OutputCatalogEntry& entry);

} // namespace keldo::cmp

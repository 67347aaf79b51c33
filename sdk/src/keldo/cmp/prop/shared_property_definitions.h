// Property declarations shared by several components and by the catalogs
// that read those components' values: branch, file name stem, stream index,
// data processing policy, network behaviour and root recording directory,
// with the enumeration tables behind them.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/enum_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp
{

// How a component that adds data to a message treats the input message.
enum class Data_processing_policy : std::int32_t
{
    clone = 0,
    replace = 1,
    append = 2,
};

enum class Network_protocol : std::int32_t
{
    tcp = 0,
    udp = 1,
    ws = 2,
};

} // namespace keldo::cmp

namespace keldo::cmp::prop
{

// Tags that name the shared definitions in log lines.
struct Branch
{
};
struct Data_processing_policy
{
};
struct Stream_index
{
};
struct Framerate
{
};
struct Rtsp_uri
{
};
struct Onvif_device_uri
{
};
struct Pixel_format
{
};
struct Media_codec
{
};
struct Hardware_id
{
};
struct Serial_number
{
};

// The tables, each built once on first use.
Enum_info make_data_processing_policy_enum_info();
const Enum_info& data_processing_policy_enum_info();
Enum_info make_network_protocol_enum_info();
const Enum_info& network_protocol_enum_info();

// The table's entries in ascending value order.
std::vector<Property_choice<std::string>> enum_choice_list(const Enum_info& table);
// A value without entry throws std::out_of_range.
const std::string& enum_storage_text(const Enum_info& table, Enum_info::value_type value);

// A text record whose choices are the table's entries and whose default is
// the storage text of the value (a value without entry throws
// std::out_of_range before the record is made).
Text_property_definition_record
enum_choice_property_definition(const Enum_info& table, std::string id, Message_text display_name,
                                Message_text description,
                                std::optional<Enum_info::value_type> value = std::nullopt,
                                std::optional<Message_text> extra_text = std::nullopt);
inline Text_property_definition_record
enum_text_property_definition(const Enum_info& table, std::string id, Message_text display_name,
                              Message_text description,
                              std::optional<Enum_info::value_type> value = std::nullopt,
                              std::optional<Message_text> extra_text = std::nullopt)
{
    return enum_choice_property_definition(table, std::move(id), std::move(display_name),
                                           std::move(description), value, std::move(extra_text));
}

// "branch"
const std::string& branch_property_id();
Unsigned_property_definition_record
branch_property_definition(std::uint32_t value, std::optional<Message_text> extra_text = std::nullopt);

// "framerate": a real number of video frames per second. The group is read
// from a component with the record's read_double_value: the value when the
// component has the property, else none.
const std::string& framerate_property_id();
Double_property_definition_record
framerate_property_definition(std::optional<double> value,
                              Double_property_definition_record::Choices choices = {},
                              std::optional<Message_text> extra_text = std::nullopt);

// "rtsp_uri": the text of an RTSP stream's URI.
const std::string& rtsp_uri_property_id();
Text_property_definition_record
rtsp_uri_property_definition(std::string value, Text_property_definition_record::Choices choices = {},
                             std::optional<Message_text> extra_text = std::nullopt);

// "onvif_device_uri": the address of an ONVIF device's service.
const std::string& onvif_device_uri_property_id();
Text_property_definition_record
onvif_device_uri_property_definition(std::string value, Text_property_definition_record::Choices choices = {},
                                     std::optional<Message_text> extra_text = std::nullopt);

// "filename_stem"
const std::string& filename_stem_property_id();
Text_property_definition_record filename_stem_property_definition(Message_text description,
                                                                  std::string value);

// "hardware_id": the id by which a camera library opens one camera.
const std::string& hardware_id_property_id();
Text_property_definition_record hardware_id_property_definition(std::string value);

// "serial_number": the serial number by which a camera grabber opens its
// camera; a discoverer offers the serial it found as the only choice.
const std::string& serial_number_property_id();
Text_property_definition_record
serial_number_property_definition(std::string value, Text_property_definition_record::Choices choices = {},
                                  std::optional<Message_text> extra_text = std::nullopt);

// "configuration_file": the path text (.xml) of a camera's settings file.
const std::string& configuration_file_property_id();
Text_property_definition_record
configuration_file_property_definition(std::string value,
                                       Text_property_definition_record::Choices choices = {},
                                       std::optional<Message_text> extra_text = std::nullopt);

// "frame_queue_size": how many frame buffers a camera grabber queues.
const std::string& frame_queue_size_property_id();
Unsigned_property_definition_record
frame_queue_size_property_definition(std::uint32_t value,
                                     Unsigned_property_definition_record::Choices choices = {},
                                     std::optional<Message_text> extra_text = std::nullopt);

// "stream_index", configured as a "stream_index" resource.
const std::string& stream_index_property_id();
Text_property_definition_record
stream_index_property_definition(std::optional<std::string> value,
                                 std::optional<Message_text> extra_text = std::nullopt);

// "media_codec": an integer of the container schema's MediaCodecId whose
// choices are the given values in their order, each shown with its name in
// media_codec_names and an empty description; a value the table lacks throws
// std::out_of_range ("invalid map<K, T> key").
const std::string& media_codec_property_id();
std::vector<Property_choice<std::int32_t>> media_codec_choices(const std::vector<std::int32_t>& values);
Int_property_definition_record
media_codec_property_definition(Message_text display_name, Message_text description,
                                std::optional<std::int32_t> value, const std::vector<std::int32_t>& values,
                                std::optional<Message_text> extra_text = std::nullopt);

// "pixel_format": an integer of the container schema's PixelFormatType
// whose choices are the given values in their order, each shown with its name
// in pixel_format_names and an empty description; no values, no choices. A
// value the table lacks throws std::out_of_range ("invalid map<K, T> key").
const std::string& pixel_format_property_id();
std::vector<Property_choice<std::int32_t>> pixel_format_choices(const std::vector<std::int32_t>& values);
Int_property_definition_record
pixel_format_property_definition(Message_text display_name, Message_text description,
                                 std::optional<std::int32_t> value, const std::vector<std::int32_t>& values,
                                 std::optional<Message_text> extra_text = std::nullopt);

// "data_processing_policy"
const std::string& data_processing_policy_property_id();
std::vector<Property_choice<std::string>> data_processing_policy_choices();
const std::string& data_processing_policy_storage_text(Enum_info::value_type value);
Text_property_definition_record data_processing_policy_property_definition(Enum_info::value_type value);

// "network_behavior" of the network reader and of the network writer.
const std::string& network_behavior_property_id();
Text_property_definition_record network_reader_behavior_property_definition(Enum_info::value_type value);
Text_property_definition_record network_writer_behavior_property_definition(Enum_info::value_type value);

// "recording_location_directory"
const std::string& recording_location_directory_property_id();
Directory_property_definition_record recording_location_directory_property_definition(Directory_path value);

// An unknown text throws keldo::Bad_enum_storage_string.
Network_protocol network_protocol_from_storage_text(const std::string& text);
// A value outside the table throws std::out_of_range.
const std::string& network_protocol_storage_text(Network_protocol protocol);

} // namespace keldo::cmp::prop

#include "keldo/cmp/prop/shared_property_definitions.h"

#include "keldo/cmp/network_behaviors.h"
#include "keldo/pb/container/media_name_tables.h"

namespace keldo::cmp::prop
{

Enum_info make_data_processing_policy_enum_info()
{
    using P = keldo::cmp::Data_processing_policy;
    Enum_info table;
    table.add(P::clone, "clone", "Clone Input",
              "Create a new message with the new data. The input message is not changed.");
    table.add(P::replace, "replace", "Replace Input",
              "Overwrite the input message's data with the new data.");
    table.add(P::append, "append", "Append To Input", "Add the new data to the input message's data.");
    return table;
}

const Enum_info& data_processing_policy_enum_info()
{
    static const Enum_info table = make_data_processing_policy_enum_info();
    return table;
}

Enum_info make_network_protocol_enum_info()
{
    Enum_info table;
    table.add(Network_protocol::tcp, "tcp", "TCP", "Transmission Control Protocol.");
    table.add(Network_protocol::udp, "udp", "UDP", "User Datagram Protocol.");
    table.add(Network_protocol::ws, "ws", "WS", "Web Socket.");
    return table;
}

const Enum_info& network_protocol_enum_info()
{
    static const Enum_info table = make_network_protocol_enum_info();
    return table;
}

std::vector<Property_choice<std::string>> enum_choice_list(const Enum_info& table)
{
    std::vector<Property_choice<std::string>> choices;
    for (const auto value : table.values())
        choices.push_back({table.storage_text(value), table.display_text(value), table.description(value)});
    return choices;
}

const std::string& enum_storage_text(const Enum_info& table, Enum_info::value_type value)
{
    return table.storage_text(value);
}

Text_property_definition_record enum_choice_property_definition(const Enum_info& table, std::string id,
                                                                Message_text display_name,
                                                                Message_text description,
                                                                std::optional<Enum_info::value_type> value,
                                                                std::optional<Message_text> extra_text)
{
    auto choices = enum_choice_list(table);
    std::optional<std::string> default_text;
    if (value)
        default_text = enum_storage_text(table, *value);
    return Text_property_definition_record(std::move(id), std::move(display_name), std::move(description),
                                           std::move(extra_text), std::move(default_text),
                                           std::move(choices));
}

const std::string& branch_property_id()
{
    static const std::string id = "branch";
    return id;
}

Unsigned_property_definition_record branch_property_definition(std::uint32_t value,
                                                               std::optional<Message_text> extra_text)
{
    return Unsigned_property_definition_record(
        branch_property_id(), "Branch",
        "The branch to which the data gets added.\nFor more information, see the Coordinate Combiner.",
        std::move(extra_text), value);
}

const std::string& framerate_property_id()
{
    static const std::string id = "framerate";
    return id;
}

Double_property_definition_record
framerate_property_definition(std::optional<double> value, Double_property_definition_record::Choices choices,
                              std::optional<Message_text> extra_text)
{
    return Double_property_definition_record(framerate_property_id(), "Framerate",
                                             "The number of video frames per second.", std::move(extra_text),
                                             value, std::move(choices));
}

const std::string& rtsp_uri_property_id()
{
    static const std::string id = "rtsp_uri";
    return id;
}

Text_property_definition_record rtsp_uri_property_definition(std::string value,
                                                             Text_property_definition_record::Choices choices,
                                                             std::optional<Message_text> extra_text)
{
    return Text_property_definition_record(rtsp_uri_property_id(), "RTSP URI", "The URI of the RTSP stream.",
                                           std::move(extra_text), std::move(value), std::move(choices));
}

const std::string& serial_number_property_id()
{
    static const std::string id = "serial_number";
    return id;
}

Text_property_definition_record
serial_number_property_definition(std::string value, Text_property_definition_record::Choices choices,
                                  std::optional<Message_text> extra_text)
{
    return Text_property_definition_record(serial_number_property_id(), "Serial Number",
                                           "The serial number of the device.", std::move(extra_text),
                                           std::move(value), std::move(choices));
}

const std::string& configuration_file_property_id()
{
    static const std::string id = "configuration_file";
    return id;
}

Text_property_definition_record
configuration_file_property_definition(std::string value, Text_property_definition_record::Choices choices,
                                       std::optional<Message_text> extra_text)
{
    return Text_property_definition_record(configuration_file_property_id(), "Configuration file",
                                           "Configuration file path (.xml).", std::move(extra_text),
                                           std::move(value), std::move(choices));
}

const std::string& frame_queue_size_property_id()
{
    static const std::string id = "frame_queue_size";
    return id;
}

Unsigned_property_definition_record
frame_queue_size_property_definition(std::uint32_t value,
                                     Unsigned_property_definition_record::Choices choices,
                                     std::optional<Message_text> extra_text)
{
    return Unsigned_property_definition_record(frame_queue_size_property_id(), "Frame queue size",
                                               "The number of frames to queue.", std::move(extra_text), value,
                                               std::move(choices));
}

const std::string& onvif_device_uri_property_id()
{
    static const std::string id = "onvif_device_uri";
    return id;
}

Text_property_definition_record
onvif_device_uri_property_definition(std::string value, Text_property_definition_record::Choices choices,
                                     std::optional<Message_text> extra_text)
{
    return Text_property_definition_record(onvif_device_uri_property_id(), "ONVIF URI",
                                           "The URI of the ONVIF device.", std::move(extra_text),
                                           std::move(value), std::move(choices));
}

const std::string& filename_stem_property_id()
{
    static const std::string id = "filename_stem";
    return id;
}

Text_property_definition_record filename_stem_property_definition(Message_text description, std::string value)
{
    return Text_property_definition_record(filename_stem_property_id(), "Filename", std::move(description),
                                           std::nullopt, std::move(value));
}

namespace
{

std::vector<Property_choice<std::int32_t>> named_choices(const keldo::pb::container::Media_name_table& names,
                                                         const std::vector<std::int32_t>& values)
{
    std::vector<Property_choice<std::int32_t>> choices;
    choices.reserve(values.size());
    for (const std::int32_t value : values)
        choices.push_back({value, Message_text(names.name(value), false), Message_text("", false)});
    return choices;
}

} // namespace

const std::string& media_codec_property_id()
{
    static const std::string id = "media_codec";
    return id;
}

std::vector<Property_choice<std::int32_t>> media_codec_choices(const std::vector<std::int32_t>& values)
{
    return named_choices(keldo::pb::container::media_codec_names(), values);
}

Int_property_definition_record media_codec_property_definition(Message_text display_name,
                                                               Message_text description,
                                                               std::optional<std::int32_t> value,
                                                               const std::vector<std::int32_t>& values,
                                                               std::optional<Message_text> extra_text)
{
    return Int_property_definition_record(media_codec_property_id(), std::move(display_name),
                                          std::move(description), std::move(extra_text), value,
                                          media_codec_choices(values));
}

const std::string& pixel_format_property_id()
{
    static const std::string id = "pixel_format";
    return id;
}

std::vector<Property_choice<std::int32_t>> pixel_format_choices(const std::vector<std::int32_t>& values)
{
    return named_choices(keldo::pb::container::pixel_format_names(), values);
}

Int_property_definition_record pixel_format_property_definition(Message_text display_name,
                                                                Message_text description,
                                                                std::optional<std::int32_t> value,
                                                                const std::vector<std::int32_t>& values,
                                                                std::optional<Message_text> extra_text)
{
    return Int_property_definition_record(pixel_format_property_id(), std::move(display_name),
                                          std::move(description), std::move(extra_text), value,
                                          pixel_format_choices(values));
}

const std::string& stream_index_property_id()
{
    static const std::string id = "stream_index";
    return id;
}

const std::string& hardware_id_property_id()
{
    static const std::string id = "hardware_id";
    return id;
}

Text_property_definition_record hardware_id_property_definition(std::string value)
{
    return Text_property_definition_record(hardware_id_property_id(), "Hardware id", "Hardware id.",
                                           std::nullopt, std::move(value));
}

Text_property_definition_record stream_index_property_definition(std::optional<std::string> value,
                                                                 std::optional<Message_text> extra_text)
{
    Text_property_definition_record record(
        stream_index_property_id(), "Stream Index",
        "The information stream identifier to attach to output messages.\n"
        "Specify multiple stream indices by separating them with a comma. E.g., '1,2,3'.",
        std::move(extra_text), std::move(value));
    record.set_configuration_type("stream_index");
    return record;
}

const std::string& data_processing_policy_property_id()
{
    static const std::string id = "data_processing_policy";
    return id;
}

std::vector<Property_choice<std::string>> data_processing_policy_choices()
{
    return enum_choice_list(data_processing_policy_enum_info());
}

const std::string& data_processing_policy_storage_text(Enum_info::value_type value)
{
    return enum_storage_text(data_processing_policy_enum_info(), value);
}

Text_property_definition_record data_processing_policy_property_definition(Enum_info::value_type value)
{
    return enum_choice_property_definition(
        data_processing_policy_enum_info(), data_processing_policy_property_id(), "Data Processing Policy",
        "This policy dictates whether new data should replace the data in the "
        "input message or a new message should be created instead.",
        value);
}

const std::string& network_behavior_property_id()
{
    static const std::string id = "network_behavior";
    return id;
}

Text_property_definition_record network_reader_behavior_property_definition(Enum_info::value_type value)
{
    return enum_choice_property_definition(network_reader_behaviors(), network_behavior_property_id(),
                                           "Behavior", "How the data is transmitted.", value);
}

Text_property_definition_record network_writer_behavior_property_definition(Enum_info::value_type value)
{
    return enum_choice_property_definition(network_writer_behaviors(), network_behavior_property_id(),
                                           "Behavior", "How the data is transmitted.", value);
}

const std::string& recording_location_directory_property_id()
{
    static const std::string id = "recording_location_directory";
    return id;
}

Directory_property_definition_record recording_location_directory_property_definition(Directory_path value)
{
    return Directory_property_definition_record(
        recording_location_directory_property_id(), "Root Recording Location",
        "The path of the root recording folder.\n\n"
        "The path should point to an existing directory.\n\n"
        "Recording Directories are subdirectories of the Root Recording "
        "Location.",
        std::nullopt, std::move(value));
}

Network_protocol network_protocol_from_storage_text(const std::string& text)
{
    return network_protocol_enum_info().enum_from_storage_string<Network_protocol>(text);
}

const std::string& network_protocol_storage_text(Network_protocol protocol)
{
    return network_protocol_enum_info().storage_text(protocol);
}

} // namespace keldo::cmp::prop

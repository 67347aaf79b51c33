// The properties that describe a root recording location and its limits,
// shared by the Recording Location component and, as deprecated settings, by
// the file writers; and the recording-location type and pipe names by which
// writers and readers find the location they are connected to.
#pragma once

#include "keldo/cmp/component_info.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/property_value.h"
#include "keldo/message_text.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::diskio
{

using File_size_property_definition_record = prop::Property_definition_record<File_size>;

// "keldo::cmp::plg::diskio::recording_location::Recording_location"
const std::string& recording_location_type_name();

// "Deprecated.  Use the Recording Location component instead."
const Message_text& deprecated_setting_text();

// The names of the properties' classes, for log lines.
struct Recording_location_directory
{
    static const char* name() { return "keldo::cmp::prop::Recording_location_directory"; }
};
struct Recording_location_maximum_size_per_writer
{
    static const char* name()
    {
        return "keldo::cmp::plg::diskio::Recording_location_maximum_size_per_writer";
    }
};
struct Recording_location_maximum_total_recording_size
{
    static const char* name()
    {
        return "keldo::cmp::plg::diskio::Recording_location_maximum_total_recording_size";
    }
};
struct Recording_location_maximum_disk_usage_fraction
{
    static const char* name()
    {
        return "keldo::cmp::plg::diskio::Recording_location_maximum_disk_usage_fraction";
    }
};
struct Recording_location_copy_directory
{
    static const char* name() { return "keldo::cmp::plg::diskio::Recording_location_copy_directory"; }
};

// Each with its default; the extra text follows the description after a blank line.
prop::Directory_property_definition_record
root_directory_property_definition(std::optional<Message_text> extra_text = std::nullopt);
File_size_property_definition_record
maximum_size_per_writer_property_definition(std::optional<Message_text> extra_text = std::nullopt);
File_size_property_definition_record
maximum_total_recording_size_property_definition(std::optional<Message_text> extra_text = std::nullopt);
prop::Double_property_definition_record
maximum_disk_usage_fraction_property_definition(std::optional<Message_text> extra_text = std::nullopt);
prop::Directory_property_definition_record
copy_directory_property_definition(std::optional<Message_text> extra_text = std::nullopt);

// The records of one recording location: root, limits and copy directory.
struct Recording_location_records
{
    explicit Recording_location_records(std::optional<Message_text> extra_text = std::nullopt);

    // Adds each property to the owner in the order above; one that cannot be
    // added is logged at Error ("Could not create properties for '%s': %s")
    // under the log name and left out.
    void publish(Property_owner& owner, const std::string& log_name) const;
    // Takes the current values; a property that is absent leaves its record empty.
    void read(const Property_access& properties);
    // The RPC "set" step over the five records; false when none has the key.
    bool set_from_rpc(Property_access& properties, const keldo::pb::controlmessages::v1::RPCRequest& request,
                      const msg::Rpc_call& call);

    prop::Directory_property_definition_record root;
    File_size_property_definition_record maximum_size_per_writer;
    File_size_property_definition_record maximum_total_recording_size;
    prop::Double_property_definition_record maximum_disk_usage_fraction;
    prop::Directory_property_definition_record copy_directory;
};

using msg::Rpc_set_step;

// The RPC methods of the recording components (msg::make_property_rpc_manager).
inline std::unique_ptr<msg::Rpc_manager>
make_recording_rpc_manager(const Component_info& info, Property_access& properties, Rpc_set_step set_step)
{
    return msg::make_property_rpc_manager(info, properties, std::move(set_step));
}

} // namespace keldo::cmp::plg::diskio

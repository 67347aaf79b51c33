#include "keldo/cmp/plg/diskio/recording_location_properties.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"

#include <exception>

namespace keldo::cmp::plg::diskio
{

const std::string& recording_location_type_name()
{
    static const std::string name = "keldo::cmp::plg::diskio::recording_location::Recording_location";
    return name;
}

const Message_text& deprecated_setting_text()
{
    static const Message_text text = "Deprecated.  Use the Recording Location component instead.";
    return text;
}

prop::Directory_property_definition_record
root_directory_property_definition(std::optional<Message_text> extra_text)
{
    const auto shared = prop::recording_location_directory_property_definition(Directory_path{});
    return prop::Directory_property_definition_record(
        shared.id(), shared.display_name(), shared.description(), std::move(extra_text), shared.value());
}

File_size_property_definition_record
maximum_size_per_writer_property_definition(std::optional<Message_text> extra_text)
{
    return File_size_property_definition_record("maximum_size_per_writer", "Maximum Size Per File Writer",
                                                "The maximum number of bytes a single file writer may write "
                                                "before creating a new Recording Directory.",
                                                std::move(extra_text), File_size{536870912});
}

File_size_property_definition_record
maximum_total_recording_size_property_definition(std::optional<Message_text> extra_text)
{
    return File_size_property_definition_record(
        "maximum_total_recording_size", "Maximum Size Per Recording Directory",
        "The maximum size in bytes that a Recording Directory may be, before a new one is created.",
        std::move(extra_text), File_size{2147483648});
}

prop::Double_property_definition_record
maximum_disk_usage_fraction_property_definition(std::optional<Message_text> extra_text)
{
    return prop::Double_property_definition_record(
        "maximum_disk_usage_fraction", "Maximum Disk Space Fraction",
        "The maximum fraction of the disk that may be used for recordings.\n\n"
        "A value of 1 is 100%, and a value of 0.8 is 80%. Recording will stop when this maximum is exceeded.",
        std::move(extra_text), 0.8);
}

prop::Directory_property_definition_record
copy_directory_property_definition(std::optional<Message_text> extra_text)
{
    return prop::Directory_property_definition_record(
        "copy_directory", "Copy Directory",
        "The path of a directory whose contents will be copied to each Recording Directory.\n\n"
        "The path should point to an existing folder. If empty, this property will be ignored.",
        std::move(extra_text), Directory_path{});
}

Recording_location_records::Recording_location_records(std::optional<Message_text> extra_text)
    : root(root_directory_property_definition(extra_text)),
      maximum_size_per_writer(maximum_size_per_writer_property_definition(extra_text)),
      maximum_total_recording_size(maximum_total_recording_size_property_definition(extra_text)),
      maximum_disk_usage_fraction(maximum_disk_usage_fraction_property_definition(extra_text)),
      copy_directory(copy_directory_property_definition(extra_text))
{
}

void Recording_location_records::publish(Property_owner& owner, const std::string& log_name) const
{
    builtin::add_property_group(owner, root, Recording_location_directory::name(), log_name);
    builtin::add_property_group(owner, maximum_size_per_writer,
                                Recording_location_maximum_size_per_writer::name(), log_name);
    builtin::add_property_group(owner, maximum_total_recording_size,
                                Recording_location_maximum_total_recording_size::name(), log_name);
    builtin::add_property_group(owner, maximum_disk_usage_fraction,
                                Recording_location_maximum_disk_usage_fraction::name(), log_name);
    builtin::add_property_group(owner, copy_directory, Recording_location_copy_directory::name(), log_name);
}

void Recording_location_records::read(const Property_access& properties)
{
    root.read_value(properties);
    maximum_size_per_writer.read_value(properties);
    maximum_total_recording_size.read_value(properties);
    maximum_disk_usage_fraction.read_value(properties);
    copy_directory.read_value(properties);
}

bool Recording_location_records::set_from_rpc(Property_access& properties,
                                              const keldo::pb::controlmessages::v1::RPCRequest& request,
                                              const msg::Rpc_call& call)
{
    return root.set_from_rpc(properties, request, call) ||
           maximum_size_per_writer.set_from_rpc(properties, request, call) ||
           maximum_total_recording_size.set_from_rpc(properties, request, call) ||
           maximum_disk_usage_fraction.set_from_rpc(properties, request, call) ||
           copy_directory.set_from_rpc(properties, request, call);
}

} // namespace keldo::cmp::plg::diskio

#include "keldo/cmp/plg/diskio/base_type_writer_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/pipe_connection_check.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/util/rec/recording_location_guard.h"
#include "keldo/util/rec/recording_manager.h"

namespace keldo::cmp::plg::diskio
{
namespace fs = std::filesystem;

namespace
{
const char* const filename_description =
    "The name that a created file is given.\n\n"
    "The filename should not contain a directory path nor an extension.\n"
    "The appropriate Recording Directory and extension ('.dat' or '.idx') will be added automatically.";

// Exclusive access to the component while an RPC changes a setting.
constexpr std::int32_t rpc_change_event = 3;
} // namespace

Component_info make_writer_component_info(std::string type_name, Message_text display_name,
                                          Message_text description, std::string icon)
{
    return Component_info(
        std::move(type_name),
        {{"input", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Input",
                                  "Incoming messages that are to be stored on a device.")}},
        {{"recording_location_output",
          Component_pipe(Message_type_set({"recording_location_write"}), "Recording Location",
                         "Connect to the recording location to write to.")}},
        // One delivery at a time: records must reach the files in the order
        // in which the messages arrived.
        message_processing_policy::Exclusive, std::move(display_name), std::move(description),
        {Component_keyword::file_system(), Component_keyword::rpc()}, std::move(icon));
}

Base_type_writer_settings::Base_type_writer_settings()
    : filename_stem(prop::filename_stem_property_definition(filename_description, "")),
      location(deprecated_setting_text())
{
}

void Base_type_writer_settings::publish(Property_owner& owner, const std::string& log_name) const
{
    builtin::add_property_group(owner, filename_stem, "keldo::cmp::prop::Filename_stem", log_name);
    location.publish(owner, log_name);
}

void Base_type_writer_settings::read(const Property_access& properties)
{
    location.root.read_value(properties);
    filename_stem.read_value(properties);
    location.maximum_size_per_writer.read_value(properties);
    location.maximum_total_recording_size.read_value(properties);
    location.maximum_disk_usage_fraction.read_value(properties);
    location.copy_directory.read_value(properties);
}

void Base_type_writer_settings::use_recording_location(const Property_access& recording_location)
{
    location.root.read_value(recording_location);
}

bool Base_type_writer_settings::apply_rpc_value(Property_access& properties,
                                                const keldo::pb::controlmessages::v1::RPCRequest& request,
                                                const msg::Rpc_call& call)
{
    return filename_stem.set_from_rpc(properties, request, call) ||
           location.set_from_rpc(properties, request, call);
}

template <typename Hash>
Base_type_writer_component<Hash>::Base_type_writer_component(const Plugin_callback_data& callbacks,
                                                             const Property_id_to_value_map* values,
                                                             const Component_info& info)
    : Plugin_component_implementation(callbacks)
{
    refuse_stored_values(values, info);
    settings_.publish(*this, info.display_name().str());
    rpc_manager_ =
        make_recording_rpc_manager(info, property_access(),
                                   [this](const msg::Rpc_request& request, const msg::Rpc_call& call)
                                   { set_rpc_property_value(request, call); });
}

template <typename Hash> Base_type_writer_component<Hash>::~Base_type_writer_component()
{
    guard_.reset();
    node_.reset();
}

template <typename Hash> bool Base_type_writer_component<Hash>::initialize(const Component_context& context)
{
    log_name_ = describe();
    settings_.read(property_access());

    const std::string stem = settings_.filename_stem.value().value_or("");
    if (stem.empty())
    {
        KELDO_LOG(Error, make_log_message(format("%s should not be empty.", "Filename").str()));
        return false;
    }
    if (fs::path(stem).has_parent_path())
    {
        KELDO_LOG(Error,
                  make_log_message(format("%s should not contain a directory path.", "Filename").str()));
        return false;
    }
    deprecated_mode_ = true;

    const auto connections = cmp::connection_information(context, log_name_, true);
    if (!connections)
        return false;
    const std::string instance_id = prop::read_string(property_access(), "instance_id");
    const auto connected = cmp::check_output_pipe_connections(
        *connections, instance_id, get_component_info(), "recording_location_output", {0, 1},
        std::set<std::string>{recording_location_type_name()}, log_name_);
    if (!connected)
        return false;
    if (connected->empty())
    {
        KELDO_LOG(Warning, make_log_message("Please use the Recording Location component."));
        return true;
    }
    deprecated_mode_ = false;
    settings_.use_recording_location(connected->front()->properties());
    return true;
}

template <typename Hash> bool Base_type_writer_component<Hash>::start()
{
    const fs::path root = settings_.location.root.value().value().path;
    auto node = std::make_shared<Node>(settings_.filename_stem.value().value());
    auto manager = util::rec::Recording_manager::instance();
    // The location's limits come first: a writer that joins a running
    // recording gets its directory as it connects, under those limits.
    const double fraction = settings_.location.maximum_disk_usage_fraction.value().value();
    if (deprecated_mode_)
    {
        manager->set_limits(root, settings_.location.maximum_size_per_writer.value().value().bytes,
                            settings_.location.maximum_total_recording_size.value().value().bytes, fraction);
        const fs::path copy = settings_.location.copy_directory.value().value().path;
        if (!copy.empty())
            manager->add_copy_directory(root, copy);
    }
    node->connect(*manager, root);
    node_ = std::move(node);
    manager_ = manager;
    joined_root_ = root;
    if (deprecated_mode_)
        guard_ = std::make_unique<util::rec::Recording_location_guard>(manager, root, fraction);
    return true;
}

template <typename Hash> bool Base_type_writer_component<Hash>::stop()
{
    guard_.reset();
    if (manager_ && joined_root_)
        manager_->release_location(*joined_root_);
    joined_root_.reset();
    node_.reset();
    manager_.reset();
    return true;
}

template <typename Hash>
bool Base_type_writer_component<Hash>::process_message_exclusive(const std::string&,
                                                                 const Input_message& message,
                                                                 const Delivery_record&)
{
    const auto base_type = message_cast<msg::Base_type_safe_message>(message);
    if (node_)
        node_->write(base_type->get_base_type_safe());
    return true;
}

template <typename Hash>
void Base_type_writer_component<Hash>::process_control_message(
    keldo::pb::controlmessages::v1::MessageBase& message)
{
    rpc_manager_->process_control_message(message);
}

template <typename Hash>
void Base_type_writer_component<Hash>::set_rpc_property_value(const msg::Rpc_request& request,
                                                              const msg::Rpc_call& call)
{
    const auto access = lock_processing_exclusive(rpc_change_event);
    settings_.apply_rpc_value(property_access(), request, call);
}

template class Base_type_writer_component<std::nullptr_t>;
template class Base_type_writer_component<ext::openssl::crypto::Sha256>;

} // namespace keldo::cmp::plg::diskio

// The file writer components: they record the BaseType messages of their
// input into the data and index files of a recording location, with or
// without a SHA-256 digest file. Both plugins are this class with their own
// description.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/plg/diskio/recording_location_properties.h"
#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/util/rec/recording_location_writer_node.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace keldo::util::rec
{
class Recording_manager;
class Recording_location_guard;
} // namespace keldo::util::rec

namespace keldo::cmp::plg::diskio
{

// The writer's own settings: the file name stem and, deprecated, a root
// location with its limits for use without a Recording Location component.
struct Base_type_writer_settings
{
    Base_type_writer_settings();

    void publish(Property_owner& owner, const std::string& log_name) const;
    void read(const Property_access& properties);
    // The root becomes the connected location's; its limits are the location's business.
    void use_recording_location(const Property_access& location);
    bool apply_rpc_value(Property_access& properties,
                         const keldo::pb::controlmessages::v1::RPCRequest& request,
                         const msg::Rpc_call& call);

    prop::Text_property_definition_record filename_stem;
    Recording_location_records location;
};

// A file writer's description: its pipes, keywords and processing policy, with the texts and icon of one
// writer.
Component_info make_writer_component_info(std::string type_name, Message_text display_name,
                                          Message_text description, std::string icon);

// Hash: std::nullptr_t (data and index files) or keldo::ext::openssl::crypto::Sha256.
template <typename Hash> class Base_type_writer_component : public Plugin_component_implementation
{
  public:
    // Stored values are refused (Component_construction_from_properties_not_supported).
    Base_type_writer_component(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values,
                               const Component_info& info);
    ~Base_type_writer_component() override;

    bool initialize(const Component_context& context) override;
    bool start() override;
    bool stop() override;
    // Deliveries come one at a time (the exclusive processing policy).
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;

    // The step of the RPC "set" method: the setting and the property change together.
    void set_rpc_property_value(const msg::Rpc_request& request, const msg::Rpc_call& call);

  private:
    using Node = keldo::msg::container::v1::Recording_location_writer_node<Hash>;

    Base_type_writer_settings settings_;
    bool deprecated_mode_ = true;
    std::string log_name_;
    std::unique_ptr<msg::Rpc_manager> rpc_manager_;
    // While running: the node, the manager it joined and the root it joined
    // under, which stop releases whatever the settings say by then.
    std::shared_ptr<Node> node_;
    std::shared_ptr<util::rec::Recording_manager> manager_;
    std::optional<std::filesystem::path> joined_root_;
    std::unique_ptr<util::rec::Recording_location_guard> guard_;
};

extern template class Base_type_writer_component<std::nullptr_t>;
extern template class Base_type_writer_component<ext::openssl::crypto::Sha256>;

} // namespace keldo::cmp::plg::diskio

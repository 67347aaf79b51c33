// The node "COMPONENT_MANAGER_SERVICE": knows the installed components. It
// registers the built-in and extension types, loads the component plugins
// from the search paths, answers LIST_PIPELINE_COMPONENTS and LOAD_COMPONENTS,
// and sends one description event per component.
#pragma once

#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/program_option.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/single_shot_runnable.h"
#include "keldo/util/path_containment.h"

#include <boost/program_options/variables_map.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::cmp::man
{
class Component_manager;
}

namespace keldo::lyr::msg::system_v2
{

namespace pimpl
{
class Events_service;
}

class Component_manager_node
{
  public:
    using Description = pb::controlmessages::v1::PipelineComponentPlugin;
    using Descriptions = std::vector<Description>;
    // Where description events go (the events service's publish).
    using Publisher = std::function<void(const sys::Message_handle&)>;

    // Registers the built-in types and those of the loaded extensions'
    // component factories (without extension manager: keldo::Invalid_pointer)
    // and empties the plugin set; then reads "v2-cmp-search-path", joins the
    // bus for LOAD_COMPONENTS and LIST_PIPELINE_COMPONENTS and loads the
    // plugins of the search paths.
    Component_manager_node(std::shared_ptr<sys::Service_bus> bus,
                           const boost::program_options::variables_map& variables, Publisher publisher);
    // Stops a running description sender and waits for it first.
    ~Component_manager_node();
    Component_manager_node(const Component_manager_node&) = delete;
    Component_manager_node& operator=(const Component_manager_node&) = delete;

    // The option's paths when given, else "./keldo_plugins" when that folder
    // exists, else none.
    std::vector<std::filesystem::path> search_paths() const;
    void load_components(const std::vector<std::filesystem::path>& paths);

    // The body of the description sender.
    void send_component_descriptions(const run::Simple_single_shot_runnable::Keep_running& keep_running);

    // The description of one component type: from an instance when one can
    // be made, else from the type's static description.
    static Description describe(const std::string& type_name,
                                const std::function<void(Description&)>& from_instance,
                                const std::function<void(Description&)>& from_type);

    const sys::Node& node() const { return node_; }
    Descriptions descriptions() const;

  private:
    void handle(const sys::Message_ptr& message);
    void list_components(pb::controlmessages::v1::MessageBase& control);
    void load_requested_components(pb::controlmessages::v1::MessageBase& control);
    void start_description_sender();
    // What a posted sender task shares with the node, so that a task that
    // runs late finds the node gone instead of reaching it.
    struct Sender_state;
    void run_description_sender(Sender_state& state);

    Program_option<std::vector<std::string>> search_path_option_;
    Publisher publisher_;
    std::shared_ptr<cmp::man::Component_manager> component_manager_;
    std::shared_ptr<Reader_writer_safe<Descriptions>> descriptions_;
    std::shared_ptr<Sender_state> sender_state_;
    // Canonical forms of the search paths: LOAD_COMPONENTS loads nothing
    // from outside them.
    std::vector<std::filesystem::path> allowed_roots_;
    sys::Node node_;
};

using util::path_inside;

} // namespace keldo::lyr::msg::system_v2

// The presentation layer as the GUI's shell sees it until the layer itself
// exists: the container "Presentation_layer" whose forwarding pipes
// "control_pipe" and "control_request_pipe" join the GUI's modules with the
// connected system's client layer, the connection state it is given (the
// remote control URL, the local server), and the notifications it sends.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/reader_writer_safe.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::msg::sys
{
class Discovery_layer;
}
namespace keldo::lyr::msg::system_v2
{
class System_v2_layer;
}

namespace keldo::lyr::prs
{

// The layer's node on a local server's bus, under the name "keldo::prs::gateway".
class Gateway_node
{
  public:
    static const std::string& node_name();

    // Joins the bus without message types; what reaches it is dropped.
    void join(const std::shared_ptr<msg::sys::Service_bus>& bus);
    bool joined() const { return node_.attached(); }

  private:
    msg::sys::Node node_;
};

class Prs_layer
{
  public:
    using Control_pipe = contracts::Pipe_implementation<msg::sys::Message_handle>;
    using Notification_signal =
        boost::signals2::signal<void(Prs_layer_notifications), keldo::detail::Catching_combiner<void>>;
    using Property_changed =
        std::shared_ptr<const pb::controlmessages::v1::events::PropertyChangedEventMessage>;
    using Property_changed_signal =
        boost::signals2::signal<void(const Property_changed&), keldo::detail::Catching_combiner<void>>;
    using Settings = Reader_writer_safe<boost::property_tree::ptree>;

    Prs_layer();
    Prs_layer(const Prs_layer&) = delete;
    Prs_layer& operator=(const Prs_layer&) = delete;

    const Pipe_container& pipe_container() const { return pipes_; }

    // Joins the pipes of a controller's or layer's container with the pipes
    // of the same names, both ways, labelled with the other's name; gives the
    // names joined.
    Pipe_container::Names connect_controller_pipes(const Pipe_container& other);
    // The same for a module's container, and taking it off again.
    Pipe_container::Names connect_module_pipes(const Pipe_container& module);
    Pipe_container::Names disconnect_module_pipes(const Pipe_container& module);

    // The discovery layer's "control_pipe" feeds this layer's.
    void attach_discovery_layer(msg::sys::Discovery_layer& layer);

    // Kept for the gateway: the connected system's control URL, the local server.
    void set_remote_control_url(std::optional<std::string> url);
    void set_local_server(std::weak_ptr<msg::system_v2::System_v2_layer> server);
    std::optional<std::string> remote_control_url() const;
    std::shared_ptr<msg::system_v2::System_v2_layer> local_server() const;

    // The connected system changed: notification 1.
    void system_changed();

    Notification_signal& notification_signal() { return notifications_; }
    Property_changed_signal& property_changed_signal() { return property_changed_; }

    // A module's access; it offers nothing yet.
    std::shared_ptr<Presentation_access> presentation_access(const std::string& module_name) const;
    // The settings tree, empty until settings are applied.
    std::weak_ptr<Settings> settings() const { return settings_; }
    // Stores the tree as the settings and reports notification 2.
    void apply_settings(const boost::property_tree::ptree& settings);
    Gateway_node& gateway_node() { return gateway_; }

  private:
    std::shared_ptr<Control_pipe> control_pipe_;
    std::shared_ptr<Control_pipe> control_request_pipe_;
    Pipe_container pipes_;
    mutable std::mutex mutex_;
    std::optional<std::string> remote_control_url_;
    std::weak_ptr<msg::system_v2::System_v2_layer> local_server_;
    Notification_signal notifications_;
    Property_changed_signal property_changed_;
    std::shared_ptr<Settings> settings_;
    Gateway_node gateway_;
};

} // namespace keldo::lyr::prs

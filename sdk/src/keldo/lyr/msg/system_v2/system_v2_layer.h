// The System V2 layer, the heart of the service program: the service-node bus
// with every service node, the control endpoints with their processor nodes
// and bridges, the program options of the message layer, and a life-cycle
// signal that the nodes and other observers react to. It is itself the bus
// node "System_V2", which copies the answers broadcast on the bus to its
// in-process control pipe.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/property_container_configuration_manager.h"
#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/node.h"
#include "keldo/lyr/msg/system_v2/layer_start_failure.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/scheduler_engine_access.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/runnable.h"

#include <boost/program_options/variables_map.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::util
{
class Period_timer;
}

namespace keldo::lyr::msg::sys
{
struct Client_nodes;
}

namespace keldo::lyr::msg::system_v2
{

struct Service_nodes;

namespace pimpl
{
class Events_service;
}
class Scheduler_engine_node;

class System_v2_layer : public Scheduler_engine_access
{
  public:
    using Runnable_list = std::vector<std::shared_ptr<run::Runnable>>;
    using Layer_signal = boost::signals2::signal<void(const System_v2_layer&, sys::Layer_event),
                                                 keldo::detail::Catching_combiner<void>>;
    using Control_pipe = contracts::Pipe_implementation<sys::Message_handle>;
    using Discovered_system = pb::controlmessages::v1::discovery::DiscoveredSystemMessage;
    using System_record = Reader_writer_safe<Discovered_system>;

    // Reads its options from the process-wide parsed options. Without the
    // shared thread pool throws keldo::Invalid_pointer.
    System_v2_layer();
    // With the options given (tests).
    explicit System_v2_layer(const boost::program_options::variables_map& variables);
    ~System_v2_layer() override;
    System_v2_layer(const System_v2_layer&) = delete;
    System_v2_layer& operator=(const System_v2_layer&) = delete;

    // Assembles the node graph (at most three passes), emits Nodes_created
    // and returns the runnables for the caller to start, in list order. When
    // the control security cannot start, throws Layer_start_failure with the
    // security block; so does a control endpoint that cannot be bound, after
    // an Error naming it and the reason.
    Runnable_list create_runnables(const std::string& system_guid);
    Runnable_list initialize(const std::string& system_guid) { return create_runnables(system_guid); }

    // The client mode: the client nodes that carry this program's requests
    // to the system given by set_discovered_system (at most three passes),
    // and their runnables for the caller to start. system_guid: the guid of
    // the system served.
    Runnable_list build_client(const std::string& system_guid);

    // Replaces the record of the served system, prints "signal changed" and
    // emits System_changed.
    void set_discovered_system(const Discovered_system& system);
    // Emits Reset: the client layer is about to serve another system.
    void reset();
    void set_system_guid(const std::string& guid) { system_guid_ = guid; }

    // Publishes a PROPERTY_CHANGED event with the event to the clients of
    // the events service; without one nothing happens.
    void publish_property_changed(const pb::controlmessages::v1::events::PropertyChangedEventMessage& event);
    // Routes the RPC requests whose recipient begins with the prefix to the
    // named node; nothing without an RPC node.
    void add_rpc_prefix_route(const std::string& prefix, const std::string& node_name);

    // The layer itself is a non-blocking runnable started after the others.
    void start();
    void stop();

    std::shared_ptr<cmp::Component> find_vertex(const std::string& id) const override;
    std::shared_ptr<sch::Scheduler_pipe> find_output(const std::string& id) const override;

    // Prints every answer that the layer sees; connected once.
    void show_upstream();

    Layer_signal& layer_signal() { return layer_signal_; }
    bool running() const { return running_; }
    const std::string& role() const { return role_; }
    const std::string& system_guid() const { return system_guid_; }
    const std::string& service_url() const { return service_url_; }
    const std::shared_ptr<sys::Service_bus>& service_bus() const { return service_bus_; }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return control_pipe_; }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return control_request_pipe_; }
    const Pipe_container& pipe_container() const { return pipe_container_; }
    const sys::Node& node() const { return node_; }
    pimpl::Events_service* events_service() const;
    Scheduler_engine_node* scheduler_engine_node() const;
    const Service_nodes& service_nodes() const { return *service_nodes_; }
    const sys::Client_nodes* client_nodes() const { return client_nodes_.get(); }
    const std::shared_ptr<System_record>& system_record() const { return system_record_; }

  private:
    friend struct Layer_assembly;

    void on_bus_message(const sys::Message_ptr& message);
    void on_control_request(const sys::Message_handle& message);
    void emit(sys::Layer_event event);
    void publish_shutting_down();

    sys::Node node_;
    std::string role_;
    std::string system_guid_;
    const boost::program_options::variables_map& variables_;
    std::shared_ptr<sys::Service_bus> service_bus_;
    std::shared_ptr<cmp::Property_container_configuration_manager_safe> configurator_table_;
    std::shared_ptr<util::Period_timer> period_timer_;
    std::string service_url_;
    std::string local_client_url_;
    // The system that a client layer serves.
    std::shared_ptr<System_record> system_record_;
    boost::signals2::scoped_connection upstream_printer_;
    std::atomic<bool> running_{false};
    Layer_signal layer_signal_;
    std::shared_ptr<Control_pipe> control_pipe_;
    std::shared_ptr<Control_pipe> control_request_pipe_;
    Pipe_container pipe_container_;
    std::unique_ptr<Service_nodes> service_nodes_;
    // The client nodes; the service program has none.
    std::unique_ptr<sys::Client_nodes> client_nodes_;
    std::vector<std::shared_ptr<sys::Router_bus>> router_buses_;
};

} // namespace keldo::lyr::msg::system_v2

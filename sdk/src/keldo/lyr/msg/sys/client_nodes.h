// The client nodes of a client layer (the System V2 layer in client mode and
// the System V1 layer) and the steps that make them: capabilities client,
// statistics client (System V2 only), network client, ping client and
// events client, each tied to the layer's bus, timer, system record, control
// pipe and life-cycle signal.
#pragma once

#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/capabilities_client_node.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/lyr/msg/sys/events_client.h"
#include "keldo/lyr/msg/sys/layer_event.h"
#include "keldo/lyr/msg/sys/network_client_node.h"
#include "keldo/lyr/msg/sys/ping_client_node.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/run/runnable.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::lyr::msg::sys
{

// What the client nodes take of their layer.
struct Client_layer_parts
{
    std::shared_ptr<Service_bus> bus;
    std::shared_ptr<util::Period_timer> timer;
    std::shared_ptr<Reader_writer_safe<Discovered_system>> system;
    std::shared_ptr<contracts::Pipe_implementation<Message_handle>> control_pipe;
    // The layer's own address; the events client starts at its port plus one.
    std::string address;
    // Connects a slot to the layer's life-cycle signal.
    std::function<boost::signals2::connection(std::function<void(Layer_event)>)> connect_layer;
};

struct Client_nodes
{
    // The nodes in their order; each null until made.
    std::unique_ptr<pimpl::Capabilities_client_node> capabilities;
    std::unique_ptr<pimpl::Client_node_base> statistics;
    std::unique_ptr<pimpl::Network_client_node> network;
    std::unique_ptr<pimpl::Ping_client_node> ping;
    std::unique_ptr<pimpl::Events_client> events;
    // Released first, so no signal reaches a node that is going.
    std::vector<boost::signals2::scoped_connection> connections;

    Client_nodes() = default;
    Client_nodes(const Client_nodes&) = delete;
    Client_nodes& operator=(const Client_nodes&) = delete;
    ~Client_nodes();

    // Requests of the layer's modules go here; none before it exists.
    std::optional<Node_id> network_id() const;

    bool complete(bool with_statistics) const
    {
        return capabilities && network && ping && events && (!with_statistics || statistics);
    }
};

// Each step makes its node when it is missing and what it needs exists.
// Capabilities: needs the network client; joins the bus as "LIST_COMPONENTS"
// for the answer types and watches the control pipe.
void make_capabilities_client(Client_nodes& nodes, const Client_layer_parts& parts,
                              std::vector<Message_type> initial_queue,
                              const std::vector<Message_type>& answer_types);
void make_network_client(Client_nodes& nodes, const Client_layer_parts& parts);
// Needs the network client; its state changes go out on the control pipe.
void make_ping_client(Client_nodes& nodes, const Client_layer_parts& parts);
// Adds the subscriber's runnable.
void make_events_client(Client_nodes& nodes, const Client_layer_parts& parts,
                        std::vector<std::shared_ptr<run::Runnable>>& runnables);

// Writes an answer that a layer's node saw on the bus to the layer's control
// pipe, from the shared pool: the pipe's readers may take their time, and the
// sender may still hold the message.
void post_answer(const Message_handle& answer,
                 const std::shared_ptr<contracts::Pipe_implementation<Message_handle>>& pipe);

// Whether the system's control service is a serial line ("com://").
bool serial_control_service(const Discovered_system& system);

} // namespace keldo::lyr::msg::sys

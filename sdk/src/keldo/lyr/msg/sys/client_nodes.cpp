/*
 * Builds the client nodes of a layer and ties them to its bus, timer, control pipe and life-cycle
 * signal. The network client must be made before the capabilities and ping clients, which take its
 * id as their target; the events client does not depend on it. Messages from the network, ping and
 * events clients go to the control pipe, where the capabilities client watches for changes that
 * call for new requests. The slots hold raw node pointers, so teardown order matters.
 */
#include "keldo/lyr/msg/sys/client_nodes.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/cmp/system_services.h"
#include "keldo/ext/bst/asio/io_service_context.h"

namespace keldo::lyr::msg::sys
{

Client_nodes::~Client_nodes()
{
    // This handler holds a raw pointer to the ping client and is not among the connections, so it
    // is cleared on its own before that node goes.
    if (network)
        network->set_link_renewed_handler({});
    // The layer and ping-state slots are disconnected before the nodes they point to are
    // destroyed.
    connections.clear();
    events.reset();
    ping.reset();
    network.reset();
    statistics.reset();
    capabilities.reset();
}

std::optional<Node_id> Client_nodes::network_id() const
{
    if (!network)
        return std::nullopt;
    return network->node().id();
}

void post_answer(const Message_handle& answer,
                 const std::shared_ptr<contracts::Pipe_implementation<Message_handle>>& pipe)
{
    // The task owns copies of both shared handles, so pipe and answer live until it has run.
    // Messages without a response are dropped there, not in the caller.
    boost::asio::post(*ext::bst::asio::Io_service_context::instance()->io_service(),
                      [pipe, answer]
                      {
                          if (answer->read()->has_response())
                              pipe->flow_model()->write(answer);
                      });
}

bool serial_control_service(const Discovered_system& system)
{
    const auto* control = cmp::find_service_by_urn(system, cmp::control_service_urn());
    return control && control->url().find("com://") != std::string::npos;
}

void make_capabilities_client(Client_nodes& nodes, const Client_layer_parts& parts,
                              std::vector<Message_type> initial_queue,
                              const std::vector<Message_type>& answer_types)
{
    // Does nothing without a network client, so a caller may repeat the step once that exists.
    if (nodes.capabilities || !nodes.network)
        return;
    auto node = std::make_unique<pimpl::Capabilities_client_node>(std::move(initial_queue));
    // The pointer stays valid when the unique_ptr is moved into nodes below, since the node itself
    // does not move.
    auto* raw = node.get();
    node->attach(parts.bus, answer_types);
    node->configure(nodes.network->node().id(), parts.timer);
    node->keep_watcher(parts.control_pipe->flow_model()->connect_reader(
        [raw](const Message_handle& message)
        { pimpl::run_guarded("Capabilities_client_node", [&] { raw->on_event_message(message); }); }));
    nodes.connections.emplace_back(parts.connect_layer(
        [raw, system = parts.system](Layer_event event)
        {
            // The serial flag starts false and is worked out from the system record at each
            // System_changed, an event that on_layer_event itself ignores.
            if (event == Layer_event::System_changed)
                raw->set_serial_client(serial_control_service(*system->read()));
            raw->on_layer_event(event);
        }));
    nodes.capabilities = std::move(node);
}

void make_network_client(Client_nodes& nodes, const Client_layer_parts& parts)
{
    if (nodes.network)
        return;
    auto node = std::make_unique<pimpl::Network_client_node>(
        parts.bus,
        [pipe = parts.control_pipe](const Message_handle& message) { pipe->flow_model()->write(message); },
        parts.system);
    auto* raw = node.get();
    nodes.connections.emplace_back(
        parts.connect_layer([raw](Layer_event event) { raw->on_layer_event(event); }));
    nodes.network = std::move(node);
}

void make_ping_client(Client_nodes& nodes, const Client_layer_parts& parts)
{
    if (nodes.ping || !nodes.network)
        return;
    auto node = std::make_unique<pimpl::Ping_client_node>();
    auto* raw = node.get();
    node->attach(parts.bus);
    node->configure(nodes.network->node().id(), parts.timer);
    // Cleared by Client_nodes' destructor before the ping client goes.
    nodes.network->set_link_renewed_handler(
        [raw] { pimpl::run_guarded("Ping_client_node", [&] { raw->on_link_renewed(); }); });
    // This is how a lost or regained connection reaches the capabilities client: the state message
    // goes through the control pipe to its watcher.
    nodes.connections.emplace_back(raw->state_signal().connect(
        [pipe = parts.control_pipe](const Message_handle& message) { pipe->flow_model()->write(message); }));
    nodes.connections.emplace_back(
        parts.connect_layer([raw](Layer_event event) { raw->on_layer_event(event); }));
    nodes.ping = std::move(node);
}

void make_events_client(Client_nodes& nodes, const Client_layer_parts& parts,
                        std::vector<std::shared_ptr<run::Runnable>>& runnables)
{
    // Returning here also keeps the runnable from being added twice.
    if (nodes.events)
        return;
    auto node = std::make_unique<pimpl::Events_client>(
        cmp::events_url(parts.address),
        [pipe = parts.control_pipe](const Message_handle& message) { pipe->flow_model()->write(message); });
    auto* raw = node.get();
    node->attach(parts.bus);
    nodes.connections.emplace_back(parts.connect_layer([raw, system = parts.system](Layer_event event)
                                                       { raw->on_layer_event(event, *system); }));
    // Must come before the move, which leaves node null.
    runnables.push_back(node->runnable());
    nodes.events = std::move(node);
}

} // namespace keldo::lyr::msg::sys

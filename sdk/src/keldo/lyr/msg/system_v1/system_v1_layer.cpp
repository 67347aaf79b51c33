/*
 * Carries control messages between the layer's two pipes and the client nodes on its own bus. A
 * request read from the request pipe goes on to the network client node, and an answer that
 * reaches node_ is posted to control_pipe_v1_. Both ways are shut while running_ is false, and
 * requests also need the nodes that assemble_nodes makes, so the layer passes requests only once
 * it is assembled and started. Start, stop, reset and a changed system are told to the client
 * nodes through the signal events_.
 */
#include "keldo/lyr/msg/system_v1/system_v1_layer.h"

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/msg/sys/client_nodes.h"
#include "keldo/lyr/msg/sys/control_message_tracing.h"
#include "keldo/util/period_timer.h"
#include "keldo/util/program_options.h"

namespace keldo::lyr::msg::system_v1
{

namespace v1 = pb::controlmessages::v1;

Program_option<bool> show_upstream_option()
{
    return {"show-upstream", "Display upstream messages."};
}

boost::program_options::options_description system_v1_option_group()
{
    boost::program_options::options_description group("System V1", 80, 40);
    // The prefix has to match the "v1-" that the constructor gives to read, or the parsed switch
    // would not be found.
    show_upstream_option().add_to(Option_registrar(group, "v1-"));
    return group;
}

System_v1_layer::System_v1_layer() : System_v1_layer(util::process_wide_variables_map()) {}

System_v1_layer::System_v1_layer(const boost::program_options::variables_map& variables)
    : node_bus_(std::make_shared<sys::Service_bus>()), period_timer_(util::Period_timer::instance()),
      address_("tcp://127.0.0.1:12345"), system_(std::make_shared<System_record>()),
      control_pipe_v1_(std::make_shared<Control_pipe>("control_pipe_v1", contracts::out_direction)),
      control_request_v1_pipe_(
          std::make_shared<Control_pipe>("control_request_v1_pipe", contracts::in_direction)),
      pipes_("System_v1_layer")
{
    pipes_.add_shared_pipe(control_pipe_v1_);
    pipes_.add_shared_pipe(control_request_v1_pipe_);
    // The reader is in place from here on, but on_control_request drops every request until nodes_
    // exists and start has run.
    control_request_v1_pipe_->flow_model()->set_reader([this](const sys::Message_handle& m)
                                                       { on_control_request(m); });
    node_.attach(
        "System_V1", node_bus_,
        {v1::LIST_PIPELINE_COMPONENTS, v1::LIST_DIRECTORY_CONTENTS, v1::LIST_GRABBER_PLUGINS, v1::PING,
         v1::DISCOVER_DEVICES, v1::GET_RUNNING_STATE, v1::GET_PIPELINE},
        [this](const sys::Message_ptr& message) { on_bus_message(message); },
        util::bus::immediate_processing);
    auto show = show_upstream_option();
    show.read(variables, "v1-");
    if (show.given() && show.value())
        attach_upstream_printer();
}

System_v1_layer::~System_v1_layer()
{
    // Cleared first, so that both message handlers return early during the teardown. Stopped is
    // emitted while the client nodes still exist, because nodes_ is reset last.
    running_ = false;
    emit(sys::Layer_event::Stopped);
    node_.detach();
    // The pipe is shared and can outlive the layer, so the reader that captured this is replaced
    // by one that does nothing.
    control_request_v1_pipe_->flow_model()->set_reader([](const sys::Message_handle&) {});
    nodes_.reset();
}

System_v1_layer::Runnable_list System_v1_layer::assemble_nodes()
{
    if (!nodes_)
        nodes_ = std::make_unique<sys::Client_nodes>();
    auto& nodes = *nodes_;
    sys::Client_layer_parts parts{
        node_bus_,
        period_timer_,
        system_,
        control_pipe_v1_,
        address_,
        [this](std::function<void(sys::Layer_event)> slot)
        {
            return events_.connect([slot = std::move(slot)](const System_v1_layer&, sys::Layer_event event)
                                   { slot(event); });
        }};
    static const std::vector<sys::Message_type> answer_types{
        v1::LIST_PIPELINE_COMPONENTS, v1::LIST_DIRECTORY_CONTENTS, v1::PING,        v1::DISCOVER_DEVICES,
        v1::DISCOVER_SYSTEMS,         v1::GET_RUNNING_STATE,       v1::GET_PIPELINE};
    Runnable_list runnables;
    // Each pass works on the same nodes_ and the loop ends early once complete(false) holds. A
    // later call on a complete set makes no pass and returns an empty list.
    for (int pass = 0; pass < 3 && !nodes.complete(false); ++pass)
    {
        sys::make_capabilities_client(nodes, parts, sys::pimpl::system_v1_capability_request_types(),
                                      answer_types);
        sys::make_network_client(nodes, parts);
        sys::make_ping_client(nodes, parts);
        sys::make_events_client(nodes, parts, runnables);
    }
    return runnables;
}

void System_v1_layer::set_discovered_system(const sys::Discovered_system& system)
{
    {
        // The inner scope ends the write access before the event goes out, so a slot for
        // System_changed can read the record.
        auto record = system_->write();
        record->CopyFrom(system);
    }
    emit(sys::Layer_event::System_changed);
}

void System_v1_layer::reset()
{
    emit(sys::Layer_event::Reset);
}

void System_v1_layer::attach_upstream_printer()
{
    if (upstream_printer_.connected())
        return;
    upstream_printer_ = control_pipe_v1_->flow_model()->connect_reader(
        [](const sys::Message_handle& message) { sys::print_upstream_message(message); });
}

void System_v1_layer::start()
{
    // Set before the event, so that a request sent by a slot in reaction to Started is not
    // dropped.
    running_ = true;
    emit(sys::Layer_event::Started);
}

void System_v1_layer::stop()
{
    running_ = false;
    emit(sys::Layer_event::Stopped);
}

void System_v1_layer::emit(sys::Layer_event event)
{
    events_(*this, event);
}

void System_v1_layer::on_control_request(const sys::Message_handle& message)
{
    if (!running_ || !message || !nodes_)
        return;
    // Without a network client node the request is dropped and gets no answer.
    if (const auto network = nodes_->network_id())
        node_bus_->send_to(*network, sys::make_bus_message(message), node_.id());
}

// In the sender's thread, as the System V2 layer does.
void System_v1_layer::on_bus_message(const sys::Message_ptr& message)
{
    if (!running_ || !message->is_response)
        return;
    sys::post_answer(message->message, control_pipe_v1_);
}

} // namespace keldo::lyr::msg::system_v1

#include "keldo/lyr/msg/system_v2/system_v2_layer.h"

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/zmq/bind_check.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/client_nodes.h"
#include "keldo/lyr/msg/sys/control_message_tracing.h"
#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/lyr/msg/system_v2/output_catalog.h"
#include "keldo/lyr/msg/system_v2/own_control_endpoint.h"
#include "keldo/lyr/msg/system_v2/service_nodes.h"
#include "keldo/lyr/msg/system_v2/statistics_client_node.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/run/runnable_wrapper_with_type.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/period_timer.h"
#include "keldo/util/program_options.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/man/extension_components.h"
#include "keldo/xtn/man/extension_manager.h"

#include <zmq.h>

#include <iostream>

namespace keldo::lyr::msg::system_v2
{

namespace v1 = pb::controlmessages::v1;

namespace
{
void log_layer(const std::string& text)
{
    KELDO_LOG(Info, log::join_with_colon("System_v2_layer", text));
}
} // namespace

// One pass of the node graph's assembly: each step creates its node when it
// is missing and its prerequisites exist.
struct Layer_assembly
{
    Layer_assembly(System_v2_layer& layer, System_v2_layer::Runnable_list& runnables)
        : layer(layer), runnables(runnables)
    {
    }

    System_v2_layer& layer;
    System_v2_layer::Runnable_list& runnables;
    bool all_present = true;

    Service_nodes& nodes() { return *layer.service_nodes_; }
    const auto& variables() const { return layer.variables_; }

    void note(bool present) { all_present = all_present && present; }
    void connect_layer(const std::function<void(sys::Layer_event)>& slot)
    {
        nodes().layer_connections.emplace_back(layer.layer_signal_.connect(
            [slot](const System_v2_layer&, sys::Layer_event event) { slot(event); }));
    }

    // The control server's CURVE settings, which the event publisher shares;
    // read once. A failure (Security_start_failure, a Layer_start_failure)
    // ends the assembly with the security block.
    const std::map<std::string, std::string>& security_settings()
    {
        if (!security_)
        {
            const auto info = util::app::Application_info::instance();
            std::optional<std::filesystem::path> clients;
            if (const auto folder = curve_clients_option_value(variables()))
                clients = *folder;
            security_ = control_security_settings(
                curve_option_value(variables()), info ? info->user_data_directory() : std::filesystem::path(),
                util::app::this_machine_identifier(), clients);
            // The clients inside the service reach its control socket as it runs.
            const auto key = security_->find("curve_server_private_key");
            ext::zmq::set_control_server_key(
                key == security_->end() ? std::nullopt : std::optional<std::string>(key->second));
        }
        return *security_;
    }

    // Created in every pass's first step; its runnable only when discovery is on.
    void ensure_discoverable_system_node()
    {
        auto& node = nodes().discoverable_system_node;
        if (!node)
        {
            const auto& security = security_settings();
            const auto curve = security.find("curve_server");
            node = std::make_shared<sys::pimpl::Discoverable_system_node>(
                sys::pimpl::Discoverable_system_node::Options{
                    discovery_option(), name_option(), webbuilder_endpoint_option(), webbuilder_option(),
                    discovery_endpoint_option()},
                variables(), layer.service_url_, layer.system_guid_, layer.service_bus_,
                curve != security.end() && curve->second == "on");
            connect_layer([discoverable = node.get()](sys::Layer_event event)
                          { discoverable->on_layer_event(event); });
            if (node->discovery_enabled())
            {
                KELDO_LOG(Debug, "Discoverability requested");
                runnables.push_back(node->runnable());
            }
            else
                KELDO_LOG(Debug, "Discoverability not requested");
        }
        note(true);
    }

    void ensure_events_service()
    {
        auto& events = nodes().events_service;
        if (!events)
        {
            events = std::make_unique<pimpl::Events_service>(layer.service_bus_, layer.service_url_,
                                                             variables(), security_settings());
            connect_layer([service = events.get()](sys::Layer_event event)
                          { service->on_layer_event(event); });
            events->start_log_events();
        }
        note(true);
    }

    void ensure_state_dependent_options_node()
    {
        auto& node = nodes().state_dependent_options_node;
        if (!node && nodes().scheduler_engine_node && nodes().events_service)
            // The engine node leaves after this node's requests have ended:
            // the endpoints, the only senders of PERSIST_PIPELINE, go first.
            node = std::make_unique<pimpl::State_dependent_program_options_node>(
                layer.service_bus_, variables(), nodes().events_service->event_signal(),
                [engine = nodes().scheduler_engine_node.get()] { return engine->current_pipeline(); });
        note(node != nullptr);
    }

    void ensure_component_manager_node()
    {
        auto& node = nodes().component_manager_node;
        if (!node && nodes().events_service)
        {
            auto* events = nodes().events_service.get();
            node = std::make_unique<Component_manager_node>(layer.service_bus_, variables(),
                                                            [events](const sys::Message_handle& m)
                                                            { events->publish(m); });
        }
        note(node != nullptr);
    }

    void ensure_scheduler_engine_node()
    {
        auto& node = nodes().scheduler_engine_node;
        if (!node && nodes().component_manager_node && nodes().events_service && nodes().rpc_node)
        {
            node = std::make_unique<Scheduler_engine_node>(layer.service_bus_, variables(),
                                                           layer.configurator_table_, build_output_catalog);
            nodes().rpc_node->add_prefix_route("", node->node().name());
            auto* events = nodes().events_service.get();
            nodes().layer_connections.emplace_back(node->event_output().connect(
                [events](const sys::Message_ptr& m) { events->publish(m->message); }));
            connect_layer([engine = node.get()](sys::Layer_event event)
                          { engine->on_layer_event(int(event)); });
            // Its periodic check renews the recording directories when a
            // location breaks its size rules.
            runnables.push_back(node->recording_manager());
        }
        note(node != nullptr);
    }

    void ensure_device_discovery_node()
    {
        auto& node = nodes().device_discovery_node;
        if (!node && nodes().events_service && nodes().component_manager_node)
        {
            auto* events = nodes().events_service.get();
            node = std::make_unique<pimpl::Device_discovery_node>(
                layer.service_bus_, variables(),
                [events](const sys::Message_handle& m) { events->publish(m); },
                pimpl::Device_discovery_node::load_extension_discoverers());
            // The service's stop waits for no sweep that is still queued.
            connect_layer(
                [raw = node.get()](sys::Layer_event event)
                {
                    if (event == sys::Layer_event::Stopped)
                        raw->refuse_sweeps();
                    else if (event == sys::Layer_event::Started)
                        raw->allow_sweeps();
                });
        }
        note(node != nullptr);
    }

    void ensure_file_system_node()
    {
        if (!nodes().file_system_node)
            nodes().file_system_node = std::make_unique<File_system_manager_node>(layer.service_bus_);
        note(true);
    }

    void ensure_data_content_node()
    {
        auto& node = nodes().data_content_node;
        if (!node && nodes().events_service)
        {
            node = std::make_unique<pimpl::Data_content_node>(layer.service_bus_, variables(),
                                                              util::process_wide_option_description());
            auto* events = nodes().events_service.get();
            nodes().layer_connections.emplace_back(
                node->event_signal().connect([events](const sys::Message_handle& m) { events->publish(m); }));
        }
        note(node != nullptr);
    }

    void ensure_system_catalog_node()
    {
        if (!nodes().system_catalog_node)
            nodes().system_catalog_node = std::make_unique<pimpl::System_catalog_node>(layer.service_bus_);
        note(true);
    }

    void ensure_easy_requests_node()
    {
        if (!nodes().easy_requests_node)
            nodes().easy_requests_node = std::make_unique<pimpl::Easy_requests_node>(
                layer.service_bus_, variables(), layer.system_guid_);
        note(true);
    }

    void ensure_extension_provider_node()
    {
        auto& node = nodes().extension_provider_node;
        if (!node && nodes().events_service && nodes().rpc_node)
        {
            node = std::make_unique<Extension_provider_node>(layer.service_bus_);
            nodes().events_service->subscribe(node->node().id());
            node->set_context(layer.configurator_table_);
            nodes().rpc_node->add_prefix_route("keldo::xtn::", node->node().name());
        }
        note(node != nullptr);
    }

    void ensure_rpc_node()
    {
        if (!nodes().rpc_node)
            nodes().rpc_node = std::make_unique<pimpl::Rpc_node>(layer.service_bus_);
        note(true);
    }

    void ensure_ping_reply_node()
    {
        if (!nodes().ping_node)
            nodes().ping_node = std::make_unique<sys::pimpl::Ping_service_node>(layer.service_bus_);
        note(true);
    }

    void ensure_network_endpoint()
    {
        auto& processor = nodes().network_processor_node;
        if (!processor)
            processor = std::make_shared<sys::Network_processor_node>();
        auto& service = nodes().network_service;
        if (!service)
        {
            // Before anything runs: a service that cannot be reached on its
            // control endpoint gives up with the reason instead.
            if (const auto reason = ext::zmq::bind_failure(ZMQ_REP, layer.service_url_))
            {
                const auto text = log::join_with_colon(
                    "System_v2_layer",
                    format("Cannot bind the control endpoint '%s': %s", layer.service_url_, *reason).text);
                KELDO_LOG(Error, text);
                throw Layer_start_failure(text.text + "\n");
            }
            service = std::make_unique<sys::pimpl::Network_service>(layer.service_url_, layer.service_bus_,
                                                                    processor, security_settings());
            // Clients inside the process given a host and port tell by it
            // whether they reach this service.
            set_own_control_endpoint(layer.service_url_);
            connect_layer([network = service.get()](sys::Layer_event event)
                          { network->on_layer_event(event); });
            runnables.push_back(service->runnable());
        }
        if (!nodes().network_bridges.router_side)
            nodes().network_bridges = connect_processor(*processor);
        note(true);
    }

    void ensure_serial_endpoint()
    {
        auto& processor = nodes().serial_processor_node;
        if (!processor)
            processor = std::make_shared<sys::pimpl::Serial_processor_node>();
        auto& service = nodes().serial_service;
        if (!service)
        {
            service = std::make_unique<sys::pimpl::Serial_service>(com_service_option(), processor);
            service->open(variables());
            processor->serial_port = service->runnable();
            add_serial_port_runnable(*processor, runnables);
        }
        if (!nodes().serial_bridges.router_side)
            nodes().serial_bridges = connect_processor(*processor);
        note(true);
    }

    sys::pimpl::Bridge_pair connect_processor(sys::Synchronous_to_asynchronous_node& processor)
    {
        auto router_bus = sys::create_router_bus();
        layer.router_buses_.push_back(router_bus);
        processor.connect_to_router(router_bus);
        auto bridges = sys::pimpl::create_bridge(router_bus, layer.service_bus_, processor.id(),
                                                 processor.write_queue());
        processor.set_target(bridges.router_side->id());
        return bridges;
    }

    static void add_serial_port_runnable(const sys::pimpl::Serial_processor_node& processor,
                                         System_v2_layer::Runnable_list& runnables)
    {
        if (processor.serial_port)
            runnables.push_back(processor.serial_port);
    }

    // One pass. The RPC node comes after the nodes that route through it, so
    // the scheduler-engine and extension provider nodes appear in the second
    // pass and the state-dependent options node in the third.
    void assemble_service_nodes()
    {
        all_present = true;
        ensure_discoverable_system_node();
        ensure_events_service();
        ensure_state_dependent_options_node();
        ensure_component_manager_node();
        ensure_scheduler_engine_node();
        ensure_device_discovery_node();
        ensure_file_system_node();
        ensure_data_content_node();
        ensure_system_catalog_node();
        ensure_easy_requests_node();
        ensure_extension_provider_node();
        ensure_rpc_node();
        ensure_ping_reply_node();
        ensure_network_endpoint();
        ensure_serial_endpoint();
    }

    std::optional<std::map<std::string, std::string>> security_;
};

System_v2_layer::System_v2_layer() : System_v2_layer(util::process_wide_variables_map()) {}

System_v2_layer::System_v2_layer(const boost::program_options::variables_map& variables)
    : variables_(variables), service_bus_(std::make_shared<sys::Service_bus>()),
      period_timer_(util::Period_timer::instance()), service_url_(default_network_service_url()),
      local_client_url_("tcp://127.0.0.1:12345"), system_record_(std::make_shared<System_record>()),
      control_pipe_(std::make_shared<Control_pipe>("control_pipe", contracts::out_direction)),
      control_request_pipe_(std::make_shared<Control_pipe>("control_request_pipe", contracts::in_direction)),
      pipe_container_("System_v2_layer"), service_nodes_(std::make_unique<Service_nodes>())
{
    pipe_container_.add_shared_pipe(control_pipe_);
    pipe_container_.add_shared_pipe(control_request_pipe_);
    control_request_pipe_->flow_model()->set_reader([this](const sys::Message_handle& m)
                                                    { on_control_request(m); });
    node_.attach(
        "System_V2", service_bus_,
        {v1::LIST_PIPELINE_COMPONENTS, v1::LIST_DIRECTORY_CONTENTS, v1::LIST_GRABBER_PLUGINS, v1::PING,
         v1::GET_CONNECTION_STATISTICS, v1::DISCOVER_DEVICES, v1::GET_OUTPUT_CATALOG, v1::GET_RUNNING_STATE,
         v1::LOAD_COMPONENTS, v1::GET_PIPELINE, v1::GET_DATA_CONTENT, v1::SET_DATA_CONTENT,
         v1::GET_SYSTEM_CATALOG},
        [this](const sys::Message_ptr& message) { on_bus_message(message); },
        util::bus::immediate_processing);
    auto show = show_upstream_option();
    show.read(variables_);
    if (show.value())
        show_upstream();
    const auto url = network_service_url_option(variables_);
    if (url.first)
        service_url_ = url.second;
}

System_v2_layer::~System_v2_layer()
{
    running_ = false;
    publish_shutting_down();
    emit(sys::Layer_event::Stopped);
    node_.detach();
    control_request_pipe_->flow_model()->set_reader([](const sys::Message_handle&) {});
    client_nodes_.reset();
    router_buses_.clear();
    service_nodes_.reset();
}

System_v2_layer::Runnable_list System_v2_layer::create_runnables(const std::string& system_guid)
{
    role_ = "server";
    system_guid_ = system_guid;
    const auto extensions = xtn::man::Extension_manager::instance();
    if (!extensions)
        throw Invalid_pointer();
    configurator_table_ = xtn::man::make_property_container_configuration_manager(extensions->extensions());

    Runnable_list runnables;
    Layer_assembly assembly(*this, runnables);
    for (int pass = 0; pass < 3; ++pass)
    {
        assembly.assemble_service_nodes();
        if (assembly.all_present)
            break;
    }
    emit(sys::Layer_event::Nodes_created);
    log_layer(format("Initialized as %s with system identifier %s.", role_, system_guid_).text);
    return runnables;
}

System_v2_layer::Runnable_list System_v2_layer::build_client(const std::string& system_guid)
{
    role_ = "client";
    system_guid_ = system_guid;
    if (!client_nodes_)
        client_nodes_ = std::make_unique<sys::Client_nodes>();
    auto& nodes = *client_nodes_;
    sys::Client_layer_parts parts{
        service_bus_,
        period_timer_,
        system_record_,
        control_pipe_,
        local_client_url_,
        [this](std::function<void(sys::Layer_event)> slot)
        {
            return layer_signal_.connect(
                [slot = std::move(slot)](const System_v2_layer&, sys::Layer_event event) { slot(event); });
        }};
    static const std::vector<sys::Message_type> answer_types{
        v1::LIST_PIPELINE_COMPONENTS, v1::LIST_DIRECTORY_CONTENTS, v1::LIST_GRABBER_PLUGINS, v1::PING,
        v1::DISCOVER_DEVICES,         v1::DISCOVER_SYSTEMS,        v1::GET_RUNNING_STATE,    v1::GET_PIPELINE,
        v1::GET_OUTPUT_CATALOG,       v1::GET_DATA_CONTENT,        v1::GET_SYSTEM_CATALOG};

    Runnable_list runnables;
    for (int pass = 0; pass < 3 && !nodes.complete(true); ++pass)
    {
        sys::make_capabilities_client(nodes, parts, sys::pimpl::default_capability_request_types(),
                                      answer_types);
        if (!nodes.statistics && nodes.network && nodes.events)
        {
            auto statistics = std::make_unique<pimpl::Statistics_client_node>();
            auto* raw = statistics.get();
            if (statistics->read_options(variables_, system_v2_option_prefix()))
            {
                statistics->attach_bus(service_bus_);
                statistics->configure(nodes.network->node().id(), period_timer_);
                nodes.connections.emplace_back(
                    parts.connect_layer([raw](sys::Layer_event event) { raw->on_layer_event(event); }));
                nodes.events->add_listener(statistics->node().id());
            }
            else
                KELDO_LOG(Debug, "Connection statistics client not requested");
            nodes.statistics = std::move(statistics);
        }
        sys::make_network_client(nodes, parts);
        sys::make_ping_client(nodes, parts);
        sys::make_events_client(nodes, parts, runnables);
    }
    log_layer(format("Initialized as %s with system identifier %s.", role_, system_guid_).text);
    return runnables;
}

void System_v2_layer::set_discovered_system(const Discovered_system& system)
{
    {
        auto record = system_record_->write();
        record->CopyFrom(system);
    }
    KELDO_LOG_STREAM(Debug) << "signal changed" << std::endl;
    emit(sys::Layer_event::System_changed);
}

void System_v2_layer::reset()
{
    emit(sys::Layer_event::Reset);
}

void System_v2_layer::publish_property_changed(const v1::events::PropertyChangedEventMessage& event)
{
    auto* events = events_service();
    if (!events)
        return;
    v1::MessageBase message;
    auto* entry = message.add_events();
    entry->set_type(v1::events::PROPERTY_CHANGED);
    *entry->mutable_propertychangedevent() = event;
    events->publish(sys::make_message_handle(std::move(message)));
}

void System_v2_layer::add_rpc_prefix_route(const std::string& prefix, const std::string& node_name)
{
    if (service_nodes_ && service_nodes_->rpc_node)
        service_nodes_->rpc_node->add_prefix_route(prefix, node_name);
}

void System_v2_layer::start()
{
    // The service's extension runnables end with each stop and come back
    // with the next start.
    if (service_nodes_ && service_nodes_->extension_provider_node)
        service_nodes_->extension_provider_node->add_category(xtn::cap::names::system_v2_service());
    running_ = true;
    log_layer("Running.");
    emit(sys::Layer_event::Started);
}

void System_v2_layer::stop()
{
    running_ = false;
    publish_shutting_down();
    emit(sys::Layer_event::Stopped);
    // Their starts may still wait in the pool when the stop comes first (a
    // stop signal during start-up): ending them here cancels those starts,
    // which would otherwise run, and block, after the service has stopped.
    if (service_nodes_ && service_nodes_->extension_provider_node)
        service_nodes_->extension_provider_node->remove_all_categories();
    log_layer("Stopped.");
}

void System_v2_layer::publish_shutting_down()
{
    if (auto* events = events_service())
    {
        try
        {
            events->publish_type(v1::events::SHUTTING_DOWN);
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Warning, e);
        }
    }
}

void System_v2_layer::emit(sys::Layer_event event)
{
    layer_signal_(*this, event);
}

pimpl::Events_service* System_v2_layer::events_service() const
{
    return service_nodes_ ? service_nodes_->events_service.get() : nullptr;
}

Scheduler_engine_node* System_v2_layer::scheduler_engine_node() const
{
    return service_nodes_ ? service_nodes_->scheduler_engine_node.get() : nullptr;
}

std::shared_ptr<cmp::Component> System_v2_layer::find_vertex(const std::string& id) const
{
    const auto* engine = scheduler_engine_node();
    return engine ? engine->component_by_name(id) : nullptr;
}

std::shared_ptr<sch::Scheduler_pipe> System_v2_layer::find_output(const std::string& id) const
{
    const auto* engine = scheduler_engine_node();
    return engine ? engine->pipe_by_name(id) : nullptr;
}

void System_v2_layer::show_upstream()
{
    if (upstream_printer_.connected())
        return;
    upstream_printer_ = control_pipe_->flow_model()->connect_reader(
        [](const sys::Message_handle& message) { sys::print_upstream_message(message); });
}

// Runs in the sender's thread: every request of the node's types passes here,
// and dropping it costs less than a pool task would. Answers go on to the
// pipe from the pool, since the pipe's readers may take their time and the
// sender may still hold the message.
void System_v2_layer::on_bus_message(const sys::Message_ptr& message)
{
    if (!running_ || !message->is_response)
        return;
    sys::post_answer(message->message, control_pipe_);
}

void System_v2_layer::on_control_request(const sys::Message_handle& message)
{
    if (!running_ || !message)
        return;
    // Requests from in-process code go to the network client node of a
    // client layer; without one they are dropped.
    if (!client_nodes_)
        return;
    if (const auto network = client_nodes_->network_id())
        node_.bus()->send_to(*network, sys::make_bus_message(message), node_.id());
}

} // namespace keldo::lyr::msg::system_v2

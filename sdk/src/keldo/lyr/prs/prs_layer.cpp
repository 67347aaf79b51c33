#include "keldo/lyr/prs/prs_layer.h"

#include "keldo/cmp/component.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/msg/sys/discovery_layer.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/lyr/prs/catalog_manager.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/control.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/dynamic_linker.h"
#include "keldo/lyr/prs/endpoint_manager.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/gateway_node.h"
#include "keldo/lyr/prs/linker.h"
#include "keldo/lyr/prs/logging_manager.h"
#include "keldo/lyr/prs/message_sampler.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/pipe_manager.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/presentation_access_handler.h"
#include "keldo/lyr/prs/presentation_manager.h"
#include "keldo/lyr/prs/presentation_request_handler.h"
#include "keldo/lyr/prs/resource_store.h"
#include "keldo/lyr/prs/runnable_manager.h"
#include "keldo/lyr/prs/settings_manager.h"
#include "keldo/lyr/prs/transformer_manager.h"
#include "keldo/lyr/scheduler_engine_access.h"

#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

namespace keldo::lyr::prs
{

namespace v1 = pb::controlmessages::v1;

namespace
{
// A delivery that is running when its manager is released holds that
// manager, and through it the router, until it returns: waits for those,
// bounded, so that a rebuild does not make the new managers while the old
// ones still answer.
void wait_until_released(const std::vector<std::weak_ptr<const void>>& parts, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& part : parts)
        while (!part.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

const std::string& Gateway_bus_node::node_name()
{
    return Gateway_node::node_name();
}

void Gateway_bus_node::join(const std::shared_ptr<lyr::msg::sys::Service_bus>& bus)
{
    node_.attach(node_name(), bus, {},
                 [this](const lyr::msg::sys::Message_ptr& message)
                 {
                     Handler handler;
                     {
                         const std::lock_guard<std::mutex> lock(mutex_);
                         handler = handler_;
                     }
                     if (handler)
                         handler(message);
                 });
}

void Gateway_bus_node::set_handler(Handler handler)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
}

void Gateway_bus_node::create_client(const std::string& address)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    client_address_ = address;
}

std::optional<std::string> Gateway_bus_node::client_address() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return client_address_;
}

void Gateway_bus_node::set_forward_to_node_bus(Forward_to_node_bus forward)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    forward_to_node_bus_ = std::move(forward);
}

void Gateway_bus_node::set_forward_to_named_node(Forward_to_named_node forward)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    forward_to_named_node_ = std::move(forward);
}

Prs_layer::Prs_layer() : Prs_layer(std::nullopt, Hooks{}) {}

Prs_layer::Prs_layer(Presentation_options options, Hooks hooks)
    : Prs_layer(std::optional<Presentation_options>(std::move(options)), std::move(hooks))
{
}

Prs_layer::Prs_layer(std::optional<Presentation_options> options, Hooks hooks)
    : pool_(ext::bst::asio::Io_service_context::instance()), pool_users_(pool_.use_count()),
      pipe_manager_(std::make_shared<Pipe_manager>()), options_(std::move(options)), hooks_(std::move(hooks))
{
    if (hooks_.notifications)
        notification_signal().connect(hooks_.notifications);
    const auto gate = gate_;
    gateway_.set_handler(
        [this, gate](const lyr::msg::sys::Message_ptr& message)
        {
            gate->run(
                [&]
                {
                    const auto node = gateway();
                    const std::lock_guard<std::mutex> lock(gateway_mutex_);
                    if (node)
                        node->handle_rpc_request(message);
                });
        });
    rebuild();
}

Prs_layer::~Prs_layer()
{
    // A delivery inside the handler (a rebuild on a pool thread) ends first;
    // later ones find the gate closed.
    gate_->close();
    std::vector<std::weak_ptr<const void>> released;
    {
        const std::lock_guard<std::mutex> lock(managers_mutex_);
        access_handlers_.clear();
        router_connection_ = {};
        released = {gateway_node_, router_,       documents_,     resources_, settings_, clock_,          endpoints_,
                    transformers_, presentations_, runnables_, linker_,   dynamic_linker_, request_handler_,
                    logging_,      catalogs_,      sampler_};
        released.insert(released.end(), {scanner_, playback_, control_});
        release_managers();
    }
    // A delivery that was running when the managers went holds its manager
    // (and through it the router and the shared pool) until it returns. The
    // layer's end waits for those, bounded, so that no part of the build is
    // left to a pool thread after the layer (at a program's exit, after the
    // singletons the pool's end still uses).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const auto& part : released)
        while (!part.expired() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A part whose last owner was a delivery ends on that pool thread and
    // lets go of the pool last of all; the layer's own hold keeps the pool's
    // end off its workers. What the build held is back once the count is
    // where it was before the first build.
    const auto pool_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (pool_.use_count() > pool_users_ && std::chrono::steady_clock::now() < pool_deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool_.reset();
}

const Pipe_container& Prs_layer::pipe_container() const
{
    const std::lock_guard<std::mutex> lock(pipe_mutex_);
    return pipe_manager_->pipe_container();
}

Pipe_container::Names Prs_layer::connect_controller_pipes(const Pipe_container& other)
{
    return pipe_container().connect_common_pipes({other.name()}, other);
}

Pipe_container::Names Prs_layer::connect_module_pipes(const Pipe_container& module)
{
    return pipe_container().connect_common_pipes({module.name()}, module);
}

Pipe_container::Names Prs_layer::disconnect_module_pipes(const Pipe_container& module)
{
    return pipe_container().disconnect_common_pipes({module.name()}, module);
}

void Prs_layer::attach_discovery_layer(lyr::msg::sys::Discovery_layer& layer)
{
    connect_controller_pipes(layer.pipe_container());
}

void Prs_layer::set_connected_endpoint(std::optional<std::string> endpoint)
{
    const std::lock_guard<std::mutex> lock(configuration_mutex_);
    gateway_endpoint_ = std::move(endpoint);
}

std::optional<std::string> Prs_layer::connected_endpoint() const
{
    const std::lock_guard<std::mutex> lock(configuration_mutex_);
    return gateway_endpoint_;
}

void Prs_layer::set_local_system(const std::shared_ptr<lyr::msg::system_v2::System_v2_layer>& system)
{
    const std::lock_guard<std::mutex> lock(pipe_mutex_);
    local_system_ = system;
    pipe_manager_->set_pipe_provider(std::weak_ptr<Scheduler_engine_access>(system));
    const std::lock_guard<std::mutex> presented_lock(presented_->mutex);
    presented_->provider = std::weak_ptr<Scheduler_engine_access>(system);
}

std::shared_ptr<lyr::msg::system_v2::System_v2_layer> Prs_layer::local_server() const
{
    const std::lock_guard<std::mutex> lock(pipe_mutex_);
    return local_system_.lock();
}

void Prs_layer::set_pipe_provider(std::weak_ptr<Scheduler_engine_access> provider)
{
    const std::lock_guard<std::mutex> lock(pipe_mutex_);
    {
        const std::lock_guard<std::mutex> presented_lock(presented_->mutex);
        presented_->provider = provider;
    }
    pipe_manager_->set_pipe_provider(std::move(provider));
}

std::optional<bool> Prs_layer::Presented_pipeline::is_secret(const std::string& recipient,
                                                           const std::string& key) const
{
    std::shared_ptr<Scheduler_engine_access> pipeline;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        pipeline = provider.lock();
    }
    if (!pipeline || recipient.empty())
        return std::nullopt;
    try
    {
        const auto component = pipeline->find_vertex(recipient);
        if (!component)
            return std::nullopt;
        if (const auto property = component->properties().find_property(key))
            return property->is_secret();
    }
    catch (const std::exception&)
    {
    }
    return std::nullopt;
}

void Prs_layer::notify(int command)
{
    std::shared_ptr<msg::Message_router> router;
    Receiver_id id = 0;
    {
        const std::lock_guard<std::mutex> lock(managers_mutex_);
        router = router_;
        id = router_connection_.id;
    }
    if (router)
        router->dispatch(msg::make_message(msg::types::command, command), id);
}

void Prs_layer::reset()
{
    notify(msg::commands::stop);
    rebuild();
}

void Prs_layer::notify_listeners(Prs_layer_notifications notification)
{
    notifications_.write(notification).release();
}

template <typename Manager, typename... Args>
std::shared_ptr<Manager> Prs_layer::make_manager(const char* name, Args&&... args)
{
    if (hooks_.before_manager)
        hooks_.before_manager(name);
    auto manager = std::make_shared<Manager>(std::forward<Args>(args)...);
    manager->connect(router_);
    return manager;
}

void Prs_layer::release_managers()
{
    control_changes_.disconnect();
    control_.reset();
    playback_.reset();
    scanner_.reset();
    request_handler_.reset();
    dynamic_linker_.reset();
    linker_.reset();
    sampler_.reset();
    runnables_.reset();
    presentations_.reset();
    transformers_.reset();
    endpoints_.reset();
    clock_.reset();
    settings_.reset();
    catalogs_.reset();
    logging_.reset();
    resources_.reset();
    documents_.reset();
    if (gateway_node_)
        gateway_node_->close();
    gateway_node_.reset();
    router_.reset();
}

void Prs_layer::rebuild()
{
    notify_listeners(Prs_layer_notifications::before_rebuild);
    {
        const Presentation_options options =
            options_ ? *options_ : Presentation_options::from_process_options();
        const std::lock_guard<std::mutex> pipe_lock(pipe_mutex_);
        const std::lock_guard<std::mutex> configuration_lock(configuration_mutex_);
        const std::lock_guard<std::mutex> managers_lock(managers_mutex_);
        try
        {
            build(options);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG_STREAM(Warning) << "Not should throw! " << e.what() << std::endl;
        }
    }
    notify_listeners(Prs_layer_notifications::rebuilt);
}

// Runs under the three mutexes. The managers are made in their fixed order,
// each attached to the new router as soon as it exists: the gateway node,
// the document store, the resource store, the logging and catalog managers,
// the settings manager, the clock, the endpoint, transformer and
// presentation managers, the runnable manager, the message sampler, the
// linker, the dynamic linker, the presentation request handler, the folder
// scanner, the playback manager and the control part; those that this build
// has take their places in it. Everything is released in the reverse order
// first, the router last.
void Prs_layer::build(const Presentation_options& options)
{
    access_handlers_.clear();
    router_connection_ = {};
    const std::vector<std::weak_ptr<const void>> previous = {router_, documents_, settings_, clock_,
                                                             playback_, control_};
    release_managers();
    wait_until_released(previous, std::chrono::seconds(2));

    router_ = std::make_shared<msg::Message_router>();
    if (hooks_.router_created)
        hooks_.router_created(router_);
    gateway_node_ = make_manager<Gateway_node>("Gateway_node");
    documents_ = make_manager<Document_store>("Document_store");
    resources_ = make_manager<Resource_store>("Resource_store");
    logging_ = make_manager<Logging_manager>("Logging_manager");
    catalogs_ = make_manager<Catalog_manager>("Catalog_manager");
    settings_ = make_manager<Settings_manager>("Settings_manager", options.settings_path);
    clock_ = make_manager<Clock>("Clock");
    endpoints_ = make_manager<Endpoint_manager>("Endpoint_manager", pipe_manager_);
    endpoints_->set_system_endpoint(gateway_endpoint_);
    transformers_ = make_manager<Transformer_manager>("Transformer_manager");
    presentations_ = make_manager<Presentation_manager>("Presentation_manager");
    runnables_ = make_manager<Runnable_manager>("Runnable_manager", clock_);
    sampler_ = make_manager<Message_sampler>("Message_sampler", endpoints_);
    // The sampler connects to each new endpoint adapter before the runnable
    // manager can start it, so that no source's first messages (a disk
    // source's preview) pass before the sampler listens.
    if (endpoints_ && sampler_)
    {
        const std::weak_ptr<Message_sampler> sampler = sampler_;
        endpoints_->observe_announcements(
            [sampler](const std::shared_ptr<Adapter>& adapter)
            {
                if (const auto listening = sampler.lock())
                    listening->register_source(adapter);
            });
    }
    // The linker's lookups outlive no build: it holds the endpoint manager weakly.
    const std::weak_ptr<Endpoint_manager> endpoints = endpoints_;
    linker_ = make_manager<Linker>(
        "Linker",
        [endpoints](const Document& document) -> std::shared_ptr<Adapter>
        {
            const auto manager = endpoints.lock();
            return manager ? manager->find_adapter(document) : nullptr;
        },
        transformers_, presentations_);
    dynamic_linker_ = make_manager<Dynamic_linker>("Dynamic_linker", documents_);
    request_handler_ = make_manager<Presentation_request_handler>("Presentation_request_handler", documents_);
    scanner_ = make_manager<Folder_scanner>("Folder_scanner");
    playback_ = make_manager<Playback_manager>("Playback_manager", clock_);
    control_ = make_manager<Control>("Control", documents_, scanner_, playback_, clock_);
    control_changes_ = control_->property_changed_signal().connect(
        [this](const Property_changed& event) { property_changed_(event); });

    if (gateway_endpoint_)
    {
        gateway_.create_client(*gateway_endpoint_);
        gateway_node_->set_machine_identifier(connected_machine_.value_or(std::string()));
        gateway_node_->create_client(*gateway_endpoint_);
    }
    // Traced traffic shows a property's values only where its definition
    // says it holds no secret: the control node's own, or the presented
    // pipeline's (the gateway adds what it learns from answers).
    const std::shared_ptr<const Presented_pipeline> presented = presented_;
    gateway_node_->set_secret_check(
        [presented, control = std::weak_ptr<Control>(control_)](
            const std::string& recipient, const std::string& key) -> std::optional<bool>
        {
            if (recipient == part_names::control)
            {
                if (const auto node = control.lock())
                    if (const auto property = node->rpc_manager().properties().find_property(key))
                        return property->is_secret();
                return std::nullopt;
            }
            return presented->is_secret(recipient, key);
        });
    gateway_node_->set_reply_delivery([this](const lyr::msg::sys::Message_ptr& message)
                                      { forward_to_node_bus(message); });
    gateway_node_->set_node_delivery(
        [this](const lyr::msg::sys::Message_ptr& message, const std::string& name)
        { forward_to_named_node(message, name); });
    gateway_.set_forward_to_node_bus([this](const lyr::msg::sys::Message_ptr& message)
                                     { forward_to_node_bus(message); });
    gateway_.set_forward_to_named_node(
        [this](const lyr::msg::sys::Message_ptr& message, const std::string& name)
        { forward_to_named_node(message, name); });
    pipe_manager_->connect(router_);
    // Read here for the control part, which becomes a sink of the clock's
    // ticks when it is on.
    heartbeat_ = options.heartbeat;
    if (heartbeat_)
        control_->Sink_push<Clock_info>::connect(clock_->shared_interface());

    const auto gate = gate_;
    router_connection_ = router_->connect(msg::Message_router::Slot(
        [this, gate](const msg::Message_ptr& message) { gate->run([&] { on_message(message); }); }));
    router_->subscribe_all(router_connection_.id);
    router_->register_name(router_connection_.id, part_names::layer);

    settings_->publish();
    router_->dispatch(msg::make_message(msg::types::command, msg::commands::start), router_connection_.id);
}

void Prs_layer::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        if (msg::payload<int>(*message) == msg::commands::rebuild)
            reset();
        break;
    case msg::types::control:
    {
        const auto& control = msg::payload<msg::Control_message>(*message);
        if (!control)
            break;
        std::vector<v1::events::EventBase> events;
        {
            const auto read = control->read();
            events.assign(read->events().begin(), read->events().end());
        }
        for (const auto& event : events)
            if (event.type() == v1::events::NEW_PIPELINE_STATE && event.has_newpipelinestateevent() &&
                event.newpipelinestateevent().state() ==
                    v1::events::NewPipelineStateEventMessage::RUNNINGSTATE_INITIALIZED)
                reset();
        break;
    }
    case msg::types::settings:
        notify_listeners(Prs_layer_notifications::settings_changed);
        break;
    case msg::types::resources_changed:
        notify_listeners(Prs_layer_notifications::resources_changed);
        break;
    default:
        break;
    }
}

std::shared_ptr<Presentation_access> Prs_layer::presentation_access(const std::string& module_name)
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    auto& access = access_handlers_[module_name];
    if (!access)
        access = std::make_shared<Presentation_access_handler>(module_name, presentations_, resources_);
    return access;
}

std::weak_ptr<Prs_layer::Settings> Prs_layer::settings() const
{
    const std::lock_guard<std::mutex> lock(configuration_mutex_);
    return settings_ ? settings_->settings() : std::weak_ptr<Settings>();
}

void Prs_layer::apply_settings(const boost::property_tree::ptree& settings)
{
    std::shared_ptr<Settings_manager> manager;
    {
        const std::lock_guard<std::mutex> lock(configuration_mutex_);
        manager = settings_;
    }
    if (manager)
        manager->apply(settings);
}

void Prs_layer::forward_to_node_bus(const lyr::msg::sys::Message_ptr& message)
{
    if (message && message->message)
        gateway_.node().reply(message);
}

void Prs_layer::forward_to_named_node(const lyr::msg::sys::Message_ptr& message, const std::string& name)
{
    const auto& node = gateway_.node();
    if (!node.bus() || !message || !message->message)
        return;
    if (const auto id = node.bus()->find_id(name))
        node.bus()->send_to(*id, message, node.id());
}

std::shared_ptr<Gateway_node> Prs_layer::gateway() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return gateway_node_;
}

void Prs_layer::set_connected_machine(std::optional<std::string> hardware_id)
{
    const std::lock_guard<std::mutex> lock(configuration_mutex_);
    connected_machine_ = std::move(hardware_id);
}

std::shared_ptr<msg::Message_router> Prs_layer::router() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return router_;
}

Prs_layer::Receiver_id Prs_layer::router_id() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return router_connection_.id;
}

std::shared_ptr<Document_store> Prs_layer::document_store() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return documents_;
}

std::shared_ptr<Settings_manager> Prs_layer::settings_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return settings_;
}

std::shared_ptr<Resource_store> Prs_layer::resource_store() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return resources_;
}

std::shared_ptr<Transformer_manager> Prs_layer::transformer_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return transformers_;
}

std::shared_ptr<Presentation_manager> Prs_layer::presentation_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return presentations_;
}

std::shared_ptr<Clock> Prs_layer::clock() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return clock_;
}

std::shared_ptr<Endpoint_manager> Prs_layer::endpoint_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return endpoints_;
}

std::shared_ptr<Catalog_manager> Prs_layer::catalog_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return catalogs_;
}

std::shared_ptr<Message_sampler> Prs_layer::message_sampler() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return sampler_;
}

std::shared_ptr<Runnable_manager> Prs_layer::runnable_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return runnables_;
}

std::shared_ptr<Folder_scanner> Prs_layer::folder_scanner() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return scanner_;
}

std::shared_ptr<Playback_manager> Prs_layer::playback_manager() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return playback_;
}

std::shared_ptr<Control> Prs_layer::control() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return control_;
}

bool Prs_layer::heartbeat() const
{
    const std::lock_guard<std::mutex> lock(managers_mutex_);
    return heartbeat_;
}

} // namespace keldo::lyr::prs

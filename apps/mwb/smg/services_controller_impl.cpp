/*
 * Runs the local services and the connection to one remote system as runnables on a shared
 * io_service pool. Program options decide which local services are built; starting them turns each
 * stored runnable into a runner, and dropping the runners is how they are stopped. Later
 * connections and disconnections wait in one queue that a single pool worker drains, so they take
 * effect in the order asked. Each of the two system kinds builds its layer at its first connection
 * and reuses it afterwards. A shutdown event from the connected system queues the same
 * disconnection as a caller's request.
 */
#include "services_controller_impl.h"

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/mgr/presentation_layer_connector.h"
#include "keldo/lyr/msg/sys/discovery_layer.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/system_v1/system_v1_layer.h"
#include "keldo/lyr/msg/system_v2/system_v2_layer.h"
#include "keldo/lyr/prs/prs_layer.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/run/runnable_wrapper_with_type.h"
#include "keldo/system_type.h"
#include "keldo/util/program_options.h"

namespace keldo::app::mwb::smg
{

namespace v1 = pb::controlmessages::v1;
namespace sys = lyr::msg::sys;
using lyr::msg::system_v1::System_v1_layer;
using lyr::msg::system_v2::System_v2_layer;

namespace
{
// The runnable shares ownership of the layer, so the layer lives at least as long as a list or
// runner that holds the runnable.
template <typename T, int Type> std::shared_ptr<run::Runnable> wrap(std::shared_ptr<T> object)
{
    return std::make_shared<run::Runnable_wrapper_with_type<std::shared_ptr<T>, Type>>(std::move(object));
}

// The option is taken by value because read() stores the parsed value in it.
bool is_enabled(lyr::Program_option<po::Enable_option> option,
                const boost::program_options::variables_map& variables)
{
    option.read(variables, "");
    return option.value() == po::Enable_option::on;
}

const std::string& system_v2_name()
{
    static const std::string name =
        system_type_table().display_text(static_cast<std::int32_t>(System_type::System_v2)).text;
    return name;
}

// During static initialisation of the program that links this library.
const bool options_registered = register_services_options();
} // namespace

// Called both to declare the option and to read it, so the name and the default cannot drift apart
// between the two uses.
lyr::Program_option<po::Enable_option> v2_server_option()
{
    return {"v2-server", po::Enable_option::on, "Enable System V2 server"};
}

lyr::Program_option<po::Enable_option> discoverer_service_option()
{
    return {"discoverer-service", po::Enable_option::on, "Enable discoverer service"};
}

boost::program_options::options_description services_option_group()
{
    boost::program_options::options_description group("Services", 80, 40);
    const lyr::Option_registrar registrar(group, "");
    v2_server_option().add_to(registrar);
    discoverer_service_option().add_to(registrar);
    return group;
}

// The function-local static adds the groups once however often this is called; adding them again
// would make the option names ambiguous to the parser.
bool register_services_options()
{
    static const bool registered = []
    {
        auto& description = util::process_wide_option_description();
        description.add(services_option_group());
        description.add(sys::discoverer_option_group());
        description.add(lyr::msg::system_v1::system_v1_option_group());
        return true;
    }();
    return registered;
}

std::int32_t system_kind(const sys::Discovered_system& system)
{
    return static_cast<std::int32_t>(sys::discovered_system_kind(system));
}

Services_controller_impl::Services_controller_impl(std::function<void()> on_reset)
    : Services_controller_impl(std::move(on_reset), util::process_wide_variables_map())
{
}

Services_controller_impl::Services_controller_impl(std::function<void()> on_reset,
                                                   const boost::program_options::variables_map& variables)
    : on_reset_(std::move(on_reset)), variables_(variables),
      pool_(ext::bst::asio::Io_service_context::instance()), gate_(std::make_shared<sys::Lifetime_gate>())
{
    (void)options_registered;
    // All later work is posted to this pool, so its absence is reported here and not at the first
    // connection.
    if (!pool_ || !pool_->io_service())
        throw Invalid_pointer();
}

Services_controller_impl::~Services_controller_impl()
{
    // A posted disconnection under way ends first; one not begun never runs.
    gate_->close();
    // Locked only after the gate has closed: a task under way needs this mutex to finish, so
    // closing the gate while holding it could wait forever.
    const std::lock_guard<std::mutex> lock(mutex_);
    property_changed_.disconnect();
    connections_.clear();
    v1_running_.clear();
    v2_running_.clear();
    local_running_.clear();
}

void Services_controller_impl::set_up_local_services(const std::string& system_guid,
                                                     std::shared_ptr<lyr::prs::Prs_layer> presentation)
{
    set_up_local_services(
        system_guid, presentation
                         ? std::make_shared<lyr::mgr::Presentation_layer_connector>(std::move(presentation))
                         : nullptr);
}

// Call this once, before start_local_services(): it only appends to local_runnables_, and runners
// are made in that order. A null connector is allowed and leaves the services without a
// presentation layer.
void Services_controller_impl::set_up_local_services(
    const std::string& system_guid, std::shared_ptr<lyr::mgr::Presentation_layer_connector> presentation)
{
    connector_ = std::move(presentation);
    presentation_ = connector_ ? connector_->presentation_layer() : nullptr;
    if (is_enabled(v2_server_option(), variables_))
    {
        KELDO_LOG(Debug, format("%s server requested.", system_v2_name()));
        local_server_ = std::make_shared<System_v2_layer>(variables_);
        for (auto& runnable : local_server_->create_runnables(system_guid))
            local_runnables_.push_back(std::move(runnable));
        local_runnables_.push_back(wrap<System_v2_layer, run::Runnable::non_blocking>(local_server_));
    }
    else
        KELDO_LOG(Debug, format("%s server not requested.", system_v2_name()));

    if (is_enabled(discoverer_service_option(), variables_))
    {
        KELDO_LOG(Debug, "Discoverer service requested");
        discovery_layer_ = std::make_shared<sys::Discovery_layer>(variables_);
        // Attached before any discovery runnable starts, so the presentation layer is in place for
        // the first results.
        if (presentation_)
            presentation_->attach_discovery_layer(*discovery_layer_);
        for (auto& runnable : discovery_layer_->runnables())
            local_runnables_.push_back(std::move(runnable));
        local_runnables_.push_back(wrap<sys::Discovery_layer, run::Runnable::blocking>(discovery_layer_));
    }
    else
        KELDO_LOG(Debug, "Discoverer service not requested");
}

void Services_controller_impl::start_local_services()
{
    run::Runnable_runner_list running;
    // The old runners go before new ones are made, so no runnable has two at once. If making one
    // throws, those already in the temporary list are destroyed and local_running_ stays empty.
    local_running_.clear();
    for (const auto& runnable : local_runnables_)
        running.push_back(
            ext::bst::asio::make_io_service_runner(pool_, runnable, ext::bst::asio::start_on_worker));
    local_running_ = std::move(running);
}

void Services_controller_impl::stop_connection()
{
    {
        // Waiting changes are dropped first, or a queued connection could start again after the
        // stop. This lock is released before mutex_ is taken, so the two are not nested here.
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        queued_.clear();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (connected_)
        stop_kind(connected_kind_);
}

void Services_controller_impl::stop_local_services()
{
    // The runnables stay in local_runnables_, so start_local_services() can run them again.
    local_running_.clear();
}

// The caller holds mutex_. Kind 1 also detaches its pipes, which connect_v1 attaches again each
// time; kind 2 leaves its pipes attached, because connect_v2 attaches them only when it builds the
// layer. Another kind has nothing to stop.
void Services_controller_impl::stop_kind(std::int32_t kind)
{
    if (kind == 1)
    {
        v1_running_.clear();
        if (connector_ && v1_layer_)
            connector_->disconnect_system_v1(v1_layer_->pipe_container());
    }
    else if (kind == 2)
        v2_running_.clear();
}

// Pass only 1 or 2, as connect() does: a value other than 1 selects the kind 2 lists.
void Services_controller_impl::start_kind(std::int32_t kind)
{
    auto& runnables = kind == 1 ? v1_runnables_ : v2_runnables_;
    auto& running = kind == 1 ? v1_running_ : v2_running_;
    run::Runnable_runner_list started;
    for (const auto& runnable : runnables)
        started.push_back(
            ext::bst::asio::make_io_service_runner(pool_, runnable, ext::bst::asio::start_on_worker));
    running = std::move(started);
}

void Services_controller_impl::connect_service(const std::shared_ptr<Discovered_system_safe>& system)
{
    if (!system)
        throw Invalid_pointer();
    const std::lock_guard<std::mutex> lock(mutex_);
    // Held in a variable until connect() returns, because connect() works on a reference into it.
    const auto record = system->read();
    connect(*record);
}

void Services_controller_impl::connect_service_later(std::shared_ptr<Discovered_system_safe> system,
                                                     std::function<void()> before,
                                                     std::function<void()> after)
{
    // Checked on the caller's thread, where the exception can be seen; thrown inside the task it
    // would only be logged. If the connection itself throws later, the after callback does not
    // run.
    if (!system)
        throw Invalid_pointer();
    run_in_order(
        [this, system = std::move(system), before = std::move(before), after = std::move(after)]
        {
            if (before)
                before();
            connect_service(system);
            if (after)
                after();
        });
}

void Services_controller_impl::run_in_order(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        queued_.push_back(std::move(task));
        // One worker drains the queue. If a disconnection and then a connection are queued, the
        // first sets the flag and posts the worker; the second finds the flag set and only joins
        // the queue, so it runs second.
        if (running_queued_)
            return;
        running_queued_ = true;
    }
    // The gate is captured by value so that it outlives this object; once closed, it keeps the
    // worker from touching a destroyed controller.
    pool_->post([this, gate = gate_] { gate->run([this] { run_queued(); }); });
}

void Services_controller_impl::run_queued()
{
    for (;;)
    {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> lock(queue_mutex_);
            // The empty check and the clearing of the flag share one lock. A task added before it
            // is found by this loop, and one added after it sees false and posts a new worker, so
            // none is left stranded.
            if (queued_.empty())
            {
                running_queued_ = false;
                return;
            }
            task = std::move(queued_.front());
            queued_.pop_front();
        }
        // Runs without the queue lock, so a task may queue another. An exception that escaped
        // would leave running_queued_ true, and later tasks would wait with no worker to run them.
        try
        {
            task();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Connection change failed: %s", e.what()));
        }
    }
}

void Services_controller_impl::connect(const sys::Discovered_system& system)
{
    std::string url;
    std::string remote_guid;
    // A system without a hostname is treated as kind 2 with an empty address and guid, which
    // check_same_system() then counts as a different system.
    std::int32_t kind = 2;
    if (system.has_hostname())
    {
        url = sys::discovered_system_control_url(system);
        kind = system_kind(system);
        if (system.has_guid())
            remote_guid = system.guid();
    }
    // Must come before connected_kind_ changes: going from kind 1 to kind 2, this has to stop kind
    // 1 and detach its pipes.
    if (connected_)
        stop_kind(connected_kind_);
    connected_kind_ = kind;
    connected_ = true;

    if (kind == 1)
        connect_v1(system);
    else if (kind == 2)
    {
        connect_v2(system, remote_guid);
        if (presentation_)
            presentation_->set_connected_machine(
                system.has_hardware_id() ? std::optional<std::string>(system.hardware_id()) : std::nullopt);
        if (presentation_)
            presentation_->set_remote_control_url(url);
        check_same_system(remote_guid);
    }
    // Announced after the layer and its details are in place but before start_kind(), so the
    // switch is known before the new runners are created.
    if (presentation_)
        presentation_->system_changed();
    if (kind == 1 || kind == 2)
        start_kind(kind);
    // Discovery pauses while a system is connected; disconnect() resumes it.
    if (discovery_layer_)
        discovery_layer_->suspend();
}

void Services_controller_impl::connect_v1(const sys::Discovered_system& system)
{
    // The reused layer keeps its control pipe subscription and its runnables, so only its state,
    // the target system and the pipes removed by stop_kind() are renewed.
    if (v1_layer_)
    {
        v1_layer_->reset();
        v1_layer_->set_discovered_system(system);
        if (connector_)
            connector_->connect_system_v1(v1_layer_->pipe_container());
        return;
    }
    auto layer = std::make_shared<System_v1_layer>(variables_);
    v1_runnables_ = layer->assemble_nodes();
    v1_runnables_.push_back(wrap<System_v1_layer, run::Runnable::non_blocking>(layer));
    layer->set_discovered_system(system);
    connections_.emplace_back(layer->control_pipe()->flow_model()->connect_reader(
        [this, gate = gate_](const sys::Message_handle& message)
        { gate->run([&] { watch_for_shutdown(message, 1); }); }));
    if (connector_)
        connector_->connect_system_v1(layer->pipe_container());
    // Stored last: if a step above throws, the pointer stays empty and the next connection builds
    // a new layer.
    v1_layer_ = std::move(layer);
}

void Services_controller_impl::connect_v2(const sys::Discovered_system& system,
                                          const std::string& remote_guid)
{
    if (v2_client_layer_)
    {
        v2_client_layer_->set_discovered_system(system);
        v2_client_layer_->set_system_guid(remote_guid);
        v2_client_layer_->reset();
        return;
    }
    auto layer = std::make_shared<System_v2_layer>(variables_);
    v2_runnables_ = layer->build_client(remote_guid);
    v2_runnables_.push_back(wrap<System_v2_layer, run::Runnable::non_blocking>(layer));
    layer->set_discovered_system(system);
    connections_.emplace_back(layer->control_pipe()->flow_model()->connect_reader(
        [this, gate = gate_](const sys::Message_handle& message)
        { gate->run([&] { watch_for_shutdown(message, 2); }); }));
    if (presentation_)
        presentation_->connect_controller_pipes(layer->pipe_container());
    v2_client_layer_ = std::move(layer);
    if (local_server_)
        pair_gateway_with_local_server();
}

void Services_controller_impl::pair_gateway_with_local_server()
{
    if (!presentation_)
        return;
    const auto& bus = local_server_->service_bus();
    // Joins the gateway only if the bus does not know it yet, so the node and its route are not
    // added twice.
    if (!bus->find_id(lyr::prs::Gateway_node::node_name()))
    {
        presentation_->gateway_node().join(bus);
        local_server_->add_rpc_prefix_route("keldo::prs::", lyr::prs::Gateway_node::node_name());
    }
    // The weak pointer keeps this subscription from holding the local server alive; an event that
    // comes after the server is gone, or an empty one, is skipped.
    property_changed_ = presentation_->property_changed_signal().connect(
        [server = std::weak_ptr<System_v2_layer>(local_server_)](
            const lyr::prs::Prs_layer::Property_changed& event)
        {
            if (const auto layer = server.lock(); layer && event)
                layer->publish_property_changed(*event);
        });
}

void Services_controller_impl::check_same_system(const std::string& remote_guid)
{
    if (!presentation_)
        return;
    if (!local_server_)
    {
        presentation_->set_local_server({});
        return;
    }
    const std::string& local_guid = local_server_->system_guid();
    // An empty remote guid is not a match, even if the local one is empty too.
    if (!remote_guid.empty() && remote_guid == local_guid)
    {
        KELDO_LOG(Debug,
                  format("Server and client are running on same system: system_guid = %s", remote_guid));
        presentation_->set_local_server(local_server_);
    }
    else
    {
        KELDO_LOG(Debug, format("Server and client are not running on same system: %s != %s", remote_guid,
                                local_guid));
        presentation_->set_local_server({});
    }
}

void Services_controller_impl::disconnect_service()
{
    run_in_order([this] { disconnect(); });
}

void Services_controller_impl::disconnect()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (connected_)
            stop_kind(connected_kind_);
        // A second SHUTTING_DOWN of the same system finds nothing connected.
        connected_ = false;
        if (presentation_)
        {
            presentation_->set_local_server({});
            presentation_->set_remote_control_url(std::nullopt);
            presentation_->system_changed();
        }
        if (discovery_layer_)
            discovery_layer_->resume();
    }
    // Called after mutex_ is released, so the callback may call back into this class without a
    // deadlock. It runs even when nothing was connected.
    if (on_reset_)
        on_reset_();
}

void Services_controller_impl::watch_for_shutdown(const sys::Message_handle& message, std::int32_t kind)
{
    // The kind marks which layer sent the message: a late shutdown from the kind 1 layer is
    // ignored once connected_kind_ is 2.
    if (!message || !connected_ || kind != connected_kind_)
        return;
    const auto control = message->read();
    for (const auto& event : control->events())
    {
        if (event.type() == v1::events::SHUTTING_DOWN)
        {
            // Only queued, since stopping here would destroy the runners while a message is still
            // being handled. One such event is enough, so the rest are not read.
            disconnect_service();
            return;
        }
    }
}

} // namespace keldo::app::mwb::smg

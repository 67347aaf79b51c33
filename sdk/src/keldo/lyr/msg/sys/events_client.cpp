/*
 * Subscribes to the connected system's event publisher and passes its messages on. Layer events
 * switch forwarding on and off and, when the system changes, hand the inner Subscriber a new
 * target; the runnable starts and stops that Subscriber. Received messages come back through
 * receive, which feeds the output first and then each listener on the bus. The client's mutex
 * covers the active state, the Subscriber's own mutex its target and server, and a third the
 * listener list.
 */
#include "keldo/lyr/msg/sys/events_client.h"

#include "keldo/cmp/service_lookup.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_composer.h"
#include "keldo/ext/zmq/zmq_server.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/client_security.h"
#include "keldo/run/runnable_wrapper_with_type.h"

namespace keldo::lyr::msg::sys::pimpl
{

namespace v1 = pb::controlmessages::v1;

namespace
{
constexpr int subscriber_poll_ms = 1000;

using Subscriber_server =
    ext::zmq::Zmq_server<Message_handle, ext::zmq::Function_request_handler<Message_handle>,
                         keldo::msg::zmq::Safe_transcoder, ext::zmq::Zmq_composer>;
} // namespace

// The SUB socket. A server runs once, so every start makes a new one at the
// endpoint and with the settings of that moment; the runner that stops it
// repeats its stop until the start has returned.
class Events_client::Subscriber
{
  public:
    explicit Subscriber(std::string endpoint, std::function<void(const Message_handle&)> handler)
        : endpoint_(std::move(endpoint)), handler_(std::move(handler))
    {
    }

    void start()
    {
        std::shared_ptr<Subscriber_server> server;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // No endpoint, or security settings that were refused, means no connection: the start
            // returns at once.
            if (endpoint_.empty() || refused_)
                return;
            auto handler = std::make_shared<ext::zmq::Function_request_handler<Message_handle>>(
                [receive = handler_](Message_handle message)
                {
                    if (message)
                        receive(message);
                    return Message_handle();
                });
            try
            {
                server = std::make_shared<Subscriber_server>(ZMQ_SUB, endpoint_, handler, subscriber_poll_ms,
                                                             settings_, -1,
                                                             std::make_shared<ext::zmq::Zmq_composer>());
            }
            catch (const std::exception& e)
            {
                log::log_exception(log::Severity::Error, e);
                return;
            }
            // Stored before run, so that stop can find the server while run blocks.
            server_ = server;
        }
        // Runs outside the lock; otherwise stop and set_target would wait for the mutex until the
        // server ended by itself.
        server->run();
    }

    void stop()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (server_)
            server_->stop();
    }

    // Changes only what the next start uses. A socket that is already running keeps its old
    // endpoint and settings until it is stopped and started again.
    void set_target(std::string endpoint, Settings settings, bool refused)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        endpoint_ = std::move(endpoint);
        settings_ = std::move(settings);
        refused_ = refused;
    }

    std::string endpoint() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return endpoint_;
    }

  private:
    mutable std::mutex mutex_;
    std::string endpoint_;
    Settings settings_;
    bool refused_ = false;
    std::function<void(const Message_handle&)> handler_;
    std::shared_ptr<Subscriber_server> server_;
};

Events_client::Events_client(std::string events_endpoint, Output output) : output_(std::move(output))
{
    // The callback holds the raw this pointer beside its own copy of the gate handle, and every
    // call into receive goes through that gate.
    subscriber_ = std::make_shared<Subscriber>(
        std::move(events_endpoint), [this, gate = timer_gate_](const Message_handle& message)
        { gate->run([&] { run_guarded("Events_client", [&] { receive(message); }); }); });
    runnable_ = std::make_shared<
        run::Runnable_wrapper_with_type<std::shared_ptr<Subscriber>, run::Runnable::blocking>>(subscriber_);
}

Events_client::~Events_client()
{
    // Called here because the members of this class still exist while its destructor body runs; in
    // the base class destructor they would already be gone.
    shut_down();
}

void Events_client::attach(std::shared_ptr<Service_bus> bus)
{
    // Nothing reaches it over the bus that it would take.
    node_.attach("Events_client", std::move(bus), {}, [](const Message_ptr&) {});
}

void Events_client::on_layer_event(Layer_event event, const System_record& system)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (event)
    {
    case Layer_event::Started:
    case Layer_event::Resume:
        active_ = true;
        break;
    // A new system changes the target but leaves active_ as it is. take_system runs with mutex_
    // held and then takes the Subscriber's mutex, so code holding the Subscriber's mutex must not
    // wait for this one.
    case Layer_event::System_changed:
        take_system(*system.read());
        break;
    case Layer_event::Reset:
    case Layer_event::Stopped:
    case Layer_event::Suspend:
        // Only forwarding ends here; the socket itself is stopped through the runnable.
        active_ = false;
        break;
    default:
        break;
    }
}

void Events_client::take_system(const Discovered_system& system)
{
    const auto* events = cmp::find_service_by_urn(system, cmp::events_service_urn());
    // Without a usable events service the previous target stays in place.
    if (!events || !events->has_url() || events->protocol() != v1::Service::P_ZMQ_PUB)
        return;
    std::string url = events->url();
    if (const auto star = url.find('*'); star != std::string::npos)
        url.replace(star, 1, system.hostname());
    // The publisher of a CURVE system uses its control server's key.
    const auto security = client_security(curve_required(system), system);
    subscriber_->set_target(url, security.settings, security.outcome == Client_security::Outcome::refused);
}

void Events_client::add_listener(Node_id id)
{
    const std::lock_guard<std::mutex> lock(listeners_mutex_);
    // Ids are not checked for duplicates: a node added twice gets each message twice.
    listeners_.push_back(id);
}

void Events_client::receive(const Message_handle& message)
{
    // Held until the message has been passed on, so once on_layer_event has handled a Suspend no
    // forwarding is still under way. The output must not call active or on_layer_event on this
    // thread, as the mutex is not recursive.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!active_)
        return;
    output_(message);
    std::vector<Node_id> listeners;
    {
        const std::lock_guard<std::mutex> guard(listeners_mutex_);
        // Sending works on a copy, so listeners_mutex_ is free during the sends and add_listener
        // does not wait for them.
        listeners = listeners_;
    }
    if (!node_.bus())
        return;
    for (const auto id : listeners)
        node_.bus()->send_to(id, make_bus_message(message), node_.id());
}

std::string Events_client::endpoint() const
{
    return subscriber_->endpoint();
}

bool Events_client::active() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return active_;
}

} // namespace keldo::lyr::msg::sys::pimpl

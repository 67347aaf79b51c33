/*
 * Passes every event through one publish path: first the socket, then the in-process signal, then
 * the subscribed bus nodes. Log records reach it from the logging sink by way of a strand, and
 * DISCOVER_SYSTEMS requests from the bus are published as events before they are answered. Socket
 * and subscriber list have separate mutexes, and the signal is emitted with neither held. Log
 * events flow only after start_log_events, and the destructor cuts that source off before it
 * leaves the bus.
 */
#include "keldo/lyr/msg/system_v2/events_service.h"

#include "keldo/cmp/rpc_request.h"
#include "keldo/cmp/system_services.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/control_message.h"

#include <boost/asio/io_service_strand.hpp>
#include <boost/log/core.hpp>
#include <boost/log/expressions.hpp>

#include <zmq.h>

namespace keldo::lyr::msg::system_v2::pimpl
{

namespace cm = pb::controlmessages;
namespace v1 = pb::controlmessages::v1;

// The log sink's way into the service: tasks on one strand, so log events keep
// their order, reaching the service only while it lives.
struct Events_service::Log_event_gate
{
    Log_event_gate(boost::asio::io_service& io_service, Events_service& service)
        : strand(io_service), service(service)
    {
    }

    boost::asio::io_service::strand strand;
    sys::Lifetime_gate gate;
    // A plain reference, which tasks may use only inside the gate's run. They share ownership of
    // this struct, so one that outlives the service still finds the closed gate.
    Events_service& service;
    log::Log_throttle failure_throttle{boost::posix_time::seconds(10)};
};

Events_service::Events_service(std::shared_ptr<sys::Service_bus> bus, const std::string& service_url,
                               const boost::program_options::variables_map& variables,
                               const Settings& publisher_settings)
    : log_events_(log_events_option())
{
    log_events_.read(variables);
    endpoint_ = cmp::events_url(service_url);
    {
        const std::lock_guard<std::mutex> lock(publisher_mutex_);
        publisher_ = std::make_shared<Publisher>(ZMQ_PUB, endpoint_, 10000, 250, Publisher::Hook(),
                                                 Publisher::Hook(), publisher_settings);
    }
    // Comes last, so the endpoint and the publisher are in place before the first request can
    // arrive.
    node_.attach("EVENT_SERVICE", std::move(bus), {v1::DISCOVER_SYSTEMS},
                 [this](const sys::Message_ptr& message) { on_bus_message(message); });
}

Events_service::~Events_service()
{
    // The order follows the path of a record: no new ones from the core, the sink flushed, the
    // backend cut off, then the gate closed so that tasks still queued on the strand do nothing.
    // Without start_log_events, sink and gate are null and are skipped.
    if (sink_)
    {
        boost::log::core::get()->remove_sink(sink_);
        sink_->flush();
    }
    backend_connection_.disconnect();
    if (log_gate_)
        log_gate_->gate.close();
    node_.detach();
}

void Events_service::start_log_events()
{
    // A second call changes nothing, so records are not published twice.
    if (sink_)
        return;
    const auto pool = ext::bst::asio::Io_service_context::instance();
    // Throws before any member is set, so a later call can try again once the pool exists.
    if (!pool || !pool->io_service())
        throw Invalid_pointer();
    log_gate_ = std::make_shared<Log_event_gate>(*pool->io_service(), *this);
    sink_ = boost::make_shared<log::pb::Sink>();
    // A record that the backend cannot convert is dropped: nothing of the
    // events service may reach the code that logged.
    sink_->set_exception_handler([]() noexcept {});
    backend_connection_ = sink_->locked_backend()->signal().connect(
        [gate = log_gate_](const Message_handle& message)
        {
            // The post only queues the task and never runs it in the logging thread. Both lambdas
            // hold the gate by shared pointer.
            gate->strand.post([gate, message]
                              { gate->gate.run([&] { gate->service.publish_log_event(message); }); });
        });
    const log::Severity minimum = log_events_.value();
    // A record without a severity attribute does not pass. With a minimum of Warning, Warning
    // itself passes and anything lower is dropped.
    sink_->set_filter(boost::log::expressions::has_attr<log::Severity>("Severity") &&
                      boost::log::expressions::attr<log::Severity>("Severity") >= minimum);
    // Added last, so the first record already meets the handler, the connection and the filter.
    boost::log::core::get()->add_sink(sink_);
}

void Events_service::publish_log_event(const Message_handle& message)
{
    // Runs as a strand task, where no caller could handle the exception, so a failure ends as a
    // log record.
    try
    {
        publish(message);
    }
    catch (const std::exception& e)
    {
        // The failure's own record becomes an event again, so it is folded.
        log::Log_record_header header(log::Severity::Warning);
        log::apply_log_throttle(header, log_gate_->failure_throttle);
        log::log_message(header, format("Events service: could not publish a log event: %s", e.what()));
    }
}

void Events_service::publish(const Message_handle& message)
{
    if (!message)
        return;
    {
        const std::lock_guard<std::mutex> lock(publisher_mutex_);
        if (publisher_)
        {
            // The client's own mutex is always taken inside publisher_mutex_ here; code that takes
            // both must keep this order.
            const std::lock_guard<std::mutex> client_lock(publisher_->mutex());
            // An unconnected publisher skips only the socket; signal and subscribers still get the
            // event.
            if (publisher_->connected())
                publisher_->send(message);
        }
    }
    // Emitted with no mutex held, so an observer may itself call publish or subscribe without
    // deadlocking.
    event_signal_(message);
    const std::lock_guard<std::mutex> lock(subscribers_mutex_);
    if (subscribers_.empty())
        return;
    auto bus_message = sys::make_bus_message(message);
    bus_message->event = true;
    // All subscribers share one bus message and therefore one number: with three subscribers the
    // first event reaches each as 1, the next as 2. Events published while nobody is subscribed
    // are not counted.
    bus_message->event_order = ++published_events_;
    for (const auto id : subscribers_)
        node_.bus()->send_to(id, bus_message, node_.id());
}

void Events_service::publish_type(v1::events::EventType type)
{
    v1::MessageBase message;
    message.add_events()->set_type(type);
    publish(sys::make_message_handle(std::move(message)));
}

void Events_service::subscribe(sys::Node_id id)
{
    const std::lock_guard<std::mutex> lock(subscribers_mutex_);
    // Duplicates are kept, so an id that subscribes twice is sent each event twice.
    subscribers_.push_back(id);
}

bool Events_service::publisher_connected() const
{
    const std::lock_guard<std::mutex> lock(publisher_mutex_);
    return publisher_ && publisher_->connected();
}

void Events_service::on_layer_event(sys::Layer_event event)
{
    // The query goes out over the bus, so it waits until the other nodes have been created.
    if (event != sys::Layer_event::Nodes_created)
        return;
    auto query = sys::make_bus_message(sys::make_message_handle(cmp::make_resource_manager_query(
        "keldo::lyr::msg::system_v2::pimpl::Events_service", endpoint_, 65541, 0)));
    node_.bus()->send(sys::Message_type_extractor()(query), query, 0);
}

void Events_service::on_bus_message(const sys::Message_ptr& message)
{
    if (message->is_response || message->notification)
        return;
    {
        // Read access ends with the block, before publish hands the same message on.
        const auto control = message->message->read();
        if (control->has_response())
            return;
    }
    publish(message->message);
    {
        auto control = message->message->write();
        // Tested again because the message was not held during publish and may have gained a
        // response meanwhile; that one is kept, and the reply is sent either way.
        if (control->has_request() && !control->has_response())
            cm::make_response(*control);
    }
    node_.reply(message);
}

} // namespace keldo::lyr::msg::system_v2::pimpl

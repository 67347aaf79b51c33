/*
 * Drives a connection state machine from two inputs: timer ticks send pings and detect silence,
 * and answers from the bus bring the state to CONNECTED. Layer events switch the timer side on and
 * off, and a renewed link or a new instance id replays a loss and a return. These paths share the
 * fields guarded by mutex_, and each transition goes through change_state, which emits while that
 * mutex is held.
 */
#include "keldo/lyr/msg/sys/ping_client_node.h"

#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ServiceInstance.pb.h"

namespace keldo::lyr::msg::sys::pimpl
{

namespace v1 = pb::controlmessages::v1;
using Connection_state = v1::events::ConnectionStateEventMessage;

namespace
{
// Fractions survive down to the microsecond: 4.0 becomes 4000000 and 0.25 becomes 250000.
boost::posix_time::time_duration seconds(double value)
{
    return boost::posix_time::microseconds(static_cast<std::int64_t>(value * 1e6));
}
} // namespace

Ping_client_node::Ping_client_node(boost::posix_time::ptime now)
    : last_sent_(now), last_received_(now), state_(Connection_state::DISCONNECTED)
{
}

Ping_client_node::~Ping_client_node()
{
    shut_down();
}

void Ping_client_node::attach(std::shared_ptr<Service_bus> bus)
{
    node_.attach("Ping_client_node", std::move(bus), {v1::PING, v1::GET_CONNECTION_STATISTICS},
                 [this](const Message_ptr& message)
                 { run_guarded("Ping_client_node", [&] { on_message(message); }); });
}

void Ping_client_node::on_layer_event(Layer_event event)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    switch (event)
    {
    case Layer_event::Started:
    case Layer_event::Resume:
        enabled_ = true;
        break;
    case Layer_event::Stopped:
    case Layer_event::Suspend:
        enabled_ = false;
        reset();
        break;
    case Layer_event::Reset:
        reset();
        break;
    default:
        break;
    }
}

void Ping_client_node::on_timer(const boost::posix_time::ptime& now)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!enabled_)
        return;
    double period = retry_period;
    if (state_ == Connection_state::DISCONNECTED)
        change_state("timer & DISCONNECTED => CONNECTING", Connection_state::CONNECTING);
    else if (state_ == Connection_state::CONNECTED)
    {
        period = ping_period;
        // Compares the last ping with the last answer, not with now, so time passing between pings
        // is no loss by itself. With an answer at 0.1 s and unanswered pings at 10 s and 20 s, the
        // difference is 9.9 after the first and 19.9 after the second, so the tick after the ping
        // at 20 s reports LOST.
        if (last_sent_ - last_received_ > seconds(loss_threshold))
            // The text names DISCONNECTED; what is stored and published is LOST.
            change_state("timer & CONNECTED => DISCONNECTED", Connection_state::LOST);
    }
    // counter_ is 0 only until the first ping after construction or a reset, so that ping skips
    // the wait.
    if (now - last_sent_ >= seconds(period) || counter_ == 0)
        send_ping(now);
}

void Ping_client_node::on_message(const Message_ptr& message, const boost::posix_time::ptime& now)
{
    if (!message || !message->message || !message->is_response)
        return;
    std::string instance;
    {
        // The read access ends with this block, before mutex_ is taken: send_ping accesses a
        // message while holding mutex_, and nesting the two here would reverse that order.
        const auto control = message->message->read();
        if (!control->has_response())
            return;
        const auto& response = control->response();
        if (response.type() == v1::PING && response.HasExtension(v1::ServiceInstance::InstanceId))
            instance = response.GetExtension(v1::ServiceInstance::InstanceId);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    last_received_ = now;
    // Another instance answers on the same link (a service replaced behind a
    // forwarder, whose link to us never broke): as after a renewed link.
    if (!instance.empty())
    {
        const bool replaced = !instance_.empty() && instance != instance_;
        instance_ = instance;
        if (replaced && enabled_ && state_ == Connection_state::CONNECTED)
        {
            change_state("new instance & CONNECTED => LOST", Connection_state::LOST);
            change_state("receive & CONNECTING => CONNECTED", Connection_state::CONNECTED);
            return;
        }
    }
    // DISCONNECTED is left out: only a timer tick moves on from it, so a late answer after a stop
    // does not connect.
    if (state_ == Connection_state::CONNECTING || state_ == Connection_state::LOST)
        change_state("receive & CONNECTING => CONNECTED", Connection_state::CONNECTED);
}

void Ping_client_node::on_link_renewed()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Not yet connected, or lost already: the next answer connects as ever.
    if (!enabled_ || state_ != Connection_state::CONNECTED)
        return;
    change_state("link renewed & CONNECTED => LOST", Connection_state::LOST);
    change_state("receive & CONNECTING => CONNECTED", Connection_state::CONNECTED);
}

void Ping_client_node::reset()
{
    // At 0 the next enabled tick pings at once, and the cleared id keeps the first answer after it
    // from counting as a replaced instance.
    counter_ = 0;
    instance_.clear();
    change_state("Layer_event::Reset => DISCONNECTED", Connection_state::DISCONNECTED);
}

// The caller holds mutex_, which is not recursive, so a slot of the signal must not call state(),
// enabled() or another method that locks it. The old state is not compared: a reset while
// DISCONNECTED publishes DISCONNECTED again.
void Ping_client_node::change_state(const char* text, State state)
{
    KELDO_LOG(Debug, format("Ping_client_node: %s", text));
    state_ = state;
    v1::MessageBase message;
    auto* event = message.add_events();
    event->set_type(v1::events::CONNECTION_STATE);
    event->mutable_connectionstateevent()->set_connectionstate(state);
    state_signal_(make_message_handle(std::move(message)));
}

void Ping_client_node::send_ping(const boost::posix_time::ptime& now)
{
    auto message = make_request(++counter_, v1::PING);
    // Asks for the service's instance id, by which a service replaced behind
    // a forwarder is told from the one before it.
    message->message->write()->mutable_request()->SetExtension(v1::ServiceInstance::AskInstanceId, true);
    message->timeout = ping_timeout;
    send(message);
    last_sent_ = now;
}

Ping_client_node::State Ping_client_node::state() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

bool Ping_client_node::enabled() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

std::int32_t Ping_client_node::ping_counter() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return counter_;
}

} // namespace keldo::lyr::msg::sys::pimpl

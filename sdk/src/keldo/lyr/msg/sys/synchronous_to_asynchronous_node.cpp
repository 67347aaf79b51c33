#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"

#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/control_message_tracing.h"
#include "keldo/pb/controlmessages/control_message.h"

#include <algorithm>
#include <thread>

namespace keldo::lyr::msg::sys
{

namespace
{
// Long enough for an answer from a pool thread that was idle, short enough
// that a slow answer costs little spinning.
constexpr std::chrono::microseconds spin_time{200};

// Lets the answering thread have this processor when both share one.
void relax()
{
    std::this_thread::yield();
}

std::chrono::milliseconds wait_of(const pb::controlmessages::v1::MessageBase* control)
{
    using namespace std::chrono_literals;
    if (control == nullptr || !control->has_request())
        return 5s;
    switch (control->request().type())
    {
    case pb::controlmessages::v1::LIST_PIPELINE_COMPONENTS:
    case pb::controlmessages::v1::GET_SYSTEM_CATALOG:
        return 10s;
    case pb::controlmessages::v1::LOAD_COMPONENTS:
        return 200s;
    default:
        return 5s;
    }
}

void log_receive_warning(const Message_text& text)
{
    KELDO_LOG(Warning, format("keldo::util::bus::Synchronous_to_asynchronous_node::receive: %s.", text));
}
} // namespace

Synchronous_to_asynchronous_node::Synchronous_to_asynchronous_node() = default;

Synchronous_to_asynchronous_node::~Synchronous_to_asynchronous_node()
{
    node_.detach();
}

std::chrono::milliseconds Synchronous_to_asynchronous_node::wait_for(const Message_handle& message)
{
    if (!message)
        return wait_of(nullptr);
    return wait_of(&*message->read());
}

// One look under the message's read lock decides both whether the message
// is sent at all and how long its answer is awaited: the two decisions that
// wait_for and send_and_wait take one after the other, with one lock. The
// endpoint has just decoded the message and nobody else holds it yet, so
// the two looks could not have seen different messages.
Message_handle Synchronous_to_asynchronous_node::request(const Message_handle& message)
{
    if (!message)
        return message;
    std::chrono::milliseconds wait;
    {
        const auto control = message->read();
        if (!pb::controlmessages::awaits_response(*control))
            return message;
        wait = wait_of(&*control);
    }
    return send_awaited(message, wait);
}

Message_handle Synchronous_to_asynchronous_node::send_and_wait(const Message_handle& message,
                                                               std::chrono::milliseconds wait)
{
    if (!message)
        return message;
    // No node answers what holds no request or is answered already (empty,
    // a response, events only): it goes back as it came, at once, instead of
    // holding the endpoint for the whole wait.
    if (!pb::controlmessages::awaits_response(*message->read()))
        return message;
    return send_awaited(message, wait);
}

Message_handle Synchronous_to_asynchronous_node::send_awaited(const Message_handle& message,
                                                              std::chrono::milliseconds wait)
{
    const std::lock_guard<std::mutex> request_lock(request_mutex_);
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        answer_ready_ = false;
        answer_.reset();
        value_taken_ = false;
        pending_ = message;
    }
    const auto& bus = node_.bus();
    const auto sent = std::chrono::steady_clock::now();
    if (!bus || !target_ || !deliver(*bus, message))
        return message;

    const auto spin_end = sent + std::min<std::chrono::steady_clock::duration>(spin_time, wait);
    while (!answer_ready_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spin_end)
        relax();

    std::unique_lock<std::mutex> lock(pending_mutex_);
    if (answered_.wait_until(lock, sent + wait, [this] { return answer_ready_.load(); }))
        return answer_;
    return message;
}

// The bridge resolved when it was set is delivered to without a look-up
// under the router bus's lock: receivers stay on their bus for its whole
// life, so the resolved one is the receiver that send_to would find. One
// that was not found then is looked up on every request, as before.
bool Synchronous_to_asynchronous_node::deliver(Router_bus& bus, const Message_handle& message)
{
    if (resolved_target_)
        return bus.deliver(*resolved_target_, message, node_.id());
    return bus.send_to(*target_, message, node_.id());
}

void Synchronous_to_asynchronous_node::receive(const Message_handle& message)
{
    const char* dropped = nullptr;
    Message_handle pending;
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        if (message.get() != pending_.get())
            dropped = "Return message dropped of %s";
        else if (value_taken_)
            dropped = "Multiple return messages in response to %s";
        else
        {
            value_taken_ = true;
            answer_ = message;
            answer_ready_.store(true, std::memory_order_release);
        }
        pending = pending_;
    }
    if (dropped == nullptr)
        answered_.notify_one();
    else
        // Described outside the lock: the description takes the message's own lock.
        log_receive_warning(format(dropped, describe_control_message(pending)));
}

void Synchronous_to_asynchronous_node::connect_to_router(std::shared_ptr<Router_bus> bus)
{
    node_.attach("processor", std::move(bus), {},
                 [this](const Message_handle& message) { receive(message); });
    resolved_target_.reset();
}

void Synchronous_to_asynchronous_node::set_target(Node_id bridge)
{
    target_ = bridge;
    resolved_target_.reset();
    if (const auto& bus = node_.bus())
        resolved_target_ = bus->target(bridge);
}

} // namespace keldo::lyr::msg::sys

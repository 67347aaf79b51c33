#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"

#include "keldo/log/logger.h"
#include "keldo/lyr/msg/sys/control_message_tracing.h"

namespace keldo::lyr::msg::sys
{

namespace
{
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
    using namespace std::chrono_literals;
    if (!message)
        return 5s;
    const auto control = message->read();
    if (!control->has_request())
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

Message_handle Synchronous_to_asynchronous_node::request(const Message_handle& message)
{
    return send_and_wait(message, wait_for(message));
}

Message_handle Synchronous_to_asynchronous_node::send_and_wait(const Message_handle& message,
                                                               std::chrono::milliseconds wait)
{
    if (!message)
        return message;
    const std::lock_guard<std::mutex> request_lock(request_mutex_);
    std::future<Message_handle> answer;
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        promise_ = std::promise<Message_handle>();
        value_taken_ = false;
        pending_identity_ = message.get();
        pending_description_ = describe_control_message(message);
        answer = promise_.get_future();
    }
    const auto& bus = node_.bus();
    if (!bus || !target_ || !bus->send_to(*target_, message, node_.id()))
        return message;
    if (answer.wait_for(wait) == std::future_status::ready)
        return answer.get();
    return message;
}

void Synchronous_to_asynchronous_node::receive(const Message_handle& message)
{
    const std::lock_guard<std::mutex> lock(pending_mutex_);
    if (message.get() != pending_identity_)
    {
        log_receive_warning(format("Return message dropped of %s", pending_description_));
        return;
    }
    if (value_taken_)
    {
        log_receive_warning(format("Multiple return messages in response to %s", pending_description_));
        return;
    }
    value_taken_ = true;
    promise_.set_value(message);
}

void Synchronous_to_asynchronous_node::connect_to_router(std::shared_ptr<Router_bus> bus)
{
    node_.attach("processor", std::move(bus), {},
                 [this](const Message_handle& message) { receive(message); });
}

void Synchronous_to_asynchronous_node::set_target(Node_id bridge)
{
    target_ = bridge;
}

} // namespace keldo::lyr::msg::sys

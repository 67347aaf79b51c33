// A client node on a service bus of the test's own: sends a request to the
// nodes registered for its type and waits for the answer that comes back to
// it, as an endpoint's bridge does.
#pragma once

#include "keldo/lyr/msg/sys/node.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/wait.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::test
{

class Bus_client
{
  public:
    using Control = pb::controlmessages::v1::MessageBase;

    explicit Bus_client(std::shared_ptr<lyr::msg::sys::Service_bus> bus)
        : node_("test_client", std::move(bus), {},
                [this](const lyr::msg::sys::Message_ptr& message)
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    answers_.push_back(*message->message->read());
                })
    {
    }
    ~Bus_client() { node_.detach(); }

    // The answer to a request of the type with the body filled by the
    // function; nothing when none came within the limit.
    std::optional<Control>
    request(pb::controlmessages::v1::MessageType type,
            const std::function<void(pb::controlmessages::v1::RequestBase&)>& body = {},
            std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        Control control;
        const int id = ++last_id_;
        control.mutable_request()->set_id(id);
        control.mutable_request()->set_type(type);
        if (body)
            body(*control.mutable_request());
        auto message =
            lyr::msg::sys::make_bus_message(lyr::msg::sys::make_message_handle(std::move(control)));
        message->receiver = node_.id();
        message->broadcast = false;
        node_.bus()->send(type, message, node_.id());
        std::optional<Control> answer;
        wait_until(
            [&]
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& reply : answers_)
                    if (reply.has_response() && reply.response().responseto() == id)
                        answer = reply;
                return answer.has_value();
            },
            limit);
        return answer;
    }

  private:
    lyr::msg::sys::Node node_;
    std::mutex mutex_;
    std::vector<Control> answers_;
    int last_id_ = 0;
};

} // namespace keldo::test

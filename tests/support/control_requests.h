// Requests to a service's control socket through the SDK's ZeroMQ client,
// each with the next request id; the answer comes back as a copy (the
// request itself when none arrived in time).
#pragma once

#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <functional>
#include <memory>
#include <string>

namespace keldo::test
{

class Control_requests
{
  public:
    Control_requests(const std::string& endpoint, int timeout_ms)
        : client_(ZMQ_REQ, endpoint, timeout_ms, 0), timeout_ms_(timeout_ms)
    {
    }

    pb::controlmessages::v1::MessageBase
    request(pb::controlmessages::v1::MessageType type,
            const std::function<void(pb::controlmessages::v1::RequestBase&)>& fill = {})
    {
        auto message = std::make_shared<pb::controlmessages::v1::MessageBase>();
        message->mutable_request()->set_id(++id_);
        message->mutable_request()->set_type(type);
        if (fill)
            fill(*message->mutable_request());
        const auto answer = client_.request(
            std::make_shared<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>(std::move(message)),
            timeout_ms_);
        return *answer->read();
    }

  private:
    ext::zmq::Zmq_client<msg::zmq::Message_handle, msg::zmq::Safe_transcoder> client_;
    int timeout_ms_;
    int id_ = 0;
};

} // namespace keldo::test

// Starts the pipeline of a service that was given one at its start, over its
// control socket (START_PIPELINE), as a client of the service would.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <zmq.hpp>

#include <chrono>
#include <string>

namespace keldo::test
{

// Empty when a response without errors came within the time, else what came.
inline std::string start_pipeline(const std::string& control, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    namespace v1 = keldo::pb::controlmessages::v1;
    v1::MessageBase message;
    message.mutable_request()->set_id(1);
    message.mutable_request()->set_type(v1::START_PIPELINE);
    message.mutable_request()->MutableExtension(v1::StartPipelineRequestMessage::StartPipelineRequest);
    ::zmq::context_t context(1);
    ::zmq::socket_t request(context, ZMQ_REQ);
    request.set(::zmq::sockopt::linger, 0);
    request.set(::zmq::sockopt::rcvtimeo, static_cast<int>(limit.count()));
    request.connect(control);
    request.send(::zmq::buffer(message.SerializePartialAsString()), ::zmq::send_flags::none);
    ::zmq::message_t reply;
    if (!request.recv(reply, ::zmq::recv_flags::none))
        return "no answer";
    v1::MessageBase answer;
    if (answer.ParsePartialFromArray(reply.data(), static_cast<int>(reply.size())) && answer.has_response() &&
        answer.response().errors_size() == 0)
        return {};
    return answer.ShortDebugString();
}

} // namespace keldo::test

// One control message taken from a ZeroMQ socket of the test.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <zmq.hpp>

#include <optional>

namespace keldo::test
{

// The next part within the time, parsed; nothing when none came or it does
// not parse.
inline std::optional<pb::controlmessages::v1::MessageBase> receive_control_message(zmq::socket_t& socket,
                                                                                   int timeout_ms)
{
    socket.set(zmq::sockopt::rcvtimeo, timeout_ms);
    zmq::message_t part;
    if (!socket.recv(part))
        return std::nullopt;
    pb::controlmessages::v1::MessageBase message;
    if (!message.ParseFromArray(part.data(), static_cast<int>(part.size())))
        return std::nullopt;
    return message;
}

} // namespace keldo::test

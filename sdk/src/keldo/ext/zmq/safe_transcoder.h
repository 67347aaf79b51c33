// Between one ZeroMQ message part and the layer's control-message handle: one
// serialized MessageBase per part, no prefix, envelope or length.
#pragma once

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <zmq.hpp>

#include <cstddef>
#include <memory>

namespace keldo::msg::zmq
{

// A control message shared between the endpoint and the nodes that answer it.
using Message_handle = std::shared_ptr<Reader_writer_safe<pb::controlmessages::v1::MessageBase>>;

class Safe_transcoder
{
  public:
    // A new message from the bytes when they decode completely (required
    // fields included); false leaves the output unchanged. A size above
    // 2^31 - 1 throws keldo::Bad_cast_to.
    static bool decode(const void* bytes, std::size_t size, Message_handle& message);

    // The message serialized into a part, under its read lock. A size above
    // 2^31 - 1 throws keldo::Bad_cast_to.
    static ::zmq::message_t encode(const Message_handle& message);

    // The answer to a request that did not decode: a response with one error,
    // paired with the request's Id and Type as far as they could be read.
    static Message_handle undecodable_answer(const void* bytes, std::size_t size);
};

} // namespace keldo::msg::zmq

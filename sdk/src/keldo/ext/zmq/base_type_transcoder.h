// Between one ZeroMQ frame and a BaseType container behind its reader/writer
// lock: one serialized BaseType per frame, nothing before or after it.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/reader_writer_safe.h"

#include <zmq.hpp>

#include <cstddef>
#include <memory>

namespace keldo::msg::zmq
{

using Base_type_handle = std::shared_ptr<Reader_writer_safe<pb::container::v1::BaseType>>;

class Base_type_transcoder
{
  public:
    // A new container from the bytes when they parse completely (required
    // fields included); false leaves the output unchanged. A size above
    // 2^31 - 1 throws keldo::Bad_cast_to.
    static bool decode(const void* bytes, std::size_t size, Base_type_handle& message);

    // The container serialized into a frame, under its read lock. A size
    // above 2^31 - 1 throws keldo::Bad_cast_to.
    static ::zmq::message_t encode(const Base_type_handle& message);
};

} // namespace keldo::msg::zmq

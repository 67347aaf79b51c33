// The one way a receiver changes a container message it was given: in place
// while it holds the message alone, else on a copy of its own (copy on write).
//
// One emission reaches every receiver of an output as one message object,
// and receivers run at the same time or one after the other. A receiver holds
// a message alone when nobody else holds it nor its container: the shared
// pointer's count is one and the container is held by the message only. The
// engine keeps a hold of its own on an emission until it has handed it to
// the last receiver of the output, so that every receiver before the last
// sees the message shared, and the last one sees it shared while an earlier
// one still keeps the message or its container (a writer's queue, for
// instance). A message held alone is changed without a copy: a chain of one
// receiver per output costs what it did. A copy keeps the timestamp and the
// source id, and the receiver passes the copy on in place of what it got.
// A component that passes a received message on hands its hold over with it:
// it does not read the message again afterwards, unless it holds a copy of
// the pointer while it does.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/cmp/msg/base_type_message.h"

#include <memory>

namespace keldo::cmp::builtin
{
class Frame_buffer_pool;
}

namespace keldo::cmp::msg
{

class Own_container
{
  public:
    // The received message, which must be a Base_type_safe_message
    // (another type throws keldo::Bad_down_cast, a null one
    // keldo::Invalid_pointer). The received pointer outlives this object
    // (the receiver's own argument): a message changed in place is passed on
    // through it, so that passing it on adds no holder.
    explicit Own_container(const std::shared_ptr<const Message>& received);

    Own_container(const Own_container&) = delete;
    Own_container& operator=(const Own_container&) = delete;

    // What to change, under the container's exclusive lock.
    Base_type_safe::writer_type write() const { return container_->write(); }
    // What to pass on: the received message, or the copy.
    const std::shared_ptr<const Message>& message() const { return copy_ ? copy_ : received_; }
    // Whether the change is made on a copy.
    bool copied() const { return copy_ != nullptr; }
    // The pool whose buffers the container holds (a camera's frame changed
    // in place), else null.
    builtin::Frame_buffer_pool* buffer_pool() const;

  private:
    const std::shared_ptr<const Message>& received_;
    std::shared_ptr<const Message> copy_;
    Base_type_safe* container_ = nullptr;
};

} // namespace keldo::cmp::msg

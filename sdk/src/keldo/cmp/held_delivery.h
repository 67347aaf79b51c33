// Emissions of a sender over a transport with flow control (lines of a TCP
// stream, frames of a ZeroMQ socket with a high-water mark) that wait for
// room downstream instead of being lost, so that the transport slows the peer.
#pragma once

#include <functional>

namespace keldo::cmp
{

// While one lives on a thread, a delivery of an emission made on that thread
// that the engine refuses for want of room (an executor's receiver already
// has its ten deliveries waiting from this sender) is offered again from that
// thread until it is taken or keep_waiting() says false; only then is it lost
// and counted as a drop. The emitting thread waits meanwhile, so the sender
// holds at most the message it is emitting, and reads nothing more from its
// transport. keep_waiting must end the wait once the component stops.
class Held_delivery
{
  public:
    explicit Held_delivery(std::function<bool()> keep_waiting);
    ~Held_delivery();
    Held_delivery(const Held_delivery&) = delete;
    Held_delivery& operator=(const Held_delivery&) = delete;

    // The innermost one of the calling thread, or null.
    static const Held_delivery* current();

    bool keep_waiting() const { return keep_waiting_ && keep_waiting_(); }

  private:
    std::function<bool()> keep_waiting_;
    const Held_delivery* outer_;
};

} // namespace keldo::cmp

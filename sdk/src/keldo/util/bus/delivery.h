// What a message bus hands its scheduler with every delivery besides the
// message: who sends, who receives, and how the receiver may be called.
#pragma once

#include <cstdint>

namespace keldo::util::bus
{

// Identifiers of the nodes of one bus, handed out 0, 1, 2, ... and never reused.
using Node_id = std::uint32_t;

// Values of a receiver's processing policy.
constexpr int concurrent_processing = 0;
constexpr int exclusive_processing = 1;
// For receivers that only hand the message on and never block: every
// scheduler runs them at once in the sender's thread, which spares a
// deferring scheduler the hand-off to another thread.
constexpr int immediate_processing = 2;

struct Delivery_keys
{
    Node_id sender;
    Node_id receiver;
    // The receiver's processing policy: 0 its deliveries may run at the same
    // time, 1 one at a time (only schedulers that run deliveries in parallel
    // look at these two), 2 in the sender's thread.
    int policy;
};

} // namespace keldo::util::bus

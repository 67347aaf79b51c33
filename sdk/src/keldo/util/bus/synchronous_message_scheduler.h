// Runs every delivery at once on the sender's thread.
#pragma once

#include "keldo/util/bus/message_bus.h"

#include <memory>

namespace keldo::util::bus
{

struct Synchronous_message_scheduler
{
    // The signal's combiner keeps the slots' std::exceptions from the sender.
    template <typename Message, typename Signal>
    bool schedule(const Message& message, const std::shared_ptr<Signal>& receiver, const Delivery_keys&)
    {
        (*receiver)(message);
        return true;
    }
};

} // namespace keldo::util::bus

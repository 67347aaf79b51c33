// Runs every delivery at once on the sender's thread; a chain of deliveries
// runs depth-first inside the first sender's call.
#pragma once

#include "keldo/util/bus/delivery.h"

#include <memory>

namespace keldo::util::bus
{

struct Synchronous_message_scheduler
{
    template <typename Message, typename Signal>
    bool schedule(const Message& message, const std::shared_ptr<Signal>& receiver, const Delivery_keys&)
    {
        (*receiver)(message);
        return true;
    }
};

} // namespace keldo::util::bus

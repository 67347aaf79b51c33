// A statistics computer that records nothing.
#pragma once

#include "keldo/util/bus/message_bus.h"

namespace keldo::util::bus
{

struct Dummy_statistics_computer
{
    template <typename Message> void report(Node_id, Node_id, const Message&) {}
};

} // namespace keldo::util::bus

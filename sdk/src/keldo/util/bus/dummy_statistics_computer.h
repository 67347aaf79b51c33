// A statistics computer that records nothing.
#pragma once

#include "keldo/util/bus/delivery.h"

namespace keldo::util::bus
{

struct Dummy_statistics_computer
{
    template <typename Message> void record(Node_id, Node_id, const Message&) {}
};

} // namespace keldo::util::bus

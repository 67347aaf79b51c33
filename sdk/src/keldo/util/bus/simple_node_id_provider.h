// Node identifiers from one atomic counter: 0, 1, 2, ... never reused.
#pragma once

#include "keldo/util/bus/delivery.h"

#include <atomic>

namespace keldo::util::bus
{

class Simple_node_id_provider
{
  public:
    Node_id next() { return next_.fetch_add(1); }

  private:
    std::atomic<Node_id> next_{0};
};

} // namespace keldo::util::bus

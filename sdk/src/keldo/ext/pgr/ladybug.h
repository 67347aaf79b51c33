// The owner of one Ladybug SDK context.
#pragma once

#include "keldo/ext/pgr/sim/ladybug.h"

namespace keldo::ext::pgr
{

class Ladybug
{
  public:
    // Throws Cannot_create_context when the SDK gives no context.
    Ladybug();
    ~Ladybug();
    Ladybug(const Ladybug&) = delete;
    Ladybug& operator=(const Ladybug&) = delete;

    LadybugContext context() const { return context_; }

  private:
    LadybugContext context_ = nullptr;
};

} // namespace keldo::ext::pgr

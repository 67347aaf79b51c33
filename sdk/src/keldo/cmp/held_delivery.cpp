#include "keldo/cmp/held_delivery.h"

#include <utility>

namespace keldo::cmp
{
namespace
{
// In the SDK library, so the host's engine sees what a plugin's thread set.
thread_local const Held_delivery* innermost = nullptr;
} // namespace

Held_delivery::Held_delivery(std::function<bool()> keep_waiting)
    : keep_waiting_(std::move(keep_waiting)), outer_(innermost)
{
    innermost = this;
}

Held_delivery::~Held_delivery()
{
    innermost = outer_;
}

const Held_delivery* Held_delivery::current()
{
    return innermost;
}

} // namespace keldo::cmp

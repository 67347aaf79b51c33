/*
 * Keeps a name-to-value map that threads may share: readers hold the lock together, add holds it
 * alone, and find copies the value out before the lock is released, so no reference into the map
 * escapes.
 */
#include "keldo/cmp/component_context.h"

#include <mutex>

namespace keldo::cmp
{

Component_context::Component_context(const Component_context& other)
{
    const std::shared_lock lock(other.mutex_);
    entries_ = other.entries_;
}

bool Component_context::add(const std::string& name, std::any value)
{
    const std::unique_lock lock(mutex_);
    return entries_.try_emplace(name, std::move(value)).second;
}

std::any Component_context::find(const std::string& name) const
{
    const std::shared_lock lock(mutex_);
    const auto found = entries_.find(name);
    return found == entries_.end() ? std::any() : found->second;
}

} // namespace keldo::cmp

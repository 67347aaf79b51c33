/*
 * Finds or creates the live registry through a weak pointer and records the names of registered
 * singleton types in it. The static functions share registry_mutex(), while each registry guards
 * its own names with mutex_.
 */
#include "keldo/singleton_registry.h"

#include "keldo/exception.h"

#include <boost/core/demangle.hpp>

namespace keldo
{

namespace
{
std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Held weakly, so the registry dies with its last owner instead of being kept alive from here.
std::weak_ptr<Singleton_registry>& live_registry()
{
    static std::weak_ptr<Singleton_registry> registry;
    return registry;
}
} // namespace

std::shared_ptr<Singleton_registry> Singleton_registry::instance()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (auto live = live_registry().lock())
    {
        return live;
    }
    // Made under the lock, so two callers that find nothing alive cannot each create a registry.
    auto registry = std::make_shared<Singleton_registry>();
    live_registry() = registry;
    return registry;
}

void Singleton_registry::set_instance(const std::shared_ptr<Singleton_registry>& registry)
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    if (!registry)
    {
        throw Invalid_pointer();
    }
    live_registry() = registry;
}

long Singleton_registry::use_count()
{
    std::lock_guard<std::mutex> lock(registry_mutex());
    return live_registry().use_count();
}

void Singleton_registry::register_singleton(const std::type_info& type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // For a name already present, insert() yields false and leaves the set unchanged, so the first
    // registration survives the throw.
    if (!registered_.insert(type.name()).second)
    {
        throw Singleton_registered_twice(boost::core::demangle(type.name()));
    }
}

void Singleton_registry::unregister_singleton(const std::type_info& type) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    registered_.erase(type.name());
}

bool Singleton_registry::is_registered(const std::type_info& type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_.count(type.name()) != 0;
}

} // namespace keldo

/*
 * Keeps one Context per device number in a map and hands out shared ownership of it, through a
 * provider held in a process-wide slot.
 */
#include "keldo/ext/cuda/ent/context_provider.h"

#include "keldo/singleton_registry.h"

namespace keldo::ext::cuda::ent
{
namespace
{
Singleton_slot<Context_provider>& provider_slot()
{
    static Singleton_slot<Context_provider> slot;
    return slot;
}
} // namespace

std::shared_ptr<Context_provider> Context_provider::instance()
{
    return provider_slot().instance([] { return std::make_unique<Context_provider>(); });
}

long Context_provider::use_count()
{
    return provider_slot().use_count();
}

std::shared_ptr<Context> Context_provider::context(int32_t device_number)
{
    // Held while the context is created too, so two threads asking for one device can't both
    // create it.
    std::lock_guard<std::mutex> lock(mutex_);
    auto& context = contexts_[device_number];
    if (!context)
        context = std::make_shared<Context>(device_number);
    return context;
}

} // namespace keldo::ext::cuda::ent

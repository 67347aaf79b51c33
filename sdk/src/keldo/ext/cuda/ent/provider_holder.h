// A library's slot for the host's GPU context provider: a weak reference
// under a mutex. Each library of hidden visibility that includes this file
// has its own slot; without a living provider in it the process-wide one is
// made (and registered) on request.
#pragma once

#include "keldo/exception.h"
#include "keldo/ext/cuda/ent/context_provider.h"

#include <memory>
#include <mutex>

namespace keldo::ext::cuda::ent
{

class Provider_holder
{
  public:
    static Provider_holder& library_instance()
    {
        static Provider_holder holder;
        return holder;
    }

    // An empty provider throws keldo::Invalid_pointer.
    void set(const std::shared_ptr<Context_provider>& provider)
    {
        if (!provider)
            throw Invalid_pointer();
        std::lock_guard<std::mutex> lock(mutex_);
        provider_ = provider;
    }

    std::shared_ptr<Context_provider> get()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto provider = provider_.lock())
            return provider;
        auto provider = Context_provider::instance();
        provider_ = provider;
        return provider;
    }

  private:
    std::mutex mutex_;
    std::weak_ptr<Context_provider> provider_;
};

} // namespace keldo::ext::cuda::ent

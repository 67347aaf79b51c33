// The process-wide provider of GPU contexts (one per device number), shared
// by every library that decodes on the GPU.
#pragma once

#include "keldo/ext/cuda/ent/context.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace keldo::ext::cuda::ent
{

class Context_provider
{
  public:
    // Created empty on first use and registered in the singleton registry
    // while it lives.
    static std::shared_ptr<Context_provider> instance();
    static long use_count();

    // The context of the device, created on the calling thread at the first
    // request; a context whose creation failed is kept and returned as well.
    std::shared_ptr<Context> context(int32_t device_number);

  private:
    std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<Context>> contexts_;
};

} // namespace keldo::ext::cuda::ent

// The process-wide provider of GPU contexts, shared by every library that
// decodes on the GPU.
#pragma once

#include <memory>

namespace keldo::ext::cuda::ent
{

class Context_provider
{
  public:
    // Created empty on first use and registered in the singleton registry
    // while it lives.
    static std::shared_ptr<Context_provider> instance();
    static long use_count();
};

} // namespace keldo::ext::cuda::ent

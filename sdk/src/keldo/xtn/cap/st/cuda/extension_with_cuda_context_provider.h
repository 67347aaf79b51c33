// Capability "cuda_context_provider": the extension is handed the host's GPU context provider.
#pragma once

#include <boost/config.hpp>

#include <memory>

namespace keldo::ext::cuda::ent
{
class Context_provider;
}

namespace keldo::xtn::cap::st::cuda
{

class BOOST_SYMBOL_VISIBLE Extension_with_cuda_context_provider
{
  public:
    virtual ~Extension_with_cuda_context_provider();

    // An empty pointer is refused with keldo::Invalid_pointer.
    virtual void
    set_cuda_context_provider(const std::shared_ptr<ext::cuda::ent::Context_provider>& provider) = 0;
};

} // namespace keldo::xtn::cap::st::cuda

// The host singletons that every component plugin receives, so that host and
// plugins log through one logger and run work on one thread pool.
#pragma once

#include <memory>

namespace keldo
{
class Singleton_registry;
}
namespace keldo::log
{
class Logger;
}
namespace keldo::ext::bst::asio
{
class Io_service_context;
}
namespace keldo::res
{
class Credentials_manager_subject;
}
namespace keldo::ext::cuda::ent
{
class Context_provider;
}
namespace keldo::util::rec
{
class Recording_manager;
}

namespace keldo::cmp::plg
{

class Plugin_singletons
{
  public:
    // Obtains the six singletons in member order, creating those that do not
    // exist yet and logging each one created at Debug; an accessor that yields
    // nothing throws keldo::Invalid_pointer.
    Plugin_singletons();
    // Releases them from the last to the first.
    ~Plugin_singletons();
    Plugin_singletons(const Plugin_singletons&) = delete;
    Plugin_singletons& operator=(const Plugin_singletons&) = delete;

    std::shared_ptr<Singleton_registry> singleton_registry;
    std::shared_ptr<log::Logger> logger;
    std::shared_ptr<ext::bst::asio::Io_service_context> io_service_context;
    std::shared_ptr<res::Credentials_manager_subject> credentials_manager_subject;
    std::shared_ptr<ext::cuda::ent::Context_provider> cuda_context_provider;
    std::shared_ptr<util::rec::Recording_manager> recording_manager;
};

// The plugin's side of set_singletons: a null record or an empty entry throws
// keldo::Invalid_pointer (the entries before it stay adopted).
void install_singletons(const Plugin_singletons* singletons);

} // namespace keldo::cmp::plg

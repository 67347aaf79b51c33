#include "keldo/cmp/plg/plugin_singletons.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/log/logger.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/rec/recording_manager.h"

#include <chrono>
#include <thread>

namespace keldo::cmp::plg
{
namespace
{
const char* const prefix = "keldo::cmp::plg::Plugin_singletons";

template <typename T> std::shared_ptr<T> obtain()
{
    std::shared_ptr<T> singleton = T::instance();
    if (!singleton)
        throw Invalid_pointer();
    return singleton;
}

template <typename T> void log_if_created(const std::shared_ptr<T>& singleton, const char* name)
{
    if (singleton.use_count() == 1)
        KELDO_LOG(Debug, log::join_with_colon(prefix, format("%s singleton created.", name).str()));
}

template <typename T> void require(const std::shared_ptr<T>& singleton)
{
    if (!singleton)
        throw Invalid_pointer();
}
} // namespace

Plugin_singletons::Plugin_singletons()
    : singleton_registry(obtain<Singleton_registry>()), logger(obtain<log::Logger>()),
      io_service_context(obtain<ext::bst::asio::Io_service_context>()),
      credentials_manager_subject(obtain<res::Credentials_manager_subject>()),
      cuda_context_provider(obtain<ext::cuda::ent::Context_provider>()),
      recording_manager(obtain<util::rec::Recording_manager>())
{
    log_if_created(singleton_registry, "keldo::Singleton_registry");
    log_if_created(logger, "keldo::log::Logger");
    if (io_service_context.use_count() == 1)
    {
        log_if_created(io_service_context, "keldo::ext::bst::asio::Io_service_context");
        // Gives the new pool's workers time to come up before plugins post work.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    log_if_created(credentials_manager_subject, "keldo::res::Credentials_manager_subject");
    log_if_created(cuda_context_provider, "keldo::ext::cuda::ent::Context_provider");
    log_if_created(recording_manager, "keldo::util::rec::Recording_manager");
}

Plugin_singletons::~Plugin_singletons()
{
    recording_manager.reset();
    cuda_context_provider.reset();
    credentials_manager_subject.reset();
    io_service_context.reset();
    logger.reset();
    singleton_registry.reset();
}

void install_singletons(const Plugin_singletons* singletons)
{
    if (!singletons)
        throw Invalid_pointer();
    // Host and plugins share the one SDK library, so the plugin's accessors
    // already reach the host's singletons; what is left is to refuse a record
    // that lacks one.
    require(singletons->singleton_registry);
    require(singletons->logger);
    require(singletons->io_service_context);
    require(singletons->credentials_manager_subject);
    require(singletons->cuda_context_provider);
    require(singletons->recording_manager);
}

} // namespace keldo::cmp::plg

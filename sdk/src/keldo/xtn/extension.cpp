#include "keldo/xtn/extension.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/singleton_registry.h"

namespace keldo::xtn
{

namespace
{
template <typename T> std::shared_ptr<T> obtain()
{
    auto instance = T::instance();
    if (!instance)
    {
        throw Invalid_pointer();
    }
    return instance;
}

template <typename T> void log_if_created(const std::shared_ptr<T>& singleton, const char* name)
{
    if (singleton.use_count() == 1)
    {
        KELDO_LOG(Debug, log::join_with_colon("keldo::xtn::Extension_singletons",
                                              format("%s singleton created.", name).text));
    }
}
} // namespace

Extension_singletons::Extension_singletons()
    : registry(obtain<Singleton_registry>()), logger(obtain<log::Logger>()),
      thread_pool(obtain<ext::bst::asio::Io_service_context>())
{
    log_if_created(registry, "keldo::Singleton_registry");
    log_if_created(logger, "keldo::log::Logger");
    log_if_created(thread_pool, "keldo::ext::bst::asio::Io_service_context");
}

void adopt_singletons(const Extension_singletons& singletons)
{
    // The host's registry is this library's already (one SDK per process);
    // handing it over keeps the order of the set-up and its check.
    Singleton_registry::set_instance(singletons.registry);
    if (!singletons.logger || !singletons.thread_pool)
    {
        throw Invalid_pointer();
    }
}

} // namespace keldo::xtn

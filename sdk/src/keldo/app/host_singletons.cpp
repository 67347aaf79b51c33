/*
 * Builds one fixed table through which the singleton holder can create, keep and count the
 * program-wide objects without knowing their types. The helper template wraps each type in the
 * same three-part entry, and the table's order is the order of creation.
 */
#include "keldo/app/host_singletons.h"

#include "keldo/cleaner.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/log/logger.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/period_timer.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/xtn/man/extension_manager.h"

namespace keldo::app
{

namespace
{
template <typename T> util::app::Host_singleton host_singleton(const char* report_name)
{
    // The cast to void drops the type but shares ownership, so holding the pointer keeps the
    // singleton alive. instance() runs when the lambda is called. T has to offer both instance()
    // and use_count.
    return {report_name, [] { return std::static_pointer_cast<void>(T::instance()); }, &T::use_count};
}
} // namespace

const std::vector<util::app::Host_singleton>& host_singletons()
{
    // Order matters here: a new entry belongs after the singletons that it needs at its creation.
    static const std::vector<util::app::Host_singleton> singletons = {
        host_singleton<Singleton_registry>("Singleton_registry"),
        host_singleton<Cleaner>("Cleaner"),
        host_singleton<log::Logger>("keldo::log::Logger_singleton"),
        host_singleton<ext::bst::asio::Io_service_context>(
            "keldo::ext::bst::asio::Io_service_context_singleton"),
        host_singleton<res::Credentials_manager_subject>("keldo::res::Credentials_manager_subject_singleton"),
        host_singleton<ext::cuda::ent::Context_provider>("keldo::ext::cuda::ent::Context_provider_singleton"),
        host_singleton<util::rec::Recording_manager>("keldo::util::rec::Recording_manager_singleton"),
        host_singleton<util::app::Application_info>("keldo::util::app::Application_info_singleton"),
        host_singleton<xtn::man::Extension_manager>("keldo::xtn::man::Extension_manager_singleton"),
        host_singleton<util::Period_timer>("keldo::util::Period_timer_singleton"),
    };
    return singletons;
}

} // namespace keldo::app

#include "keldo/util/app/singleton_holder.h"

#include "keldo/cleaner.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/cuda/ent/context_provider.h"
#include "keldo/log/logger.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/period_timer.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/xtn/man/extension_manager.h"

#include <iostream>

namespace keldo::util::app
{

namespace
{
template <typename T> Host_singleton host_singleton(const char* report_name)
{
    return {report_name, [] { return std::static_pointer_cast<void>(T::instance()); }, &T::use_count};
}
} // namespace

const std::vector<Host_singleton>& host_singletons()
{
    static const std::vector<Host_singleton> singletons = {
        host_singleton<Singleton_registry>("Singleton_registry"),
        host_singleton<Cleaner>("Cleaner"),
        host_singleton<log::Logger>("keldo::log::Logger_singleton"),
        host_singleton<ext::bst::asio::Io_service_context>(
            "keldo::ext::bst::asio::Io_service_context_singleton"),
        host_singleton<res::Credentials_manager_subject>("keldo::res::Credentials_manager_subject_singleton"),
        host_singleton<ext::cuda::ent::Context_provider>("keldo::ext::cuda::ent::Context_provider_singleton"),
        host_singleton<rec::Recording_manager>("keldo::util::rec::Recording_manager_singleton"),
        host_singleton<Application_info>("keldo::util::app::Application_info_singleton"),
        host_singleton<xtn::man::Extension_manager>("keldo::xtn::man::Extension_manager_singleton"),
        host_singleton<Period_timer>("keldo::util::Period_timer_singleton"),
    };
    return singletons;
}

void report_live_singletons(std::ostream& out)
{
    report_live_singletons(out, host_singletons());
}

void report_live_singletons(std::ostream& out, const std::vector<Host_singleton>& singletons)
{
    for (const auto& singleton : singletons)
    {
        const long count = singleton.use_count();
        if (count > 0)
        {
            out << "Error: " << singleton.report_name << " use count is not zero but " << count << ".\n";
        }
    }
    out.flush();
}

Singleton_use_report::Singleton_use_report(std::ostream& out) : Singleton_use_report(out, host_singletons())
{
}

Singleton_use_report::Singleton_use_report(std::ostream& out, std::vector<Host_singleton> singletons)
    : out_(out), singletons_(std::move(singletons))
{
}

Singleton_use_report::~Singleton_use_report()
{
    try
    {
        report_live_singletons(out_, singletons_);
    }
    catch (...)
    {
    }
}

Singleton_holder::Singleton_holder() : Singleton_holder(host_singletons())
{
    try
    {
        Application_info::instance()->set_machine_identifier(this_machine_identifier());
    }
    catch (...)
    {
        release();
        throw;
    }
}

Singleton_holder::Singleton_holder(const std::vector<Host_singleton>& singletons)
{
    try
    {
        for (const auto& singleton : singletons)
        {
            auto instance = singleton.acquire ? singleton.acquire() : nullptr;
            if (!instance)
            {
                throw Invalid_pointer();
            }
            singletons_.push_back(std::move(instance));
        }
    }
    catch (...)
    {
        release();
        throw;
    }
}

Singleton_holder::~Singleton_holder()
{
    release();
}

void Singleton_holder::release() noexcept
{
    while (!singletons_.empty())
    {
        singletons_.pop_back();
    }
}

Singleton_holder_with_report::Singleton_holder_with_report(std::ostream& out) : report(out) {}

std::unique_ptr<Singleton_holder_with_report> create_singleton_holder()
{
    return std::make_unique<Singleton_holder_with_report>(std::cout);
}

} // namespace keldo::util::app

#include "keldo/util/app/singleton_holder.h"

#include "keldo/exception.h"
#include "keldo/util/app/application_info.h"

#include <iostream>

namespace keldo::util::app
{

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

Singleton_holder_with_report::Singleton_holder_with_report(std::ostream& out,
                                                           const std::vector<Host_singleton>& singletons)
    : report(out, singletons), holder(singletons)
{
    Application_info::instance()->set_machine_identifier(this_machine_identifier());
}

std::unique_ptr<Singleton_holder_with_report>
create_singleton_holder(const std::vector<Host_singleton>& singletons)
{
    return std::make_unique<Singleton_holder_with_report>(std::cout, singletons);
}

} // namespace keldo::util::app

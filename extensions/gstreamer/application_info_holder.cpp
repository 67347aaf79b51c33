#include "application_info_holder.h"

#include "keldo/exception.h"

#include <mutex>

namespace keldo::xtn::gstreamer
{
namespace
{
struct Holder
{
    std::mutex mutex;
    std::weak_ptr<util::app::Application_info> info;
};

Holder& holder()
{
    static Holder instance;
    return instance;
}
} // namespace

void store_application_info(const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    Holder& h = holder();
    const std::lock_guard<std::mutex> lock(h.mutex);
    h.info = info;
}

std::shared_ptr<util::app::Application_info> application_info()
{
    {
        Holder& h = holder();
        const std::lock_guard<std::mutex> lock(h.mutex);
        if (auto info = h.info.lock())
            return info;
    }
    return util::app::Application_info::instance();
}

} // namespace keldo::xtn::gstreamer

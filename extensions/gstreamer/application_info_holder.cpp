/*
 * The slot is a function-local static, built on first use, so callers need no set-up order; once a
 * stored object has expired, get() yields nothing and the lookup falls back to instance().
 */
#include "application_info_holder.h"

#include "keldo/exception.h"
#include "keldo/util/weak_slot.h"

namespace keldo::xtn::gstreamer
{
namespace
{
util::Weak_slot<util::app::Application_info>& holder()
{
    static util::Weak_slot<util::app::Application_info> instance;
    return instance;
}
} // namespace

void store_application_info(const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    holder().set(info);
}

std::shared_ptr<util::app::Application_info> application_info()
{
    if (auto info = holder().get())
        return info;
    return util::app::Application_info::instance();
}

} // namespace keldo::xtn::gstreamer

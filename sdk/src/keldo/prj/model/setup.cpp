/*
 * Orders and compares scenes by uid, or by content when either uid is nil.
 */
#include "keldo/prj/model/setup.h"

#include <tuple>

namespace keldo::prj::model
{

bool scene_less(const Scene& a, const Scene& b)
{
    if (!a.uid.is_nil() && !b.uid.is_nil())
        return a.uid < b.uid;
    // Size and aspect ratio do not count here.
    return std::tie(a.views, a.metadata) < std::tie(b.views, b.metadata);
}

bool scene_equal(const Scene& a, const Scene& b)
{
    if (!a.uid.is_nil() && !b.uid.is_nil())
        return a.uid == b.uid;
    return a.metadata == b.metadata && a.views == b.views;
}

} // namespace keldo::prj::model

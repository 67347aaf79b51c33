/*
 * Checks the byte counts of a location's writers against a fixed limit, singly or summed, and
 * returns a violation flag or none.
 */
#include "keldo/util/rec/recording_message.h"

#include <algorithm>
#include <limits>

namespace keldo::util::rec
{

Rule_violation Maximum_size_per_writer_rule::operator()(const Rule_info& info) const
{
    // A size equal to the limit passes, and an empty list gives none.
    const bool over = std::any_of(info.sizes.begin(), info.sizes.end(),
                                  [this](std::uint64_t size) { return size > limit_; });
    return over ? maximum_size_per_writer : none;
}

Rule_violation Maximum_total_recording_size_rule::operator()(const Rule_info& info) const
{
    // Summed with saturation: a wrapped sum would hide a location far over its limit.
    std::uint64_t total = 0;
    for (const std::uint64_t size : info.sizes)
    {
        // The subtraction cannot wrap; with 10 left, a size of 20 gives the maximum.
        total = size > std::numeric_limits<std::uint64_t>::max() - total
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + size;
    }
    return total > limit_ ? maximum_total_recording_size : none;
}

} // namespace keldo::util::rec

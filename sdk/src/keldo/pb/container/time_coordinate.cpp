/*
 * Appends time coordinates to a container and reads the wall clock in microseconds. The two
 * functions are independent: the stamp is whatever the caller passes.
 */
#include "keldo/pb/container/time_coordinate.h"

#include "keldo/exception.h"

#include <chrono>

namespace keldo::pb::container
{

v1::coordinates::Time& add_time_coordinate(v1::BaseType& container, std::uint64_t stamp,
                                           v1::coordinates::Time::TimeSource source,
                                           v1::coordinates::Time::TimeFormat format)
{
    auto* coordinate = container.add_coordinates();
    coordinate->set_mytype(v1::coordinates::Coordinate::Time);
    auto* time = coordinate->MutableExtension(v1::coordinates::Time::coordinate);
    time->set_stamp(stamp);
    time->set_source(source);
    time->set_format(format);
    return *time;
}

std::uint64_t now_microseconds_since_epoch()
{
    const auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Without this check a count of -1 would turn into 2^64 - 1 in the cast below, a stamp in the
    // far future.
    if (since_epoch.count() < 0)
        throw Bad_cast_to();
    return static_cast<std::uint64_t>(since_epoch.count());
}

} // namespace keldo::pb::container

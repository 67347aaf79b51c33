/*
 * Moves timestamped records from a recording reader into a shared time buffer. Both insert methods
 * come down to insert_until and differ in the end they pass: the largest time point, or the start
 * plus a fixed duration. Reading goes on from wherever the reader stands, so successive calls
 * continue through the recording. The buffer's lock is held for the first look and for the final
 * transfer, but not while files are read.
 */
#include "keldo/util/rec/recording_location_reader_inserter.h"

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/thread/locks.hpp>

#include <limits>
#include <map>
#include <utility>

namespace keldo::msg::container::v1
{

namespace
{
using Time_point = Recording_location_reader_inserter::Time_point;

// Start plus duration, held at the ends of the time line instead of wrapping:
// the largest and smallest points stand for the infinities.
Time_point saturated_end(Time_point start, std::chrono::microseconds duration)
{
    const auto max = Time_point::max();
    const auto min = Time_point::min();
    if (start == max || start == min)
        return start;
    const auto count = start.time_since_epoch().count();
    const auto step = duration.count();
    // Comparing with max minus step keeps the test itself from overflowing: for a start 10
    // microseconds below max and a step of 20, count is greater than max - 20, so max is returned.
    if (step > 0 && count > max.time_since_epoch().count() - step)
        return max;
    if (step < 0 && count < min.time_since_epoch().count() - step)
        return min;
    return start + duration;
}
} // namespace

Recording_location_reader_inserter::Recording_location_reader_inserter(
    const std::filesystem::path& location, std::optional<std::filesystem::path> directory,
    std::filesystem::path name)
    : reader_(location, std::move(directory), std::move(name))
{
}

std::size_t Recording_location_reader_inserter::insert(Base_type_buffer& buffer, Time_point start)
{
    return insert_until(buffer, start, Time_point::max());
}

std::size_t Recording_location_reader_inserter::insert_until(Base_type_buffer& buffer, Time_point start,
                                                             Time_point end)
{
    {
        const boost::shared_lock<boost::shared_mutex> lock(buffer.mutex());
        const auto span = buffer.time_span();
        if (span && span->second >= end)
            return 0;
    }

    std::multimap<Time_point, std::shared_ptr<pb::container::v1::BaseType>> collected;
    // A record before the start makes the reader seek there once; what
    // still comes before it then is passed over.
    bool sought = false;
    for (;;)
    {
        auto [time, message] = reader_.next_with_time();
        if (!message)
            break;
        if (!time)
            continue;
        if (*time < start)
        {
            if (!sought)
            {
                sought = true;
                // When the seek fails the loop ends, but whatever was collected before it is still
                // inserted below.
                if (!reader_.seek(start))
                    break;
            }
            continue;
        }
        const bool last = *time >= end;
        // Records that arrive in time order are appended at constant cost; one out of order is
        // sorted in, and equal stamps keep their reading order.
        collected.emplace_hint(collected.end(), *time, std::move(message));
        if (last)
            break;
    }
    if (collected.empty())
        return 0;

    // Taken after the reading is over, so users of the buffer do not wait for file access and a
    // read that throws leaves the buffer unchanged. The upper_bound hint puts a new record behind
    // those already stored with the same stamp.
    const boost::unique_lock<boost::shared_mutex> lock(buffer.mutex());
    for (auto& entry : collected)
        buffer.entries().emplace_hint(buffer.entries().upper_bound(entry.first), entry.first,
                                      std::move(entry.second));
    return collected.size();
}

Recording_location_reader_duration_inserter::Recording_location_reader_duration_inserter(
    const std::filesystem::path& location, std::optional<std::filesystem::path> directory,
    std::filesystem::path name, std::chrono::microseconds duration)
    : Recording_location_reader_inserter(location, std::move(directory), std::move(name)), duration_(duration)
{
}

std::size_t Recording_location_reader_duration_inserter::insert(Base_type_buffer& buffer, Time_point start)
{
    return insert_until(buffer, start, saturated_end(start, duration_));
}

} // namespace keldo::msg::container::v1

// Turns the last closed statistics window of a bus into the connection
// statistics of a GET_CONNECTION_STATISTICS answer.
#pragma once

#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/simple_statistics_computer.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace keldo::util::bus
{
namespace detail
{

inline std::int32_t to_int32(std::uint64_t value)
{
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        throw Bad_cast_to();
    return static_cast<std::int32_t>(value);
}

// Rounded to the nearest integer; NaN and values outside int64 throw.
inline std::int64_t to_int64(double value)
{
    const double rounded = std::round(value);
    // 2^63 is exact as a double; every double below it fits.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throw Bad_cast_to();
    return static_cast<std::int64_t>(rounded);
}

} // namespace detail

// One entry per path of the last closed window, with the rates over the
// window's true length. The provider's keys name the nodes: key.name is the
// element (component or pipeline pipe), key.pipe the component's pipe.
// Before the first window has closed nothing is added. A node identifier
// above int32, or a byte rate outside int64, throws keldo::Bad_cast_to.
// dropped(sender, receiver), when given, is the number of the path's
// messages lost so far.
template <typename Node_id_provider, typename Statistics>
bool fill_connection_statistics(
    const Node_id_provider& ids, const Simple_statistics_computer<Statistics>& computer,
    pb::controlmessages::v1::GetConnectionStatisticsResponseMessage& response,
    const std::function<std::uint64_t(std::uint64_t sender, std::uint64_t receiver)>& dropped = {})
{
    const std::shared_ptr<const Statistics> window = computer.published();
    if (!window || !window->end)
        return true;
    const double seconds = static_cast<double>((*window->end - window->start).total_microseconds()) * 1e-6;
    for (const auto& path : window->paths)
    {
        const auto sender = ids.key(path.first.sender);
        const auto receiver = ids.key(path.first.receiver);
        const std::int32_t sender_id = detail::to_int32(path.first.sender);
        const std::int32_t receiver_id = detail::to_int32(path.first.receiver);
        const std::int64_t bytes_per_second =
            detail::to_int64(static_cast<double>(path.second.total) / seconds);

        auto& entry = *response.add_connectionstatistics();
        entry.set_sourcecomponentname(sender.name);
        entry.set_sinkcomponentname(receiver.name);
        entry.set_sourcecomponentid(sender_id);
        entry.set_sinkcomponentid(receiver_id);
        entry.set_sourcepipename(sender.pipe);
        entry.set_sinkpipename(receiver.pipe);
        entry.set_packetspersecond(static_cast<float>(path.second.count / seconds));
        entry.set_bytespersecond(bytes_per_second);
        if (dropped)
            entry.set_droppedmessages(
                static_cast<std::int64_t>(dropped(path.first.sender, path.first.receiver)));
    }
    return true;
}

// A bus that measures nothing has nothing to report.
template <typename Node_id_provider>
bool fill_connection_statistics(const Node_id_provider&, const Dummy_statistics_computer&,
                                pb::controlmessages::v1::GetConnectionStatisticsResponseMessage&,
                                const std::function<std::uint64_t(std::uint64_t, std::uint64_t)>& = {})
{
    return false;
}

} // namespace keldo::util::bus

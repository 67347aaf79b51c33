// A buffer of values by time for playback: a multimap from time point to
// value behind a shared mutex, and the interface of what fills it.
#pragma once

#include <boost/thread/shared_mutex.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <utility>

namespace keldo::cntr
{

template <typename T> class Time_buffer
{
  public:
    using Time_point = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
    using Entries = std::multimap<Time_point, T>;
    using Time_span = std::pair<Time_point, Time_point>;

    // Readers take it shared, writers exclusive; the accessors below do not lock.
    boost::shared_mutex& mutex() const { return mutex_; }
    Entries& entries() { return entries_; }
    const Entries& entries() const { return entries_; }

    // The first and the last key; none when the buffer is empty.
    std::optional<Time_span> time_span() const
    {
        if (entries_.empty())
            return std::nullopt;
        return Time_span{entries_.begin()->first, entries_.rbegin()->first};
    }

  private:
    mutable boost::shared_mutex mutex_;
    Entries entries_;
};

template <typename T> class Time_buffer_inserter
{
  public:
    using Time_point = typename Time_buffer<T>::Time_point;

    virtual ~Time_buffer_inserter() = default;
    // How many values were added from the start time on (0 when none).
    virtual std::size_t insert(Time_buffer<T>& buffer, Time_point start) = 0;
};

} // namespace keldo::cntr

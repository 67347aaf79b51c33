// The statistics computer of a measuring bus: counts every delivery into the
// current window and, on the first timer tick after the interval, publishes
// that window and opens the next. Statistics is a Path_based_statistics of
// Simple_path_statistics.
#pragma once

#include "keldo/util/bus/delivery.h"
#include "keldo/util/bus/path_based_statistics.h"
#include "keldo/util/period_timer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/connection.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace keldo::util::bus
{

template <typename Statistics> class Simple_statistics_computer
{
  public:
    using statistics_type = Statistics;
    using Node = typename Statistics::node_type;
    using Path_statistics = typename Statistics::path_statistics_type;

    // The live counts of one path. Deliveries add to them with relaxed
    // atomic increments and no lock; a closing tick takes them (exchange
    // with zero), so every delivery lands in exactly one window. A delivery
    // racing the tick may see its count in one window and its bytes in the
    // next: the rates stay right over time. Counters are never removed, so a
    // resolved pointer stays valid as long as the computer.
    struct Path_counter
    {
        Path<Node> path;
        std::atomic<std::uint32_t> count{0};
        std::atomic<std::uint64_t> total{0};
    };

    static boost::posix_time::time_duration default_interval() { return boost::posix_time::seconds(5); }

    // The counters of a path, made on first use; for a sender that resolves
    // its receivers once and then records through record(Path_counter&, ...).
    Path_counter* path(Node sender, Node receiver)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return &counter(Path<Node>{sender, receiver});
    }

    // Called by the bus for every delivery, before it is scheduled. Nothing
    // is counted before the first tick has opened a window. This form finds
    // the path's counters under the lock; resolved paths take none.
    template <typename Message> void record(Node sender, Node receiver, const Message& message)
    {
        if (!open_.load(std::memory_order_relaxed))
            return;
        Path_counter* counts = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            counts = &counter(Path<Node>{sender, receiver});
        }
        record(*counts, message);
    }

    // The hot path: two relaxed increments, no lock, no look-up.
    template <typename Message> void record(Path_counter& counts, const Message& message)
    {
        if (!open_.load(std::memory_order_relaxed))
            return;
        counts.count.fetch_add(1, std::memory_order_relaxed);
        counts.total.fetch_add(Path_statistics::size_of(message), std::memory_order_relaxed);
    }

    // The timer's slot, with the current UTC time.
    void update(boost::posix_time::ptime now)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!open_.load(std::memory_order_relaxed))
        {
            start_ = now;
            open_.store(true, std::memory_order_relaxed);
            return;
        }
        if (now - start_ > interval_)
        {
            auto window = std::make_shared<Statistics>(start_);
            for (Path_counter& counts : counters_)
            {
                const std::uint32_t count = counts.count.exchange(0, std::memory_order_relaxed);
                const std::uint64_t total = counts.total.exchange(0, std::memory_order_relaxed);
                if (count == 0 && total == 0)
                    continue;
                Path_statistics& taken = window->paths[counts.path];
                taken.count = count;
                taken.total = total;
            }
            window->end = now;
            published_ = std::move(window);
            start_ = now;
        }
    }

    // The last closed window, empty until the first one closes. A published
    // window is never written again, so holders read it without a lock.
    std::shared_ptr<const Statistics> published() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return published_;
    }

    void set_interval(boost::posix_time::time_duration interval)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        interval_ = interval;
    }

    boost::posix_time::time_duration interval() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return interval_;
    }

  private:
    // Under the lock.
    Path_counter& counter(const Path<Node>& path)
    {
        const auto found = index_.find(path);
        if (found != index_.end())
            return *found->second;
        Path_counter& made = counters_.emplace_back();
        made.path = path;
        index_.emplace(path, &made);
        return made;
    }

    mutable std::mutex mutex_;
    boost::posix_time::time_duration interval_ = default_interval();
    std::shared_ptr<const Statistics> published_;
    // Set by the first tick; the current window began at start_.
    std::atomic<bool> open_{false};
    boost::posix_time::ptime start_;
    // Every path ever recorded, in stable places.
    std::deque<Path_counter> counters_;
    std::unordered_map<Path<Node>, Path_counter*, Path_hash<Node>> index_;
};

// Connects the computer's update to the timer's ticks. The slot tracks the
// owner of the computer (the bus that contains it): a tick in progress keeps
// the owner alive, so that dropping the connection and then the owner never
// leaves an update running on a destroyed computer. Keep the result scoped.
template <typename Statistics, typename Owner>
boost::signals2::scoped_connection connect_period_timer(Period_timer& timer,
                                                        const std::shared_ptr<Owner>& owner,
                                                        Simple_statistics_computer<Statistics>& computer)
{
    using Slot = Period_timer::Signal::slot_type;
    Slot slot([&computer](const boost::posix_time::ptime& now) { computer.update(now); });
    slot.track_foreign(owner);
    return boost::signals2::scoped_connection(timer.signal().connect(slot));
}

} // namespace keldo::util::bus

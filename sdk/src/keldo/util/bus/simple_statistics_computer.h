// The statistics computer of a measuring bus: counts every delivery into the
// current window and, on the first timer tick after the interval, publishes
// that window and opens the next.
#pragma once

#include "keldo/util/bus/delivery.h"
#include "keldo/util/period_timer.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/connection.hpp>

#include <memory>
#include <mutex>

namespace keldo::util::bus
{

template <typename Statistics> class Simple_statistics_computer
{
  public:
    using statistics_type = Statistics;

    static boost::posix_time::time_duration default_interval() { return boost::posix_time::seconds(5); }

    // Called by the bus for every delivery, before it is scheduled. Nothing
    // is counted before the first tick has opened a window.
    template <typename Message> void record(Node_id sender, Node_id receiver, const Message& message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (current_)
            current_->record(sender, receiver, message);
    }

    // The timer's slot, with the current UTC time.
    void update(boost::posix_time::ptime now)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!current_)
        {
            current_ = std::make_shared<Statistics>(now);
            return;
        }
        if (now - current_->start > interval_)
        {
            current_->end = now;
            published_ = std::move(current_);
            current_ = std::make_shared<Statistics>(now);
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
    mutable std::mutex mutex_;
    boost::posix_time::time_duration interval_ = default_interval();
    std::shared_ptr<const Statistics> published_;
    std::shared_ptr<Statistics> current_;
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

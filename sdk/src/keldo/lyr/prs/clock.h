// The presentation clock: the layer's playback time and speed. Once a second
// its loop advances the time by the step that the speed defines and pushes
// the new state to every connected sink (sources that play recordings, the
// control node's heartbeat).
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/run/runnable.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::prs
{

// The pushed clock state.
struct Clock_info
{
    boost::posix_time::ptime time;         // the playback time (special values allowed)
    boost::posix_time::time_duration step; // how far the time advances at each tick
    std::int64_t ticks = 0;                // ticks since the count was last reset
    std::int64_t speed_quotient = 0;       // numerator / denominator (integer division)
    std::int32_t speed_numerator = 0;
    std::int32_t speed_denominator = 1; // never 0
};

class Clock : public run::Runnable, public Source_push<Clock_info>
{
  public:
    // Current time not-a-date-time, speed 0/1; the pending time is the local
    // wall time now, with a pending speed of 0/1. A local time that cannot
    // be read throws std::runtime_error.
    Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    ~Clock() override;

    // Receives types 2 (ignored) and 1 (the stop command stops the loop). A
    // clock not owned by a shared pointer throws std::bad_weak_ptr, an empty
    // router keldo::Invalid_pointer.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // Whether the clock goes on from a date-time: the one set or moved to
    // for the next pass, else the current one.
    bool has_time() const;
    // Sets the time at the next pass and resets the tick count; a time
    // outside the calendar stands at its end.
    void set_time(const boost::posix_time::ptime& time);
    // Moves the time by the milliseconds (negative goes back) at the next
    // pass, keeping the tick count; returns the new pending time. The move
    // starts from a time set or moved to within the same second, else from
    // the current time. A move past an end of the calendar stands at that end.
    boost::posix_time::ptime advance_time(std::int64_t milliseconds);
    // Sets the speed at the next pass (a denominator of 0 means 0/1), from
    // the time as it stands then, and resets the tick count;
    // returns the new step in microseconds. A speed whose step is below a
    // microsecond, or that would carry the time out of the calendar within
    // a day of ticks, throws std::out_of_range and changes nothing.
    std::int64_t set_speed(std::int32_t numerator, std::int32_t denominator);

    // The state last pushed (or the initial one).
    Clock_info current() const;

    int type() const override { return run::Runnable::blocking; }
    // Runs the tick loop on the calling thread until stopped.
    void start() override;
    // Ends the loop and waits until it has returned.
    void stop() override;

    std::string id() const override { return "clock"; }

  private:
    void on_message(const msg::Message_ptr& message);
    // The time the next pass goes on from; under the mutex.
    const boost::posix_time::ptime& next_time() const;
    // Sleeps one second, or less when the loop is being stopped.
    void sleep_one_second();

    Clock_info current_;
    Clock_info pending_;
    boost::posix_time::ptime start_time_;
    bool time_pending_ = false;
    bool ticks_reset_pending_ = false;
    bool speed_pending_ = true;
    bool running_ = false;
    bool stopped_ = true;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs

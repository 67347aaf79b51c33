// A process-wide tick: emits the current time to its observers once per period
// from one blocked worker of the shared thread pool. The time moves with the
// steady clock, so that periods and time-outs measured between ticks stay
// right when the wall clock is set back or forward.
#pragma once

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/run/runnable.h"
#include "keldo/run/runnable_runner.h"
#include "keldo/subject.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace keldo::util
{

class Period_timer
{
  public:
    using Clock = std::function<boost::posix_time::ptime()>;
    using Signal = Subject_signal<boost::posix_time::ptime>;

    // The period of the process-wide timer, in seconds.
    static constexpr double default_period = 0.25;

    // Starts ticking at once on the shared thread pool. Each tick carries
    // the clock's time at the start plus the steady time since then.
    Period_timer(Clock clock, double period);
    // Stops the ticks and waits until the last one has been delivered.
    ~Period_timer();
    Period_timer(const Period_timer&) = delete;
    Period_timer& operator=(const Period_timer&) = delete;

    // Ticking every 0.25 s with steady_utc_clock's times.
    static std::shared_ptr<Period_timer> instance();
    // Owners of the live timer (0 when none is alive).
    static long use_count();

    // Observers connect here; each tick carries the clock's time.
    Signal& signal() { return signal_; }

  private:
    Signal signal_;
    Clock clock_;
    boost::posix_time::ptime start_time_;
    std::chrono::steady_clock::time_point start_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<run::Runnable> runnable_;
    std::unique_ptr<run::Runnable_runner> runner_;
};

// The UTC time with microseconds.
boost::posix_time::ptime utc_microsecond_clock();
// The UTC time at the first call plus the steady time since, in
// microseconds: the time of the shared timer's ticks, and the one to measure
// periods and time-outs against them (a wall clock set back or forward
// changes none of them).
boost::posix_time::ptime steady_utc_clock();

} // namespace keldo::util

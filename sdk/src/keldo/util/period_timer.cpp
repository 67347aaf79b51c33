#include "keldo/util/period_timer.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/singleton_registry.h"

#include <boost/date_time/posix_time/posix_time.hpp>

namespace keldo::util
{

namespace
{
Singleton_slot<Period_timer>& period_timer_slot()
{
    static Singleton_slot<Period_timer> slot;
    return slot;
}

boost::posix_time::time_duration steady_time_since(std::chrono::steady_clock::time_point start)
{
    return boost::posix_time::microseconds(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
            .count());
}

} // namespace

boost::posix_time::ptime utc_microsecond_clock()
{
    return boost::posix_time::microsec_clock::universal_time();
}

boost::posix_time::ptime steady_utc_clock()
{
    static const struct
    {
        boost::posix_time::ptime time = utc_microsecond_clock();
        std::chrono::steady_clock::time_point steady = std::chrono::steady_clock::now();
    } start{};
    return start.time + steady_time_since(start.steady);
}

Period_timer::Period_timer(Clock clock, double period)
    : clock_(std::move(clock)), pool_(ext::bst::asio::Io_service_context::instance())
{
    if (!clock_)
    {
        throw Invalid_pointer();
    }
    // The clock is read once: a wall clock set back later moves no tick back.
    start_time_ = clock_();
    start_ = std::chrono::steady_clock::now();
    runnable_ = std::make_shared<run::Simple_blocking_runnable>(
        [this] { signal_(start_time_ + steady_time_since(start_)); }, period);
    runner_ = ext::bst::asio::make_io_service_runner(pool_, runnable_, ext::bst::asio::start_on_worker);
}

// The runner goes first: it stops the runnable and waits for its worker, so no
// tick reaches the signal after this.
Period_timer::~Period_timer()
{
    runner_.reset();
}

std::shared_ptr<Period_timer> Period_timer::instance()
{
    return period_timer_slot().instance(
        [] { return std::make_unique<Period_timer>(&steady_utc_clock, default_period); });
}

long Period_timer::use_count()
{
    return period_timer_slot().use_count();
}

} // namespace keldo::util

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
} // namespace

boost::posix_time::ptime utc_microsecond_clock()
{
    return boost::posix_time::microsec_clock::universal_time();
}

Period_timer::Period_timer(Clock clock, double period)
    : clock_(std::move(clock)), pool_(ext::bst::asio::Io_service_context::instance())
{
    if (!clock_)
    {
        throw Invalid_pointer();
    }
    runnable_ = std::make_shared<run::Simple_blocking_runnable>([this] { signal_(clock_()); }, period);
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
        [] { return std::make_unique<Period_timer>(&utc_microsecond_clock, default_period); });
}

long Period_timer::use_count()
{
    return period_timer_slot().use_count();
}

} // namespace keldo::util

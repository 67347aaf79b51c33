/*
 * Runs timers with periods of a few milliseconds and checks the times they pass to observers,
 * their end on destruction, and how the shared instance uses the shared pool. Observers run while
 * the test body waits, so what both touch is atomic or guarded by a mutex. Conditions are polled
 * with wait_until because the ticks arrive in their own time.
 */
#include "keldo/util/period_timer.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace
{

namespace pt = boost::posix_time;
using keldo::util::Period_timer;

// The ticks carry the clock's time from the timer's start on, moved on by
// the steady clock (a clock that stands still moves no tick back).
TEST(Period_timer, ticks_from_the_clock_time_until_it_is_destroyed)
{
    const pt::ptime fixed(boost::gregorian::date(2026, 3, 1), pt::hours(12));
    std::atomic<int> ticks{0};
    std::atomic<bool> right_time{true};
    {
        // The timer lives in an inner block so that it is destroyed before the tick count is read
        // below.
        Period_timer timer([fixed] { return fixed; }, 0.005);
        pt::ptime last = fixed;
        timer.signal().connect(
            [&](const pt::ptime& now)
            {
                right_time = right_time && now >= last && now < fixed + pt::minutes(1);
                last = now;
                ++ticks;
            });
        EXPECT_TRUE(keldo::test::wait_until([&] { return ticks >= 3; }));
    }
    const int at_end = ticks;
    // Thirty milliseconds are six periods, enough for a timer that still ran to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, at_end);
    EXPECT_TRUE(right_time);
}

// The wall clock set back an hour, then forward a day, while the timer
// ticks: the ticks go on one period apart, so that the periods and
// time-outs that observers measure between them stay right.
TEST(Period_timer, a_wall_clock_set_back_or_forward_moves_no_tick)
{
    std::atomic<int> step{0};
    const auto wall = [&]
    {
        // Offsets from the true time: an hour back, then 23 hours ahead, so moving from the second
        // to the third is a jump of a full day.
        const pt::time_duration offsets[] = {pt::seconds(0), -pt::hours(1), pt::hours(23)};
        return keldo::util::utc_microsecond_clock() + offsets[step.load()];
    };
    std::mutex mutex;
    std::vector<pt::ptime> times;
    Period_timer timer(wall, 0.02);
    timer.signal().connect(
        [&](const pt::ptime& now)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            times.push_back(now);
        });
    // Takes the mutex itself, so it must not be called while the lock is held.
    const auto count = [&]
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    };
    // Waits for five ticks under the current offset, then switches to the next. The repeated 2
    // changes nothing and is there to collect five ticks after the forward jump as well.
    for (int next : {1, 2, 2})
    {
        const std::size_t at = count();
        ASSERT_TRUE(keldo::test::wait_until([&] { return count() >= at + 5; }));
        step = next;
    }
    // Declared after the timer and therefore released before the timer is destroyed, so a tick
    // waiting for the mutex can finish.
    const std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 1; i < times.size(); ++i)
    {
        const auto apart = times[i] - times[i - 1];
        // Five seconds leave a slow machine plenty of room over the 20 ms period and are still far
        // below the one-hour and one-day jumps.
        EXPECT_TRUE(apart >= pt::milliseconds(0) && apart < pt::seconds(5))
            << "tick " << i << " is " << pt::to_simple_string(apart) << " after the one before";
    }
}

TEST(Period_timer, an_observer_that_throws_is_logged_and_the_others_still_tick)
{
    keldo::test::Captured_log log(keldo::log::Severity::Error);
    std::atomic<int> ticks{0};
    Period_timer timer(&keldo::util::utc_microsecond_clock, 0.005);
    timer.signal().connect([](const pt::ptime&) { throw std::runtime_error("observer failed"); });
    timer.signal().connect([&](const pt::ptime&) { ++ticks; });
    // Two ticks at the second observer show that the exception neither skips it nor ends the
    // timer.
    EXPECT_TRUE(keldo::test::wait_until([&] { return ticks >= 2; }));
    EXPECT_TRUE(log.contains("Exception: observer failed"));
}

TEST(Period_timer, the_shared_timer_blocks_one_worker_of_the_shared_pool)
{
    auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    auto timer = Period_timer::instance();
    // While one owner holds the shared timer, instance() hands out the same object.
    EXPECT_EQ(Period_timer::instance(), timer);
    EXPECT_TRUE(keldo::test::wait_until([&] { return pool->blocked_count() == 1; }));
    // This has to drop the last owner: the count falls to zero, and the pool gets its worker back
    // a little later, hence the wait.
    timer.reset();
    EXPECT_EQ(Period_timer::use_count(), 0);
    EXPECT_TRUE(keldo::test::wait_until([&] { return pool->blocked_count() == 0; }));
}

} // namespace

#include "keldo/util/period_timer.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{

namespace pt = boost::posix_time;
using keldo::util::Period_timer;

TEST(Period_timer, ticks_with_the_clock_time_until_it_is_destroyed)
{
    const pt::ptime fixed(boost::gregorian::date(2026, 3, 1), pt::hours(12));
    std::atomic<int> ticks{0};
    std::atomic<bool> right_time{true};
    {
        Period_timer timer([fixed] { return fixed; }, 0.005);
        timer.signal().connect(
            [&](const pt::ptime& now)
            {
                right_time = right_time && now == fixed;
                ++ticks;
            });
        EXPECT_TRUE(keldo::test::wait_until([&] { return ticks >= 3; }));
    }
    const int at_end = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks, at_end);
    EXPECT_TRUE(right_time);
}

TEST(Period_timer, an_observer_that_throws_is_logged_and_the_others_still_tick)
{
    keldo::test::Captured_log log(keldo::log::Severity::Error);
    std::atomic<int> ticks{0};
    Period_timer timer(&keldo::util::utc_microsecond_clock, 0.005);
    timer.signal().connect([](const pt::ptime&) { throw std::runtime_error("observer failed"); });
    timer.signal().connect([&](const pt::ptime&) { ++ticks; });
    EXPECT_TRUE(keldo::test::wait_until([&] { return ticks >= 2; }));
    EXPECT_TRUE(log.contains("Exception: observer failed"));
}

TEST(Period_timer, the_shared_timer_blocks_one_worker_of_the_shared_pool)
{
    auto pool = keldo::ext::bst::asio::Io_service_context::instance();
    auto timer = Period_timer::instance();
    EXPECT_EQ(Period_timer::instance(), timer);
    EXPECT_TRUE(keldo::test::wait_until([&] { return pool->blocked_count() == 1; }));
    timer.reset();
    EXPECT_EQ(Period_timer::use_count(), 0);
    EXPECT_TRUE(keldo::test::wait_until([&] { return pool->blocked_count() == 0; }));
}

} // namespace

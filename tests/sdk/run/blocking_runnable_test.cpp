#include "keldo/run/blocking_runnable.h"
#include "keldo/run/simple_blocking_runnable.h"
#include "keldo/run/single_shot_runnable.h"
#include "keldo/run/steady_period.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using keldo::run::Blocking_runnable;
using keldo::test::Captured_log;
using keldo::test::count_lines;
using keldo::test::wait_until;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A blocking runnable that records what its loop does.
class Probe : public Blocking_runnable
{
  public:
    using Blocking_runnable::Blocking_runnable;

    std::function<bool()> on_setup = [] { return true; };
    std::function<void()> on_run_once = [] {};
    std::function<void()> on_teardown = [] {};

    std::atomic<int> setups{0};
    std::atomic<int> runs{0};
    std::atomic<int> teardowns{0};

    std::vector<Clock::time_point> run_starts() const
    {
        std::lock_guard<std::mutex> lock(times_mutex_);
        return run_starts_;
    }
    std::vector<Clock::time_point> run_ends() const
    {
        std::lock_guard<std::mutex> lock(times_mutex_);
        return run_ends_;
    }
    Clock::time_point setup_time() const
    {
        std::lock_guard<std::mutex> lock(times_mutex_);
        return setup_time_;
    }

  protected:
    bool setup() override
    {
        {
            std::lock_guard<std::mutex> lock(times_mutex_);
            setup_time_ = Clock::now();
        }
        ++setups;
        return on_setup();
    }
    void run_once() override
    {
        {
            std::lock_guard<std::mutex> lock(times_mutex_);
            run_starts_.push_back(Clock::now());
        }
        ++runs;
        on_run_once();
        std::lock_guard<std::mutex> lock(times_mutex_);
        run_ends_.push_back(Clock::now());
    }
    void teardown() override
    {
        ++teardowns;
        on_teardown();
    }

  private:
    mutable std::mutex times_mutex_;
    Clock::time_point setup_time_;
    std::vector<Clock::time_point> run_starts_;
    std::vector<Clock::time_point> run_ends_;
};

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

TEST(Blocking_runnable, stop_before_start_and_twice_returns_at_once)
{
    Probe probe(10.0);
    probe.stop();
    probe.stop();
    EXPECT_EQ(probe.setups, 0);

    std::thread runner([&] { probe.start(); });
    ASSERT_TRUE(wait_until([&] { return probe.runs >= 1; }));
    probe.stop();
    probe.stop();
    runner.join();
    EXPECT_EQ(probe.teardowns, 1);
}

TEST(Blocking_runnable, second_start_while_active_returns_at_once)
{
    Probe probe(10.0);
    std::thread first([&] { probe.start(); });
    ASSERT_TRUE(wait_until([&] { return probe.runs >= 1; }));

    probe.start(); // returns at once: the first loop is still active
    EXPECT_EQ(probe.setups, 1);
    EXPECT_EQ(probe.runs, 1);

    probe.stop();
    first.join();
    EXPECT_EQ(probe.teardowns, 1);
}

TEST(Blocking_runnable, can_be_started_again_after_it_has_ended)
{
    Probe probe(10.0);
    for (int round = 1; round <= 2; ++round)
    {
        std::thread runner([&] { probe.start(); });
        ASSERT_TRUE(wait_until([&] { return probe.runs >= round; }));
        probe.stop();
        runner.join();
        EXPECT_EQ(probe.setups, round);
        EXPECT_EQ(probe.teardowns, round);
    }
}

// Starts are due one period after the previous start, not after its end.
TEST(Blocking_runnable, period_runs_from_start_to_start)
{
    const double period = 0.3;
    Probe probe(period);
    probe.on_run_once = [] { std::this_thread::sleep_for(100ms); };
    std::thread runner([&] { probe.start(); });
    ASSERT_TRUE(wait_until([&] { return probe.runs >= 4; }));
    probe.stop();
    runner.join();

    const auto starts = probe.run_starts();
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_GE(seconds(starts[i] - starts[i - 1]), period - 0.005) << "gap " << i;
    // Waiting a period after each end would take 3 * 0.4 s for three gaps.
    EXPECT_LT(seconds(starts[3] - starts[0]), 3 * period + 0.25);
}

TEST(Blocking_runnable, run_once_longer_than_period_runs_again_at_once)
{
    const double period = 0.2;
    Probe probe(period);
    probe.on_run_once = [] { std::this_thread::sleep_for(250ms); };
    std::thread runner([&] { probe.start(); });
    ASSERT_TRUE(wait_until([&] { return probe.runs >= 3; }));
    probe.stop();
    runner.join();

    const auto starts = probe.run_starts();
    const auto ends = probe.run_ends();
    for (std::size_t i = 1; i < starts.size() && i <= ends.size(); ++i)
        EXPECT_LT(seconds(starts[i] - ends[i - 1]), period) << "gap " << i;
}

TEST(Blocking_runnable, period_zero_runs_back_to_back)
{
    Probe probe(0.0);
    std::thread runner([&] { probe.start(); });
    EXPECT_TRUE(wait_until([&] { return probe.runs >= 100; }));
    probe.stop();
    runner.join();
    EXPECT_EQ(probe.teardowns, 1);
}

TEST(Blocking_runnable, start_policy_one_waits_a_period_before_the_first_run)
{
    const double period = 0.2;
    Probe probe(period, Blocking_runnable::run_after_period);
    std::thread runner([&] { probe.start(); });
    ASSERT_TRUE(wait_until([&] { return probe.runs >= 1; }));
    probe.stop();
    runner.join();
    EXPECT_GE(seconds(probe.run_starts().front() - probe.setup_time()), period - 0.005);
}

// A stop during a long wait (before the first run with start policy 1, or
// between two runs) ends the loop at once, and teardown still runs.
TEST(Blocking_runnable, stop_cuts_a_long_wait_short)
{
    struct Case
    {
        int start_policy;
        int runs_before_stop;
    };
    for (const Case c :
         {Case{Blocking_runnable::run_after_period, 0}, Case{Blocking_runnable::run_at_once, 1}})
    {
        SCOPED_TRACE(c.start_policy);
        Probe probe(5.0, c.start_policy);
        std::thread runner([&] { probe.start(); });
        ASSERT_TRUE(wait_until([&] { return probe.setups == 1 && probe.runs == c.runs_before_stop; }));
        std::this_thread::sleep_for(20ms);

        const auto before = Clock::now();
        probe.stop();
        EXPECT_LT(seconds(Clock::now() - before), 4.0);
        runner.join();
        EXPECT_EQ(probe.runs, c.runs_before_stop);
        EXPECT_EQ(probe.teardowns, 1);
    }
}

TEST(Blocking_runnable, a_period_beyond_the_clock_waits_as_long_as_the_clock_can)
{
    // Periods that a nanosecond clock cannot hold once wrapped round into the
    // past, and the loop ran flat out.
    for (const double period : {1e12, 1e300, std::numeric_limits<double>::infinity()})
    {
        for (const int start_policy : {Blocking_runnable::run_at_once, Blocking_runnable::run_after_period})
        {
            SCOPED_TRACE(std::to_string(period) + " policy " + std::to_string(start_policy));
            Probe probe(period, start_policy);
            std::thread runner([&] { probe.start(); });
            ASSERT_TRUE(wait_until([&] { return probe.setups == 1; }));
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(probe.runs, start_policy == Blocking_runnable::run_at_once ? 1 : 0);
            const auto before = Clock::now();
            probe.stop();
            EXPECT_LT(seconds(Clock::now() - before), 1.0);
            runner.join();
            EXPECT_EQ(probe.teardowns, 1);
        }
    }
}

TEST(Steady_period, clamps_what_the_clock_cannot_hold)
{
    using keldo::run::Steady_clock;
    const auto longest = Steady_clock::duration::max();
    EXPECT_EQ(keldo::run::steady_duration(0.25), std::chrono::milliseconds(250));
    for (const double seconds : {0.0, -1.0, std::nan(""), -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(keldo::run::steady_duration(seconds), Steady_clock::duration::zero()) << seconds;
    for (const double seconds : {1e12, 1e300, std::numeric_limits<double>::infinity()})
        EXPECT_EQ(keldo::run::steady_duration(seconds), longest) << seconds;
    const auto now = Steady_clock::now();
    EXPECT_EQ(keldo::run::deadline_after(now, longest), Steady_clock::time_point::max());
    EXPECT_EQ(keldo::run::deadline_after(now, 1s), now + 1s);
    EXPECT_EQ(keldo::run::wait_slice(now, Steady_clock::time_point::max()), std::chrono::hours(24));
    EXPECT_EQ(keldo::run::wait_slice(now, now - 1s), Steady_clock::duration::zero());
}

TEST(Blocking_runnable, failed_setup_warns_skips_the_loop_and_tears_down)
{
    Captured_log log;
    Probe probe(0.0);
    probe.on_setup = [] { return false; };
    probe.start();
    EXPECT_EQ(probe.runs, 0);
    EXPECT_EQ(probe.teardowns, 1);
    EXPECT_EQ(count_lines(log, "Warning", "Setting up the blocking runnable failed."), 1);
    probe.stop(); // idle again
}

// Whatever setup, run_once or teardown throw ends the runnable with the
// warning; teardown is skipped and the runnable is idle again.
TEST(Blocking_runnable, exception_ends_the_runnable_with_a_warning)
{
    enum class Where
    {
        setup,
        run_once,
        teardown
    };
    struct Case
    {
        Where where;
        std::function<void()> raise;
        const char* text;
        int teardowns;
    };
    const auto runtime_error = [] { throw std::runtime_error("sensor gone"); };
    const auto non_std = [] { throw 42; };
    const std::vector<Case> cases = {
        {Where::setup, runtime_error, "sensor gone", 0},
        {Where::run_once, runtime_error, "sensor gone", 0},
        {Where::teardown, runtime_error, "sensor gone", 1},
        {Where::setup, non_std, "unknown exception", 0},
        {Where::run_once, non_std, "unknown exception", 0},
        {Where::teardown, non_std, "unknown exception", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(static_cast<int>(c.where)));
        Captured_log log;
        Probe probe(0.0);
        if (c.where == Where::setup)
            probe.on_setup = [&]
            {
                c.raise();
                return true;
            };
        else if (c.where == Where::run_once)
            probe.on_run_once = c.raise;
        else
            probe.on_teardown = c.raise;

        std::thread runner([&] { EXPECT_NO_THROW(probe.start()); });
        if (c.where == Where::teardown)
        {
            ASSERT_TRUE(wait_until([&] { return probe.runs >= 1; }));
            probe.stop();
        }
        runner.join();
        probe.stop(); // returns at once: the runnable is idle
        if (c.where == Where::setup)
        {
            EXPECT_EQ(probe.runs, 0);
        }
        if (c.where == Where::run_once)
        {
            EXPECT_EQ(probe.runs, 1);
        }
        EXPECT_EQ(probe.teardowns, c.teardowns);
        EXPECT_EQ(
            count_lines(log, "Warning", std::string("Error while running the blocking runnable: ") + c.text),
            1);
    }
}

TEST(Single_shot_runnable, runs_the_body_once_then_tears_down)
{
    std::atomic<int> bodies{0};
    std::atomic<int> teardowns{0};
    struct Shot : keldo::run::Single_shot_runnable
    {
        std::atomic<int>& bodies;
        std::atomic<int>& teardowns;
        Shot(std::atomic<int>& b, std::atomic<int>& t) : bodies(b), teardowns(t) {}
        void run() override
        {
            std::this_thread::sleep_for(200ms);
            ++bodies;
        }
        void teardown() override { ++teardowns; }
    } shot(bodies, teardowns);

    EXPECT_EQ(shot.type(), 0);
    shot.start(); // returns by itself after the body
    EXPECT_EQ(bodies, 1);
    EXPECT_EQ(teardowns, 1);
    shot.start(); // and can run again
    EXPECT_EQ(bodies, 2);
}

TEST(Simple_single_shot_runnable, stop_during_the_body_turns_keep_running_false)
{
    std::atomic<bool> in_body{false};
    std::atomic<bool> saw_stop{false};
    keldo::run::Simple_single_shot_runnable shot(
        [&](const std::function<bool()>& keep_running)
        {
            in_body = true;
            while (keep_running())
                std::this_thread::sleep_for(1ms);
            saw_stop = true;
        });

    std::thread runner([&] { shot.start(); });
    ASSERT_TRUE(wait_until([&] { return in_body.load(); }));
    shot.stop();
    EXPECT_TRUE(saw_stop);
    runner.join();
}

TEST(Simple_blocking_runnable, calls_its_functions)
{
    std::atomic<int> bodies{0};
    std::atomic<int> teardowns{0};
    keldo::run::Simple_blocking_runnable runnable([&] { ++bodies; }, 0.01, Blocking_runnable::run_at_once,
                                                  [] { return true; }, [&] { ++teardowns; });
    std::thread runner([&] { runnable.start(); });
    ASSERT_TRUE(wait_until([&] { return bodies >= 3; }));
    runnable.stop();
    runner.join();
    EXPECT_EQ(teardowns, 1);

    Captured_log log;
    keldo::run::Simple_blocking_runnable refused([&] { ++bodies; }, 0.0, 0, [] { return false; });
    const int before = bodies;
    refused.start();
    EXPECT_EQ(bodies, before);
    EXPECT_EQ(count_lines(log, "Warning", "Setting up the blocking runnable failed."), 1);
}

TEST(Simple_blocking_runnable, empty_body_ends_with_the_error_warning)
{
    Captured_log log;
    keldo::run::Simple_blocking_runnable runnable(nullptr);
    runnable.start();
    EXPECT_EQ(count_lines(log, "Warning",
                          std::string("Error while running the blocking runnable: ") +
                              std::bad_function_call().what()),
              1);
}

} // namespace

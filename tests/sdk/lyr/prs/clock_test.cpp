// The presentation clock and the runnable manager that runs the layer's
// adapters on the shared thread pool.
#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/prs/runnable_manager.h"

#include "support/component/pool_hold.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <vector>

namespace prs = keldo::lyr::prs;
namespace pt = boost::posix_time;

namespace
{

constexpr auto patience = std::chrono::seconds(30);

bool wait_until(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Clock_sink : public prs::Sink_push<prs::Clock_info>
{
  public:
    void push(prs::Source_push<prs::Clock_info>*, const prs::Clock_info& value) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(value);
    }
    std::vector<prs::Clock_info> values() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }
    bool wait_for(std::size_t count) const
    {
        return wait_until([&] { return values().size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    std::vector<prs::Clock_info> values_;
};

// A clock running on its own thread, with a sink connected.
struct Running_clock
{
    std::shared_ptr<prs::Clock> clock = std::make_shared<prs::Clock>();
    std::shared_ptr<Clock_sink> sink = std::make_shared<Clock_sink>();
    std::thread thread;

    void run()
    {
        sink->connect(clock);
        thread = std::thread([clock = clock] { clock->start(); });
    }
    ~Running_clock()
    {
        clock->stop();
        if (thread.joinable())
            thread.join();
    }
};

// A blocking runnable that runs until stopped and counts its starts and stops.
class Counting_runnable : public prs::Adapter
{
  public:
    int type() const override { return keldo::run::Runnable::blocking; }
    void start() override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++starts_;
        running_ = true;
        condition_.wait(lock, [this] { return !running_; });
    }
    void stop() override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        ++stops_;
        condition_.notify_all();
    }
    bool running() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return running_;
    }
    int starts() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return starts_;
    }
    int stops() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stops_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    bool running_ = false;
    int starts_ = 0;
    int stops_ = 0;
};

const pt::ptime base_time(boost::gregorian::date(2024, 3, 1), pt::hours(12));

} // namespace

TEST(Clock, speed_sets_step_and_quotient)
{
    struct Case
    {
        std::int32_t numerator, denominator;
        std::int64_t step;
        std::int64_t quotient;
        std::int32_t stored_numerator, stored_denominator;
    };
    const std::vector<Case> cases = {
        {3, 0, 0, 0, 0, 1},      {1, 3, 333333, 0, 1, 3},      {2, 1, 2000000, 2, 2, 1},
        {1, 2, 500000, 0, 1, 2}, {-1, 1, -1000000, -1, -1, 1}, {7, 2, 3500000, 3, 7, 2},
    };
    for (const auto& c : cases)
    {
        Running_clock running;
        EXPECT_EQ(running.clock->set_speed(c.numerator, c.denominator), c.step)
            << c.numerator << "/" << c.denominator;
        running.run();
        ASSERT_TRUE(running.sink->wait_for(1));
        const auto info = running.sink->values().front();
        EXPECT_EQ(info.step, pt::microseconds(c.step));
        EXPECT_EQ(info.speed_quotient, c.quotient);
        EXPECT_EQ(info.speed_numerator, c.stored_numerator);
        EXPECT_EQ(info.speed_denominator, c.stored_denominator);
    }
}

// Speeds whose quotient or step cannot be formed, or whose step would carry
// the time out of the calendar, are refused and change nothing; the loop
// keeps ticking at the speed it had.
TEST(Clock, speed_that_cannot_be_formed_or_leaves_the_calendar_is_refused)
{
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::pair<std::int32_t, std::int32_t>> refused = {
        {lowest, -1}, {1, lowest}, {highest, 1}, {lowest, 1}, {1, 3000000}};
    Running_clock running;
    running.clock->set_time(base_time);
    running.clock->set_speed(2, 1);
    running.run();
    ASSERT_TRUE(running.sink->wait_for(2));
    for (const auto& [numerator, denominator] : refused)
        EXPECT_THROW(running.clock->set_speed(numerator, denominator), std::out_of_range)
            << numerator << "/" << denominator;
    const auto seen = running.sink->values().size();
    ASSERT_TRUE(running.sink->wait_for(seen + 2));
    const auto values = running.sink->values();
    for (std::size_t i = seen; i < values.size(); ++i)
    {
        EXPECT_EQ(values[i].speed_numerator, 2);
        EXPECT_EQ(values[i].speed_denominator, 1);
        EXPECT_EQ(values[i].time - values[i - 1].time, pt::seconds(2));
    }
}

// At the end of the calendar the time stands still and the ticks go on.
TEST(Clock, time_at_the_end_of_the_calendar_stays_there_and_ticks_go_on)
{
    const pt::ptime last(pt::max_date_time);
    Running_clock running;
    running.clock->set_time(base_time);
    running.clock->set_speed(2, 1);
    running.run();
    ASSERT_TRUE(running.sink->wait_for(2));
    // A new time keeps the running speed.
    running.clock->set_time(last - pt::seconds(3));
    ASSERT_TRUE(wait_until([&] { return running.sink->values().back().time >= last - pt::seconds(3); }));
    const auto seen = running.sink->values().size();
    ASSERT_TRUE(running.sink->wait_for(seen + 3));
    const auto values = running.sink->values();
    for (const auto& info : values)
        EXPECT_LE(info.time, last);
    EXPECT_EQ(values.back().speed_numerator, 2);
    EXPECT_EQ(values.back().time, values[values.size() - 2].time);
    EXPECT_GT(values.back().ticks, values[values.size() - 2].ticks);
}

// Seeks past the calendar's ends, and speeds and times changed within one
// second of each other, on a clock ticking at 1/1. Each row's steps run in
// turn ("tick" waits for the next push); then the clock must go on ticking
// at the row's speed, from the row's time where it names one, and a push at
// that speed moves the time by nothing or by that speed's step only (no step
// of an older speed is added at a change).
TEST(Clock, seeks_past_the_calendar_and_changes_within_a_second_keep_it_ticking)
{
    enum class Op
    {
        set_time,
        advance,
        speed,
        tick
    };
    struct Step
    {
        Op op;
        pt::ptime time = pt::ptime();
        std::int64_t milliseconds = 0;
        std::int32_t numerator = 0, denominator = 1;
    };
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
        std::int32_t numerator, denominator;
        pt::ptime last_time; // not-a-date-time: any
    };
    const pt::ptime last(pt::max_date_time);
    const pt::ptime first(pt::min_date_time);
    const pt::ptime late(boost::gregorian::date(9999, 12, 31), pt::time_duration(23, 59, 0));
    const pt::ptime early(boost::gregorian::date(1400, 1, 1), pt::minutes(1));
    const std::vector<Row> rows = {
        {"a seek past the end",
         {{Op::set_time, late}, {Op::tick}, {Op::advance, {}, 2000000000}},
         1,
         1,
         last},
        {"a seek before the beginning",
         {{Op::speed, {}, 0, 0, 1}, {Op::set_time, early}, {Op::tick}, {Op::advance, {}, -2000000000}},
         0,
         1,
         first},
        {"speed 0/1, then a time within the second",
         {{Op::speed, {}, 0, 0, 1}, {Op::set_time, base_time}, {Op::tick}},
         0,
         1,
         base_time},
        {"speed 2000000/1, a tick, speed 1/1",
         {{Op::speed, {}, 0, 2000000, 1}, {Op::tick}, {Op::tick}, {Op::speed, {}, 0, 1, 1}},
         1,
         1,
         pt::ptime()},
    };
    // The rows run side by side, each on a clock of its own.
    const auto run_row = [&](const Row& row)
    {
        SCOPED_TRACE(row.name);
        Running_clock running;
        running.clock->set_time(base_time);
        running.clock->set_speed(1, 1);
        running.run();
        ASSERT_TRUE(running.sink->wait_for(2));
        std::size_t seen = running.sink->values().size();
        for (const auto& step : row.steps)
        {
            if (step.op == Op::set_time)
                running.clock->set_time(step.time);
            else if (step.op == Op::advance)
            {
                // The time told back is inside the calendar.
                const auto told = running.clock->advance_time(step.milliseconds);
                EXPECT_TRUE(told >= first && told <= last);
            }
            else if (step.op == Op::speed)
                running.clock->set_speed(step.numerator, step.denominator);
            else
                ASSERT_TRUE(running.sink->wait_for(running.sink->values().size() + 1));
            // A speed's pushes are checked from the change on; a time's
            // jump lands on one of the next two pushes, checked after them.
            if (step.op == Op::speed)
                seen = running.sink->values().size();
            else if (step.op != Op::tick)
                seen = running.sink->values().size() + 2;
        }
        ASSERT_TRUE(running.sink->wait_for(running.sink->values().size() + 3));
        const auto values = running.sink->values();
        const auto& back = values.back();
        EXPECT_EQ(back.speed_numerator, row.numerator);
        EXPECT_EQ(back.speed_denominator, row.denominator);
        if (!row.last_time.is_not_a_date_time())
        {
            EXPECT_EQ(back.time, row.last_time);
        }
        EXPECT_FALSE(back.time.is_special());
        EXPECT_LE(back.time, last);
        EXPECT_GE(back.time, first);
        const auto step = pt::microseconds(std::int64_t{row.numerator} * 1000000 / row.denominator);
        for (std::size_t i = std::max<std::size_t>(seen, 1); i < values.size(); ++i)
            if (values[i].speed_numerator == row.numerator && values[i].speed_denominator == row.denominator &&
                !values[i].time.is_special() && values[i].time != last && values[i].time != first)
            {
                const auto moved = values[i].time - values[i - 1].time;
                EXPECT_TRUE(moved == pt::seconds(0) || moved == step) << i << ": " << moved;
            }
    };
    std::vector<std::thread> threads;
    for (const auto& row : rows)
        threads.emplace_back(run_row, std::cref(row));
    for (auto& thread : threads)
        thread.join();
}

TEST(Clock, initial_state_shows_no_time_and_stop_returns_at_once)
{
    auto clock = std::make_shared<prs::Clock>();
    EXPECT_FALSE(clock->has_time());
    EXPECT_TRUE(clock->current().time.is_not_a_date_time());
    EXPECT_EQ(clock->id(), "clock");
    EXPECT_EQ(clock->type(), keldo::run::Runnable::blocking);
    clock->stop(); // never ran

    prs::Clock unowned;
    EXPECT_THROW(unowned.connect(std::make_shared<prs::msg::Message_router>()), std::bad_weak_ptr);
}

TEST(Clock, time_without_date_stays_not_a_date_time_at_every_tick)
{
    Running_clock running;
    running.clock->set_speed(1, 1);
    running.run();
    ASSERT_TRUE(running.sink->wait_for(3));
    for (const auto& info : running.sink->values())
        EXPECT_TRUE(info.time.is_not_a_date_time());
    EXPECT_FALSE(running.clock->has_time());
}

TEST(Clock, ticks_advance_by_the_step_of_the_speed)
{
    for (const auto& [numerator, denominator] :
         std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {0, 1}})
    {
        Running_clock running;
        running.clock->set_time(base_time);
        running.clock->set_speed(numerator, denominator);
        running.run();
        ASSERT_TRUE(running.sink->wait_for(4));
        const auto values = running.sink->values();
        const auto step = pt::microseconds(std::int64_t{numerator} * 1000000 / denominator);
        // Time applied first, then the new speed from that time.
        EXPECT_EQ(values[0].time, base_time);
        EXPECT_EQ(values[0].ticks, 0);
        for (std::size_t i = 1; i < 4; ++i)
        {
            EXPECT_EQ(values[i].time, base_time + step * static_cast<int>(i))
                << numerator << "/" << denominator;
            EXPECT_EQ(values[i].ticks, static_cast<std::int64_t>(i - 1));
        }
        EXPECT_TRUE(running.clock->has_time());
    }
}

TEST(Clock, advance_goes_back_and_keeps_ticks_and_set_time_resets_them)
{
    Running_clock running;
    running.clock->set_time(base_time);
    running.clock->set_speed(0, 1);
    running.run();
    ASSERT_TRUE(running.sink->wait_for(3));

    const auto moved = running.clock->advance_time(-1500);
    EXPECT_EQ(moved, base_time - pt::milliseconds(1500));
    std::size_t seen = running.sink->values().size();
    ASSERT_TRUE(wait_until([&] { return running.sink->values().back().time == moved; }));
    auto values = running.sink->values();
    EXPECT_GT(values.back().ticks, 1); // count kept

    running.clock->set_time(base_time);
    seen = values.size();
    ASSERT_TRUE(wait_until([&] { return running.sink->values().back().time == base_time; }));
    values = running.sink->values();
    std::size_t first = seen;
    while (values[first].time != base_time)
        ++first;
    EXPECT_EQ(values[first].ticks, 0); // count reset
}

TEST(Clock, stop_command_on_the_router_ends_the_loop_quickly)
{
    auto router = std::make_shared<prs::msg::Message_router>();
    Running_clock running;
    running.clock->connect(router);
    running.clock->set_speed(1, 1);
    running.run();
    ASSERT_TRUE(running.sink->wait_for(1));
    router->dispatch(prs::msg::make_message(prs::msg::types::control, 0), 0);
    router->dispatch(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::stop), 0);
    running.thread.join();
}

TEST(Runnable_manager, starts_the_clock_and_announced_runnables_and_stops_them_on_command)
{
    keldo::test::Pool_hold pool; // first made, last gone: the pool never ends on its own thread
    auto clock = std::make_shared<prs::Clock>();
    auto sink = std::make_shared<Clock_sink>();
    sink->connect(clock);
    clock->set_speed(1, 1);
    auto router = std::make_shared<prs::msg::Message_router>();
    auto manager = std::make_shared<prs::Runnable_manager>(clock);
    manager->connect(router);
    ASSERT_TRUE(sink->wait_for(1)); // the clock runs on the pool

    auto adapter = std::make_shared<Counting_runnable>();
    router->dispatch(
        prs::msg::make_message(prs::msg::types::runnable, std::shared_ptr<prs::Adapter>(adapter)), 0);
    ASSERT_TRUE(wait_until([&] { return adapter->running(); }));
    EXPECT_EQ(manager->states(), (std::vector<int>{3, 3}));

    router->dispatch(prs::msg::make_message(prs::msg::types::command, prs::msg::commands::stop), 0);
    ASSERT_TRUE(wait_until([&] { return manager->states().empty(); }));
    EXPECT_FALSE(adapter->running());
    EXPECT_EQ(adapter->stops(), 1);
    const auto pushed = sink->values().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(sink->values().size(), pushed); // the clock stopped too

    // Announced afterwards: started again as usual.
    manager->add(adapter);
    ASSERT_TRUE(wait_until([&] { return adapter->starts() == 2 && adapter->running(); }));
}

// Each blocking runnable has a worker of its own before it is posted: many
// announced at once leave the pool's free workers to the router's deliveries.
TEST(Runnable_manager, deliveries_find_a_worker_after_many_blocking_runnables)
{
    keldo::test::Pool_hold pool; // first made, last gone: the pool never ends on its own thread
    auto router = std::make_shared<prs::msg::Message_router>();
    auto manager = std::make_shared<prs::Runnable_manager>(std::make_shared<prs::Clock>());
    manager->connect(router);
    std::vector<std::shared_ptr<Counting_runnable>> runnables(200);
    for (auto& runnable : runnables)
        runnable = std::make_shared<Counting_runnable>();
    for (const auto& runnable : runnables)
        router->dispatch(
            prs::msg::make_message(prs::msg::types::runnable, std::shared_ptr<prs::Adapter>(runnable)), 0);
    ASSERT_TRUE(wait_until([&] { return manager->states().size() == runnables.size() + 1; }));

    std::atomic<bool> delivered{false};
    const auto owner = std::make_shared<int>(0);
    auto connection = router->connect([&](const prs::msg::Message_ptr&) { delivered = true; },
                                      std::weak_ptr<int>(owner));
    router->subscribe(connection.id, {prs::msg::types::command});
    router->dispatch(prs::msg::make_message(prs::msg::types::command, 0), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!delivered && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(delivered);
    // Every runnable runs on a worker of its own.
    EXPECT_TRUE(wait_until(
        [&]
        {
            return std::all_of(runnables.begin(), runnables.end(), [](const auto& r) { return r->running(); });
        }));
    manager.reset();
    for (const auto& runnable : runnables)
        EXPECT_FALSE(runnable->running());
}

TEST(Runnable_manager, twice_announced_gets_two_runners_and_purge_drops_the_unheld)
{
    keldo::test::Pool_hold pool; // first made, last gone: the pool never ends on its own thread
    auto manager = std::make_shared<prs::Runnable_manager>(std::make_shared<prs::Clock>());
    auto held = std::make_shared<Counting_runnable>();
    auto dropped = std::make_shared<Counting_runnable>();
    manager->add(held);
    manager->add(held);
    manager->add(dropped);
    ASSERT_TRUE(wait_until([&] { return held->starts() == 2 && dropped->starts() == 1; }));
    EXPECT_EQ(manager->states().size(), 4u);

    const std::weak_ptr<Counting_runnable> watch = dropped;
    dropped.reset();
    auto router = std::make_shared<prs::msg::Message_router>();
    manager->connect(router);
    router->dispatch(
        prs::msg::make_message(prs::msg::types::unregister, std::shared_ptr<const prs::msg::Unregister>()),
        0);
    // The clock is held by the manager as well, the held runnable by the test.
    ASSERT_TRUE(wait_until([&] { return manager->states().size() == 3; }));
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(held->stops(), 0);
}

TEST(Runnable_manager, expired_runnable_stays_not_started_and_command_3_starts_only_those)
{
    keldo::test::Pool_hold pool; // first made, last gone: the pool never ends on its own thread
    auto manager = std::make_shared<prs::Runnable_manager>(std::make_shared<prs::Clock>());
    manager->add(std::shared_ptr<keldo::run::Runnable>());
    EXPECT_EQ(manager->states(), (std::vector<int>{3, 0}));
    manager->on_command(prs::msg::commands::created);
    EXPECT_EQ(manager->states(), (std::vector<int>{3, 0}));

    auto adapter = std::make_shared<Counting_runnable>();
    manager->add(adapter);
    ASSERT_TRUE(wait_until([&] { return adapter->running(); }));
    manager->on_command(prs::msg::commands::created);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(adapter->starts(), 1); // never restarted
    manager->purge();
    EXPECT_EQ(manager->states(), (std::vector<int>{3, 3}));
}

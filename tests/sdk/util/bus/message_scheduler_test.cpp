#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/util/bus/boost_asio_io_service_message_scheduler.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/executor_message_scheduler.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"
#include "keldo/util/bus/synchronous_message_scheduler.h"
#include "keldo/util/exec/task_queue.h"

#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using keldo::ext::bst::asio::Io_service_context;
using keldo::test::Captured_log;
using keldo::test::count_lines;
using keldo::test::wait_until;
using keldo::util::bus::Node_id;
using namespace std::chrono_literals;

using Smart_executor =
    keldo::util::bus::Executor_message_scheduler<unsigned,
                                                 keldo::util::exec::Smart<unsigned, unsigned, 10, 1>, 5>;
using Fifo_executor =
    keldo::util::bus::Executor_message_scheduler<unsigned, keldo::util::exec::Fifo<unsigned, unsigned>, 5>;

struct Message_type
{
    int operator()(int) const { return 0; }
};

template <typename Scheduler>
using Int_bus =
    keldo::util::bus::Message_bus<int, int, Message_type, keldo::util::bus::Simple_node_id_provider,
                                  keldo::util::bus::Dummy_statistics_computer, Scheduler>;

// Holds every delivery that enters it until opened.
class Gate
{
  public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++inside_;
        max_inside_ = std::max(max_inside_, inside_);
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
        --inside_;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int inside() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }
    int max_inside() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return max_inside_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int inside_ = 0;
    int max_inside_ = 0;
};

// Opens the gate when a test ends early, so that no delivery is left waiting
// in it while the bus and its workers are destroyed.
struct Open_at_exit
{
    Gate& gate;
    ~Open_at_exit() { gate.open(); }
};

// Deliveries whose slot may run on several threads: who ran, in what order,
// and how many at once.
struct Tally
{
    std::mutex mutex;
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> inside{0};
    std::atomic<int> max_inside{0};
    std::atomic<int> count{0};

    void enter(int value)
    {
        const int now = ++inside;
        int seen = max_inside;
        while (now > seen && !max_inside.compare_exchange_weak(seen, now))
        {
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(value);
            threads.insert(std::this_thread::get_id());
        }
    }
    void leave()
    {
        --inside;
        ++count;
    }
};

TEST(Synchronous_message_scheduler, runs_the_delivery_on_the_sending_thread)
{
    Int_bus<keldo::util::bus::Synchronous_message_scheduler> bus;
    std::thread::id ran_on;
    auto receiver = bus.add_receiver([&](int) { ran_on = std::this_thread::get_id(); });
    EXPECT_TRUE(bus.send_to(receiver.second, 1, 9));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Boost_asio_io_service_message_scheduler, runs_each_delivery_as_a_task_of_the_shared_pool)
{
    auto pool = Io_service_context::instance();
    Gate gate;
    Tally tally;
    auto bus = std::make_shared<Int_bus<keldo::util::bus::Boost_asio_io_service_message_scheduler>>();
    Open_at_exit open_at_exit{gate};
    auto receiver = bus->add_receiver(
        [&](int value)
        {
            tally.enter(value);
            gate.pass();
            tally.leave();
        },
        1);

    // The policy is ignored: deliveries to one receiver overlap on the pool.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(bus->send_to(receiver.second, i, 9));
    EXPECT_TRUE(wait_until([&] { return gate.inside() == 3; }));
    gate.open();
    EXPECT_TRUE(wait_until([&] { return tally.count == 3; }));
    std::lock_guard<std::mutex> lock(tally.mutex);
    EXPECT_EQ(tally.threads.size(), 3u);
    EXPECT_EQ(tally.threads.count(std::this_thread::get_id()), 0u);
}

TEST(Executor_message_scheduler, starts_five_workers_on_the_pool_and_stops_them_all)
{
    auto pool = Io_service_context::instance();
    const auto blocked_before = pool->blocked_count();
    Captured_log log;
    {
        Smart_executor executor;
        EXPECT_EQ(count_lines(log, "Debug", "Executor: 5 blocking runnables are started."), 1);
        EXPECT_TRUE(wait_until([&] { return pool->blocked_count() == blocked_before + 5; }));
        // Destroyed while all five wait for a task: must not hang.
    }
    EXPECT_EQ(count_lines(log, "Debug", "Executor: Stopping 5 blocking runnables..."), 1);
    EXPECT_EQ(pool->blocked_count(), blocked_before);
}

// User and system time of the whole process so far.
double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(Executor_message_scheduler, workers_of_a_closed_queue_sleep_until_it_opens_again)
{
    Int_bus<Smart_executor> bus;
    std::atomic<int> delivered{0};
    auto receiver = bus.add_receiver([&](int) { ++delivered; });
    const auto& queue = bus.message_scheduler().task_queue();
    queue->stop();
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(process_cpu_seconds() - before, 0.1);
    EXPECT_FALSE(bus.send_to(receiver.second, 1, 9));

    queue->start();
    EXPECT_TRUE(bus.send_to(receiver.second, 1, 9));
    EXPECT_TRUE(wait_until([&] { return delivered == 1; }));
}

TEST(Executor_message_scheduler, destruction_waits_for_a_running_task)
{
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    {
        Int_bus<Smart_executor> bus;
        auto receiver = bus.add_receiver(
            [&](int)
            {
                started = true;
                std::this_thread::sleep_for(200ms);
                finished = true;
            });
        ASSERT_TRUE(bus.send_to(receiver.second, 1, 9));
        ASSERT_TRUE(wait_until([&] { return started.load(); }));
    }
    EXPECT_TRUE(finished);
}

TEST(Executor_message_scheduler, runs_at_most_five_deliveries_at_once)
{
    Gate gate;
    auto bus = std::make_shared<Int_bus<Smart_executor>>();
    Open_at_exit open_at_exit{gate};
    auto receiver = bus->add_receiver([&](int) { gate.pass(); });
    // Distinct senders, so that no waiting limit is reached.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(bus->send_to(receiver.second, i, 100 + i));
    ASSERT_TRUE(wait_until([&] { return gate.inside() == 5; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.inside(), 5);
    gate.open();
    EXPECT_TRUE(
        wait_until([&] { return bus->message_scheduler().task_queue()->size() == 0 && gate.inside() == 0; }));
    EXPECT_EQ(gate.max_inside(), 5);
}

TEST(Executor_message_scheduler, a_slow_exclusive_receiver_makes_the_twelfth_delivery_of_a_sender_fail)
{
    Gate gate;
    std::atomic<int> delivered{0};
    auto bus = std::make_shared<Int_bus<Smart_executor>>();
    Open_at_exit open_at_exit{gate};
    auto receiver = bus->add_receiver(
        [&](int)
        {
            gate.pass();
            ++delivered;
        },
        1);
    const Node_id sender = bus->node_id_provider().next();

    ASSERT_TRUE(bus->send_to(receiver.second, 0, sender));
    ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; }));
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(bus->send_to(receiver.second, i, sender)) << i;
    EXPECT_FALSE(bus->send_to(receiver.second, 11, sender));
    // Another sender still has its own ten places.
    EXPECT_TRUE(bus->send_to(receiver.second, 12, sender + 1));
    // Exclusive: the other workers leave the queued deliveries alone.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gate.inside(), 1);

    gate.open();
    EXPECT_TRUE(wait_until([&] { return delivered == 12; }));
    EXPECT_EQ(gate.max_inside(), 1);
}

// The slow receiver's ten places are its own: the same sender's deliveries
// to a receiver that keeps up are all taken and run meanwhile, and the slow
// one's eleventh is still refused.
TEST(Executor_message_scheduler, a_slow_receiver_refuses_no_delivery_of_its_sender_to_another_receiver)
{
    Gate gate;
    std::atomic<int> slow_delivered{0};
    std::atomic<int> fast_delivered{0};
    auto bus = std::make_shared<Int_bus<Smart_executor>>();
    Open_at_exit open_at_exit{gate};
    auto slow = bus->add_receiver(
        [&](int)
        {
            gate.pass();
            ++slow_delivered;
        },
        1);
    auto fast = bus->add_receiver([&](int) { ++fast_delivered; }, 1);
    const Node_id sender = bus->node_id_provider().next();

    ASSERT_TRUE(bus->send_to(slow.second, 0, sender));
    ASSERT_TRUE(wait_until([&] { return gate.inside() == 1; }));
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(bus->send_to(slow.second, i, sender)) << i;
    for (int i = 0; i < 50; ++i)
    {
        EXPECT_TRUE(bus->send_to(fast.second, i, sender)) << i;
        ASSERT_TRUE(wait_until([&] { return fast_delivered.load() > i; })) << i;
    }
    EXPECT_FALSE(bus->send_to(slow.second, 11, sender));

    gate.open();
    EXPECT_TRUE(wait_until([&] { return slow_delivered == 11; }));
    EXPECT_EQ(fast_delivered.load(), 50);
}

TEST(Executor_message_scheduler, exclusive_deliveries_never_overlap_and_keep_their_order)
{
    Tally exclusive;
    Tally concurrent;
    auto bus = std::make_shared<Int_bus<Smart_executor>>();
    auto one_at_a_time = bus->add_receiver(
        [&](int value)
        {
            exclusive.enter(value);
            std::this_thread::sleep_for(1ms);
            exclusive.leave();
        },
        1);
    auto many_at_once = bus->add_receiver(
        [&](int value)
        {
            concurrent.enter(value);
            std::this_thread::sleep_for(5ms);
            concurrent.leave();
        },
        0);

    // One sender per pair of messages keeps every sender below its limit.
    constexpr int messages = 60;
    for (int i = 0; i < messages; ++i)
    {
        ASSERT_TRUE(bus->send_to(one_at_a_time.second, i, 1000 + i / 2));
        ASSERT_TRUE(bus->send_to(many_at_once.second, i, 2000 + i / 2));
    }
    ASSERT_TRUE(wait_until([&] { return exclusive.count == messages && concurrent.count == messages; }));
    EXPECT_EQ(exclusive.max_inside, 1);
    std::vector<int> expected(messages);
    for (int i = 0; i < messages; ++i)
        expected[i] = i;
    std::lock_guard<std::mutex> lock(exclusive.mutex);
    EXPECT_EQ(exclusive.order, expected);
    EXPECT_GT(concurrent.max_inside, 1);
}

TEST(Executor_message_scheduler, a_task_that_throws_is_logged_and_its_worker_goes_on)
{
    Captured_log log;
    Gate gate;
    std::atomic<int> delivered{0};
    auto bus = std::make_shared<Int_bus<Smart_executor>>();
    Open_at_exit open_at_exit{gate};
    // Not a std::exception, so it passes the receiver's combiner.
    auto thrower = bus->add_receiver([](int) { throw 42; }, 1);
    auto receiver = bus->add_receiver([&](int) { ++delivered; }, 1);

    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(bus->send_to(thrower.second, i, 7));
    ASSERT_TRUE(wait_until(
        [&] { return count_lines(log, "Error", "Executor: exception in a task: unknown exception") == 10; }));
    // Every worker is still there, and the thrower's counters were released.
    auto waiter = bus->add_receiver([&](int) { gate.pass(); });
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(bus->send_to(waiter.second, i, 100 + i));
    EXPECT_TRUE(wait_until([&] { return gate.inside() == 5; }));
    gate.open();
    EXPECT_TRUE(bus->send_to(thrower.second, 0, 7));
    EXPECT_TRUE(bus->send_to(receiver.second, 0, 7));
    EXPECT_TRUE(wait_until([&] { return delivered == 1; }));
    EXPECT_EQ(count_lines(log, "Warning", "Error while running the blocking runnable: unknown exception"), 0);
}

TEST(Executor_message_scheduler, fifo_policy_runs_every_queued_delivery)
{
    Tally tally;
    auto bus = std::make_shared<Int_bus<Fifo_executor>>();
    auto receiver = bus->add_receiver(
        [&](int value)
        {
            tally.enter(value);
            tally.leave();
        },
        1);
    // No waiting limit: one sender may queue far more than ten.
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(bus->send_to(receiver.second, i, 1));
    EXPECT_TRUE(wait_until([&] { return tally.count == 500; }));
}

TEST(Executor_message_scheduler, deliveries_queued_at_destruction_are_dropped_without_running)
{
    Gate gate;
    std::atomic<int> delivered{0};
    // The running delivery ends only while the bus is being destroyed.
    std::thread opener(
        [&]
        {
            wait_until([&] { return gate.inside() > 0; });
            std::this_thread::sleep_for(100ms);
            gate.open();
        });
    {
        Int_bus<Smart_executor> bus;
        auto receiver = bus.add_receiver(
            [&](int)
            {
                gate.pass();
                ++delivered;
            },
            1);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(bus.send_to(receiver.second, i, 1));
        EXPECT_TRUE(wait_until([&] { return gate.inside() == 1; }));
    }
    opener.join();
    EXPECT_EQ(delivered, 1);
}

} // namespace

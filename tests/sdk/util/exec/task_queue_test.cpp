#include "keldo/util/exec/task_queue.h"

#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using keldo::test::wait_until;
using namespace std::chrono_literals;

using Smart_queue =
    keldo::util::exec::detail::Task_queue<unsigned, unsigned,
                                          keldo::util::exec::Smart<unsigned, unsigned, 10, 1>>;
using Fifo_queue =
    keldo::util::exec::detail::Task_queue<unsigned, unsigned, keldo::util::exec::Fifo<unsigned, unsigned>>;
using Keys = Smart_queue::Keys;

// Workers that loop as the executor's do; stopping them ends the queue.
class Workers
{
  public:
    Workers(Smart_queue& queue, int count) : queue_(queue)
    {
        for (int w = 0; w < count; ++w)
        {
            threads_.emplace_back(
                [&queue]
                {
                    for (auto taken = queue.pop(); taken; taken = queue.complete_and_pop(taken->keys))
                        taken->task();
                });
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() { stop(); }

    void stop()
    {
        queue_.end();
        for (auto& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

  private:
    Smart_queue& queue_;
    std::vector<std::thread> threads_;
};

// A task that notes its name when run.
template <typename Queue>
bool push_named(Queue& queue, std::vector<std::string>& ran, std::string name, Keys keys)
{
    return queue.push([&ran, name] { ran.push_back(name); }, keys);
}

// Pops on another thread; the future is ready once pop returned.
template <typename Queue> std::future<bool> pop_async(Queue& queue)
{
    return std::async(std::launch::async, [&queue] { return queue.pop().has_value(); });
}

// Threads that take the lock in turn, some holding it long enough that the
// others stop watching it and sleep in the kernel: every increment made
// under it counts, and no thread is left asleep once it is free (a lost
// wake-up would hang the test).
TEST(Queue_lock, excludes_and_wakes_the_threads_that_slept_on_it)
{
    using keldo::util::exec::detail::Queue_lock;
    Queue_lock lock;
    ASSERT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    long count = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    std::lock_guard<Queue_lock> hold(lock);
                    ++count;
                    if (i % 1000 == t)
                        std::this_thread::sleep_for(100us);
                }
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(count, 80000);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(Task_queue, closed_queue_refuses_pushes_and_holds_its_workers_until_it_opens_again)
{
    Smart_queue queue;
    EXPECT_EQ(queue.type(), keldo::run::Runnable::non_blocking);
    EXPECT_FALSE(queue.push([] {}, Keys{1, 2, 0}));
    // Before the first start a worker waits rather than coming back empty.
    auto early = pop_async(queue);
    EXPECT_EQ(early.wait_for(50ms), std::future_status::timeout);
    queue.start();
    EXPECT_TRUE(queue.push([] {}, Keys{1, 2, 0}));
    ASSERT_EQ(early.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(early.get());
    queue.complete(Keys{1, 2, 0});

    EXPECT_TRUE(queue.push([] {}, Keys{1, 2, 0}));
    queue.stop();
    EXPECT_FALSE(queue.push([] {}, Keys{1, 2, 0}));
    // The entry left behind is held while closed and resumed by a later start.
    auto held = pop_async(queue);
    EXPECT_EQ(held.wait_for(50ms), std::future_status::timeout);
    EXPECT_EQ(queue.size(), 1u);
    queue.start();
    ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(held.get());
}

TEST(Task_queue, end_releases_every_waiting_worker_empty_handed_for_good)
{
    Smart_queue queue;
    queue.start();
    std::vector<std::future<bool>> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(pop_async(queue));
    std::this_thread::sleep_for(50ms);
    for (auto& pop : waiting)
        EXPECT_EQ(pop.wait_for(0ms), std::future_status::timeout);

    // Closing alone keeps them waiting.
    queue.stop();
    std::this_thread::sleep_for(50ms);
    for (auto& pop : waiting)
        EXPECT_EQ(pop.wait_for(0ms), std::future_status::timeout);

    queue.end();
    for (auto& pop : waiting)
    {
        ASSERT_EQ(pop.wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(pop.get());
    }
    // An ended queue does not open again.
    queue.start();
    EXPECT_FALSE(queue.push([] {}, Keys{1, 2, 0}));
    EXPECT_FALSE(queue.pop());
}

TEST(Task_queue, push_wakes_a_waiting_worker)
{
    Smart_queue queue;
    queue.start();
    auto pop = pop_async(queue);
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(queue.push([] {}, Keys{1, 2, 0}));
    ASSERT_EQ(pop.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(pop.get());
    queue.stop();
}

// Ten waiting tasks of one sender to one receiver fill that pair's places;
// every other pair keeps its own, of the same sender or of the same
// receiver, whoever was pushed first.
TEST(Smart_task_queue, refuses_the_eleventh_waiting_task_of_a_sender_to_one_receiver)
{
    struct Row
    {
        const char* name;
        Keys other;
    };
    const Row rows[] = {
        {"the same sender to another receiver", Keys{1, 8, 0}},
        {"the same sender to another exclusive receiver", Keys{1, 8, 1}},
        {"another sender to the same receiver", Keys{2, 7, 0}},
        {"another sender to another receiver", Keys{2, 8, 0}},
    };
    for (const Row& row : rows)
    {
        for (const bool other_first : {false, true})
        {
            SCOPED_TRACE(std::string(row.name) + (other_first ? ", pushed first" : ", pushed after"));
            Smart_queue queue;
            queue.start();
            if (other_first)
            {
                EXPECT_TRUE(queue.push([] {}, row.other));
            }
            for (int i = 0; i < 10; ++i)
                EXPECT_TRUE(queue.push([] {}, Keys{1, 7, 0})) << i;
            EXPECT_FALSE(queue.push([] {}, Keys{1, 7, 0}));
            // The policy does not tell the pair apart.
            EXPECT_FALSE(queue.push([] {}, Keys{1, 7, 1}));
            for (int i = other_first ? 1 : 0; i < 10; ++i)
                EXPECT_TRUE(queue.push([] {}, row.other)) << i;
            EXPECT_FALSE(queue.push([] {}, row.other));
            queue.stop();
        }
    }
}

TEST(Smart_task_queue, a_taken_task_frees_its_place_and_running_tasks_do_not_count)
{
    Smart_queue queue;
    queue.start();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(queue.push([] {}, Keys{1, 7, 0})) << i;
    EXPECT_FALSE(queue.push([] {}, Keys{1, 7, 0}));
    auto taken = queue.pop();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->keys.first, 1u);
    EXPECT_TRUE(queue.push([] {}, Keys{1, 7, 0}));
    EXPECT_FALSE(queue.push([] {}, Keys{1, 7, 0}));
    // Completing it changes nothing of the places.
    queue.complete(taken->keys);
    EXPECT_FALSE(queue.push([] {}, Keys{1, 7, 0}));
    queue.stop();
}

// A receiver whose waiting tasks are taken out: counted per sender, none of
// them run, the one running and the other receiver's stay, and its places
// are free again.
TEST(Smart_task_queue, taking_out_a_receivers_waiting_tasks_counts_them_per_sender)
{
    Smart_queue queue;
    queue.start();
    std::atomic<int> ran{0};
    const auto task = [&ran] { ++ran; };
    ASSERT_TRUE(queue.push(task, Keys{1, 7, 1}));
    auto running = queue.pop();
    ASSERT_TRUE(running);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(queue.push(task, Keys{1, 7, 1})) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.push(task, Keys{2, 7, 1})) << i;
    EXPECT_TRUE(queue.push(task, Keys{1, 8, 0}));

    EXPECT_EQ(queue.take_waiting(7), (std::map<unsigned, std::uint32_t>{{1, 10}, {2, 3}}));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.outstanding(7), 1u);
    EXPECT_TRUE(queue.take_waiting(7).empty());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(queue.push(task, Keys{1, 7, 1})) << i;
    EXPECT_FALSE(queue.push(task, Keys{1, 7, 1}));
    queue.complete(running->keys);
    EXPECT_EQ(queue.take_waiting(7), (std::map<unsigned, std::uint32_t>{{1, 10}}));
    EXPECT_EQ(queue.outstanding(7), 0u);
    auto other = queue.pop();
    ASSERT_TRUE(other);
    EXPECT_EQ(other->keys.second, 8u);
    EXPECT_EQ(ran.load(), 0);
    queue.stop();
}

TEST(Smart_task_queue, exclusive_receiver_waits_while_a_later_task_of_another_receiver_runs)
{
    constexpr unsigned r = 5;
    constexpr unsigned s = 6;
    Smart_queue queue;
    queue.start();
    std::vector<std::string> ran;
    ASSERT_TRUE(push_named(queue, ran, "R1", Keys{1, r, 1}));
    ASSERT_TRUE(push_named(queue, ran, "R2", Keys{1, r, 1}));
    ASSERT_TRUE(push_named(queue, ran, "S", Keys{2, s, 0}));

    auto first = queue.pop();
    ASSERT_TRUE(first);
    first->task();
    // R1 runs, so R2 is passed over and S, pushed later, is taken.
    auto second = queue.pop();
    ASSERT_TRUE(second);
    second->task();
    EXPECT_EQ(ran, (std::vector<std::string>{"R1", "S"}));

    auto third = pop_async(queue);
    EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
    queue.complete(first->keys);
    ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(third.get());
    EXPECT_EQ(queue.size(), 0u);
    queue.stop();
}

TEST(Smart_task_queue, exclusive_task_waits_for_a_concurrent_task_of_the_same_receiver)
{
    Smart_queue queue;
    queue.start();
    ASSERT_TRUE(queue.push([] {}, Keys{1, 7, 0}));
    ASSERT_TRUE(queue.push([] {}, Keys{2, 7, 1}));
    auto concurrent = queue.pop();
    ASSERT_TRUE(concurrent);
    EXPECT_EQ(concurrent->keys.policy, 0);

    auto exclusive = pop_async(queue);
    EXPECT_EQ(exclusive.wait_for(50ms), std::future_status::timeout);
    queue.complete(concurrent->keys);
    ASSERT_EQ(exclusive.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(exclusive.get());
    queue.stop();
}

TEST(Smart_task_queue, concurrent_tasks_of_one_receiver_may_all_be_taken)
{
    Smart_queue queue;
    queue.start();
    for (unsigned sender = 0; sender < 3; ++sender)
        ASSERT_TRUE(queue.push([] {}, Keys{sender, 7, 0}));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(queue.pop()) << i;
    queue.stop();
}

TEST(Task_queue, unknown_policy_is_never_taken_by_the_smart_queue_but_by_the_fifo_queue)
{
    Smart_queue smart;
    smart.start();
    std::vector<std::string> ran;
    ASSERT_TRUE(push_named(smart, ran, "policy 2", Keys{1, 2, 2}));
    ASSERT_TRUE(push_named(smart, ran, "policy 0", Keys{1, 3, 0}));
    auto taken = smart.pop();
    ASSERT_TRUE(taken);
    taken->task();
    EXPECT_EQ(ran, (std::vector<std::string>{"policy 0"}));
    auto never = pop_async(smart);
    EXPECT_EQ(never.wait_for(50ms), std::future_status::timeout);
    smart.end();
    ASSERT_EQ(never.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(never.get());

    Fifo_queue fifo;
    fifo.start();
    ran.clear();
    ASSERT_TRUE(push_named(fifo, ran, "policy 2", Keys{1, 2, 2}));
    auto head = fifo.pop();
    ASSERT_TRUE(head);
    head->task();
    EXPECT_EQ(ran, (std::vector<std::string>{"policy 2"}));
    fifo.stop();
}

TEST(Fifo_task_queue, never_refuses_and_keeps_strict_arrival_order)
{
    Fifo_queue queue;
    queue.start();
    std::vector<std::string> ran;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(push_named(queue, ran, std::to_string(i), Keys{1, 2, 1})) << i;

    // Exclusivity is not the FIFO queue's business: the head is taken while
    // a task of the same receiver is still running.
    std::vector<Keys> running;
    for (int i = 0; i < 1000; ++i)
    {
        auto taken = queue.pop();
        ASSERT_TRUE(taken);
        taken->task();
        running.push_back(taken->keys);
    }
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(ran[i], std::to_string(i));
    for (const Keys& keys : running)
        queue.complete(keys);
    queue.stop();
}

TEST(Task_queue, completing_keys_that_were_never_pushed_is_an_internal_error)
{
    Smart_queue queue;
    queue.start();
    try
    {
        queue.complete(Keys{1, 2, 0});
        FAIL() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    queue.stop();
}

TEST(Task_queue, complete_and_pop_ends_a_task_and_takes_the_next_that_may_start)
{
    Smart_queue queue;
    queue.start();
    std::vector<std::string> ran;
    ASSERT_TRUE(push_named(queue, ran, "X1", Keys{1, 7, 1}));
    ASSERT_TRUE(push_named(queue, ran, "X2", Keys{1, 7, 1}));
    auto taken = queue.pop();
    ASSERT_TRUE(taken);
    taken->task();
    // X2 waits for X1's receiver, whose completion lets it start.
    taken = queue.complete_and_pop(taken->keys);
    ASSERT_TRUE(taken);
    taken->task();
    EXPECT_EQ(ran, (std::vector<std::string>{"X1", "X2"}));
    EXPECT_EQ(queue.size(), 0u);
    queue.end();
    EXPECT_FALSE(queue.complete_and_pop(taken->keys));
}

// Workers that loop as the executor's do, fed in bursts with pauses in which
// they all fall asleep: every task runs, no wake-up is lost while workers are
// woken one at a time, and tasks of an exclusive receiver never overlap.
TEST(Task_queue, workers_run_every_task_of_bursts_separated_by_idle_time)
{
    Smart_queue queue;
    queue.start();
    constexpr unsigned receivers = 3;
    std::atomic<int> inside[receivers] = {};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    Workers workers(queue, 4);
    int pushed = 0;
    for (int burst = 0; burst < 20; ++burst)
    {
        for (unsigned i = 0; i < 9; ++i)
        {
            const unsigned receiver = i % receivers;
            const auto task = [&, receiver]
            {
                if (inside[receiver].fetch_add(1) != 0)
                    ++overlaps;
                inside[receiver].fetch_sub(1);
                ++done;
            };
            while (!queue.push(task, Keys{i % 2, receiver, 1}))
                std::this_thread::yield();
            ++pushed;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(burst % 2 ? 200 : 5));
    }
    EXPECT_TRUE(wait_until([&] { return done.load() == pushed; }));
    workers.stop();
    EXPECT_EQ(overlaps.load(), 0);
}

// A worker held in a long task must not keep a startable task from the
// others, however often they slept and were woken before: pushes from outside
// and from inside tasks, and the long task itself, each round.
TEST(Task_queue, a_task_starts_while_another_worker_is_held_in_a_long_task)
{
    Smart_queue queue;
    queue.start();
    Workers workers(queue, 3);
    // The round whose long task may end.
    std::atomic<int> released{0};
    std::atomic<int> held{0};
    std::atomic<int> quick{0};
    for (int round = 1; round <= 100; ++round)
    {
        ASSERT_TRUE(queue.push(
            [&, round]
            {
                ++held;
                while (released.load() < round)
                    std::this_thread::yield();
            },
            Keys{1, 1, 1}));
        ASSERT_TRUE(wait_until([&] { return held.load() == round; })) << round;
        // One task from outside, and one that a task pushes in its turn.
        ASSERT_TRUE(queue.push(
            [&]
            {
                ++quick;
                queue.push([&] { ++quick; }, Keys{3, 3, 1});
            },
            Keys{2, 2, 1}));
        ASSERT_TRUE(wait_until([&] { return quick.load() == 2 * round; })) << round;
        released = round;
        std::this_thread::sleep_for(std::chrono::microseconds(round % 3 ? 50 : 500));
    }
    workers.stop();
}

// A task pushed a moment after a worker began its task is left to the
// running workers rather than given to a sleeper; the worker that began may
// then be held in its task. Here it waits for that very task: it must start
// on another worker all the same.
TEST(Task_queue, a_task_left_to_a_worker_that_is_then_held_starts_on_another)
{
    Smart_queue queue;
    queue.start();
    Workers workers(queue, 3);
    const auto wait_for = [](const std::atomic<int>& count, int value)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (count.load() < value && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return count.load() >= value;
    };
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::atomic<int> held_through{0};
    for (int round = 1; round <= 200; ++round)
    {
        ASSERT_TRUE(queue.push(
            [&, round]
            {
                // A short task runs on another worker, which then sleeps
                // while this one runs; the next push comes right after it
                // began.
                queue.push([&] { ++first; }, Keys{2, 2, 1});
                if (!wait_for(first, round))
                    return;
                queue.push([&] { ++second; }, Keys{3, 3, 1});
                if (wait_for(second, round))
                    ++held_through;
            },
            Keys{1, 1, 1}));
        ASSERT_TRUE(wait_until([&] { return held_through.load() == round; })) << round;
    }
    workers.stop();
}

} // namespace

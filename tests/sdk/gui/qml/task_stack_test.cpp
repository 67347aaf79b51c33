// The decoder's lock-free task stacks: at most 64 waiting tasks, the last
// queued popped first, nodes reused, and no task lost or run twice while
// several threads queue and one pops.
#include "keldo/gui/qml/decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::gui::qml::Task_stack;

TEST(Task_stack, holds_64_tasks_pops_the_last_first_and_reuses_its_nodes)
{
    Task_stack stack;
    std::vector<int> ran;
    // The second round needs room for 64 tasks again, so it fails unless popping gave back the
    // nodes of the first.
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE(stack.push([&ran, i] { ran.push_back(i); })) << i;
        // The 65th push must leave nothing behind: a kept task would be popped first and put -1 at
        // the front.
        EXPECT_FALSE(stack.push([&ran] { ran.push_back(-1); }));
        Task_stack::Task task;
        while (stack.pop(task))
            task();
        ASSERT_EQ(ran.size(), 64u);
        EXPECT_EQ(ran.front(), 63);
        EXPECT_EQ(ran.back(), 0);
        ran.clear();
    }
}

TEST(Task_stack, tasks_queued_from_several_threads_each_run_once)
{
    Task_stack stack;
    constexpr int per_thread = 5000;
    std::atomic<int> queued{0};
    std::vector<std::atomic<int>> runs(4 * per_thread);
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < per_thread; ++i)
                {
                    // Thread t owns the ids from t * 5000 on, for example 10003 for t = 2 and i =
                    // 3, so no two tasks share a counter.
                    const int id = t * per_thread + i;
                    // A full stack refuses the task, so the producer yields and tries again until
                    // the loop below has made room.
                    while (!stack.push([&runs, id] { ++runs[static_cast<std::size_t>(id)]; }))
                        std::this_thread::yield();
                    ++queued;
                }
            });
    int popped = 0;
    Task_stack::Task task;
    // An empty stack just means another try; a lost task would keep this loop from ending.
    while (popped < 4 * per_thread)
        if (stack.pop(task))
        {
            task();
            ++popped;
        }
    for (auto& producer : producers)
        producer.join();
    EXPECT_FALSE(stack.pop(task));
    for (std::size_t id = 0; id < runs.size(); ++id)
        ASSERT_EQ(runs[id].load(), 1) << id;
}

} // namespace
} // namespace keldo::test

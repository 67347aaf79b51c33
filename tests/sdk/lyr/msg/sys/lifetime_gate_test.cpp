#include "keldo/lyr/msg/sys/lifetime_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using keldo::lyr::msg::sys::Lifetime_gate;
using namespace std::chrono_literals;

// Threads keep running functions while the gate closes: every function that
// entered has finished when close returns, and none enters afterwards.
TEST(Lifetime_gate, close_waits_for_the_functions_inside_and_lets_none_in_after)
{
    for (int round = 0; round < 20; ++round)
    {
        Lifetime_gate gate;
        std::atomic<int> inside{0};
        std::atomic<int> started{0};
        std::atomic<bool> closed{false};
        std::atomic<int> after_close{0};
        std::vector<std::thread> runners;
        for (int t = 0; t < 4; ++t)
            runners.emplace_back(
                [&]
                {
                    while (gate.run(
                        [&]
                        {
                            if (closed)
                                ++after_close;
                            ++inside;
                            ++started;
                            std::this_thread::yield();
                            --inside;
                        }))
                    {
                    }
                });
        while (started < 50)
            std::this_thread::yield();
        gate.close();
        closed = true;
        const int inside_at_close = inside;
        for (auto& runner : runners)
            runner.join();
        EXPECT_EQ(inside_at_close, 0);
        EXPECT_EQ(after_close, 0);
        EXPECT_FALSE(gate.run([] {}));
    }
}

// A run that comes while the close waits is refused at once, also one nested
// in the function that is inside; the close then ends with that function.
TEST(Lifetime_gate, a_run_during_the_close_is_refused_without_waiting)
{
    Lifetime_gate gate;
    std::promise<void> entered;
    std::thread runner(
        [&]
        {
            gate.run(
                [&]
                {
                    entered.set_value();
                    // Each nested run that passes shows the close has not begun yet.
                    while (gate.run([] {}))
                        std::this_thread::yield();
                });
        });
    entered.get_future().wait();
    auto closed = std::async(std::launch::async, [&] { gate.close(); });
    runner.join();
    EXPECT_EQ(closed.wait_for(10s), std::future_status::ready);
}

// A function that throws leaves the gate: the exception reaches the caller,
// and a close afterwards does not wait for it.
TEST(Lifetime_gate, a_throwing_function_leaves_the_gate)
{
    Lifetime_gate gate;
    EXPECT_THROW(gate.run([] { throw std::runtime_error("failed"); }), std::runtime_error);
    auto closed = std::async(std::launch::async, [&] { gate.close(); });
    EXPECT_EQ(closed.wait_for(5s), std::future_status::ready);
}

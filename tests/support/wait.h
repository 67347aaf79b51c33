// Polling waits for tests whose events happen on other threads.
#pragma once

#include <chrono>
#include <thread>

namespace keldo::test
{

// Polls the condition until it holds or the (generous) time limit has passed;
// returns its last value.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace keldo::test

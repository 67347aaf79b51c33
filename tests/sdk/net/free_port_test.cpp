// The loopback ports that the tests' services and peers bind: threads of one
// test program that ask at the same moment (services started side by side)
// never get the same port, nor one another's second port.
#include "support/peers/free_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

TEST(Free_loopback_port, threads_that_ask_at_once_get_ports_of_their_own)
{
    constexpr int threads = 8;
    constexpr int each = 40;
    std::mutex mutex;
    std::map<int, int> taken; // port -> how often it was handed out, the port after it counted too
    std::atomic<int> ready{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < threads; ++t)
        askers.emplace_back(
            [&]
            {
                ++ready;
                while (ready < threads)
                    std::this_thread::yield();
                std::vector<int> ports;
                for (int i = 0; i < each; ++i)
                    ports.push_back(free_loopback_port());
                const std::lock_guard<std::mutex> lock(mutex);
                for (const int port : ports)
                {
                    ++taken[port];
                    ++taken[port + 1];
                }
            });
    for (auto& asker : askers)
        asker.join();
    for (const auto& [port, times] : taken)
        EXPECT_EQ(times, 1) << "port " << port << " handed out more than once (itself or as a successor)";
}

} // namespace
} // namespace keldo::test

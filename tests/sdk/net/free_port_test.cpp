// The loopback ports that the tests' services and peers bind: threads of one
// test program that ask at the same moment (services started side by side)
// never get the same port, nor one another's second port, and neither do
// test programs that ctest runs side by side, whether they ask for TCP or
// UDP ports.
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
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

constexpr int ports_a_program_asks = 40;

// One program of the test below, started as a program of its own (with the
// descriptors to write its ports to and to wait on): it asks for its ports,
// writes them and keeps them until the test lets it end.
TEST(Free_loopback_port, DISABLED_one_program_asks)
{
    const char* results = std::getenv("KELDO_TEST_PORTS_OUT");
    const char* hold = std::getenv("KELDO_TEST_PORTS_HOLD");
    const char* kind = std::getenv("KELDO_TEST_PORTS_KIND");
    if (!results || !hold || !kind)
        GTEST_SKIP() << "run by programs_that_ask_at_once_get_ports_of_their_own";
    int ports[ports_a_program_asks];
    for (int& port : ports)
        port = std::string(kind) == "udp" ? free_loopback_udp_port() : free_loopback_port();
    ASSERT_EQ(::write(std::atoi(results), ports, sizeof(ports)), static_cast<ssize_t>(sizeof(ports)));
    char end = 0;
    [[maybe_unused]] const auto held = ::read(std::atoi(hold), &end, 1);
}

// Eight programs ask for their ports at the same moment, each of the kind
// named in KELDO_TEST_PORTS_KIND, and keep them until all have asked: no
// port goes to two of them (nor, for TCP, as the successor that a service
// publishes its events on).
void programs_ask_at_once(bool with_successor)
{
    constexpr int programs = 8;
    int results[2];
    int hold[2]; // the programs keep their ports until every one has asked
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const std::string out = std::to_string(results[1]);
    const std::string in = std::to_string(hold[0]);
    std::vector<pid_t> children;
    for (int p = 0; p < programs; ++p)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            ::close(results[0]);
            ::close(hold[1]);
            ::setenv("KELDO_TEST_PORTS_OUT", out.c_str(), 1);
            ::setenv("KELDO_TEST_PORTS_HOLD", in.c_str(), 1);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::execl("/proc/self/exe", "/proc/self/exe",
                    "--gtest_filter=Free_loopback_port.DISABLED_one_program_asks",
                    "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        children.push_back(child);
    }
    ::close(results[1]);
    ::close(hold[0]);
    std::map<int, int> taken; // port -> how often it was handed out, the port after it counted too
    int port = 0;
    int count = 0;
    while (count < programs * ports_a_program_asks &&
           ::read(results[0], &port, sizeof(port)) == static_cast<ssize_t>(sizeof(port)))
    {
        ++count;
        ++taken[port];
        if (with_successor)
            ++taken[port + 1];
    }
    ::close(hold[1]);
    ::close(results[0]);
    for (const pid_t child : children)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    EXPECT_EQ(count, programs * ports_a_program_asks);
    int twice = 0;
    for (const auto& [p, times] : taken)
        twice += times > 1;
    EXPECT_EQ(twice, 0) << "ports handed out to more than one program";
}

TEST(Free_loopback_port, programs_that_ask_at_once_get_ports_of_their_own)
{
    for (const char* kind : {"tcp", "udp"})
    {
        SCOPED_TRACE(kind);
        ::setenv("KELDO_TEST_PORTS_KIND", kind, 1);
        programs_ask_at_once(std::string(kind) == "tcp");
    }
    ::unsetenv("KELDO_TEST_PORTS_KIND");
}

} // namespace
} // namespace keldo::test

// The loopback ports that the tests' services and peers bind: threads of one
// test program that ask at the same moment (services started side by side)
// never get the same port, nor one another's second port, and neither do
// test programs that ctest runs side by side, whether they ask for TCP or
// UDP ports; and no program started meanwhile keeps a port it did not draw.
#include "support/command_output.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/service/service_process.h"
#include "support/source_tree.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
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

// Binds the port as a service does (SO_REUSEADDR, then listen): the error
// text, or empty.
std::string bind_as_a_service(int port, int type)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(type == SOCK_DGRAM ? INADDR_ANY : INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    std::string error;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 1) != 0))
        error = std::strerror(errno);
    ::close(fd);
    return error;
}

// Threads draw ports while others start programs that live on for a moment,
// as the tests that start services side by side do (the service program, a
// client through the shell): a program started while a port is checked
// would keep the check's socket, bound to the port, for its life, and the
// service the port is handed to could not bind it. Each port drawn is bound
// at once as a service binds it, its successor too for TCP.
TEST(Free_loopback_port, programs_started_meanwhile_keep_no_port_that_is_drawn)
{
    struct Spawner
    {
        const char* name;
        std::function<void(const std::filesystem::path&)> start_one;
    };
    const Spawner spawners[] = {
        {"a program of the test's own", [](const std::filesystem::path& folder)
         { Service_process("/bin/sleep", {"0.02"}, folder).wait_for_exit(std::chrono::seconds(5)); }},
        {"a shell command", [](const std::filesystem::path&) { command_bytes("sleep 0.02"); }},
    };
    for (const Spawner& spawner : spawners)
        for (const int type : {SOCK_STREAM, SOCK_DGRAM})
        {
            SCOPED_TRACE(std::string(spawner.name) + (type == SOCK_STREAM ? ", TCP" : ", UDP"));
            std::atomic<bool> drawing{true};
            std::vector<std::future<void>> starters;
            for (int s = 0; s < 8; ++s)
                starters.push_back(std::async(std::launch::async,
                                              [&]
                                              {
                                                  Temporary_folder folder;
                                                  while (drawing)
                                                      spawner.start_one(folder.path());
                                              }));
            std::mutex mutex;
            std::vector<std::string> refused;
            std::vector<std::future<void>> drawers;
            for (int d = 0; d < 4; ++d)
                drawers.push_back(
                    std::async(std::launch::async,
                               [&]
                               {
                                   for (int i = 0; i < 400; ++i)
                                   {
                                       const int port = type == SOCK_STREAM ? free_loopback_port()
                                                                            : free_loopback_udp_port();
                                       for (int p = port; p <= port + (type == SOCK_STREAM); ++p)
                                       {
                                           const std::string error = bind_as_a_service(p, type);
                                           const std::lock_guard<std::mutex> lock(mutex);
                                           if (!error.empty())
                                               refused.push_back(std::to_string(p) + ": " + error);
                                       }
                                   }
                               }));
            for (auto& drawer : drawers)
                drawer.get();
            drawing = false;
            for (auto& starter : starters)
                starter.get();
            EXPECT_TRUE(refused.empty())
                << refused.size() << " ports drawn could not be bound, the first " << refused.front();
        }
}

// A program of the test's own starts with no descriptor of the test's but
// its standard input, output and error, whatever the test holds open.
TEST(Service_process, hands_the_program_no_descriptor_of_the_test)
{
    Temporary_folder folder;
    const int held = ::open("/dev/null", O_RDONLY); // not closed on exec
    ASSERT_GE(held, 3);
    Service_process listing("/bin/ls", {"/proc/self/fd"}, folder.path());
    ASSERT_EQ(listing.wait_for_exit(std::chrono::seconds(10)), 0) << listing.output();
    ::close(held);
    // ls's own: 0, 1, 2 and the folder it reads.
    std::istringstream names(listing.output());
    std::vector<std::string> descriptors;
    for (std::string name; names >> name;)
        descriptors.push_back(name);
    EXPECT_LE(descriptors.size(), 4u) << listing.output();
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), std::to_string(held)), 0)
        << listing.output();
}

// The shared fixtures start their programs through spawn_child alone, and
// make their sockets closed on exec; a fork that never execs (a child that
// runs a test function) keeps the test's descriptors for its short life.
TEST(Test_children, the_shared_fixtures_start_programs_in_one_place)
{
    const auto bypasses = source_lines_matching(
        source_root(__FILE__), {"tests/support"},
        std::regex(R"(\bpopen\s*\(|\bposix_spawnp?\s*\(|\bexec[lv]p?e?\s*\(|\bfork\s*\(\s*\)|)"
                   R"(\bsocket\s*\(\s*AF_|\baccept\s*\()"),
        [](const std::string& file, const std::string& code)
        {
            if (std::regex_search(code, std::regex(R"(\bsocket\s*\()")))
                return code.find("SOCK_CLOEXEC") != std::string::npos;
            if (std::regex_search(code, std::regex(R"(\bfork\s*\()")))
                return file == "tests/support/address_space.h" ||
                       file == "tests/support/checks/network_namespace_test.cpp";
            return file == "tests/support/child_descriptors.h" &&
                   code.find("posix_spawn") != std::string::npos;
        });
    EXPECT_TRUE(bypasses.empty()) << testing::PrintToString(bypasses);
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

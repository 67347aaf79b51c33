// The network namespace of the tests: loopback with multicast inside, a
// multicast datagram received there and not outside, and nothing left behind.
#include "support/peers/network_namespace.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

bool listed(const std::string& name)
{
    const auto lines = command_output_lines("ip netns list 2>/dev/null");
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.substr(0, line.find(' ')) == name; });
}

// A receiver that joins 239.255.71.17 on the loopback and prints what the
// sender, in the same shell command, sends to the group.
const char* const multicast_round =
    "/usr/bin/python3 -c \""
    "import socket, struct\n"
    "r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "r.bind(('239.255.71.17', 47117))\n"
    "r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, "
    "struct.pack('4s4s', socket.inet_aton('239.255.71.17'), socket.inet_aton('127.0.0.1')))\n"
    "r.settimeout(2)\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))\n"
    "s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 1)\n"
    "s.sendto(b'inside', ('239.255.71.17', 47117))\n"
    "print(r.recv(64).decode())\n"
    "\"";

TEST(Network_namespace, runs_commands_inside_with_multicast_on_the_loopback_and_is_removed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    std::string name;
    {
        const Network_namespace space;
        ASSERT_TRUE(space.available()) << space.error();
        name = space.name();
        EXPECT_TRUE(listed(name));

        // Only the loopback is there, up and with multicast.
        const auto links = space.output_lines("ip -o link show");
        ASSERT_EQ(links.size(), 1u) << testing::PrintToString(links);
        EXPECT_NE(links[0].find("lo:"), std::string::npos);
        EXPECT_NE(links[0].find("MULTICAST"), std::string::npos);
        EXPECT_NE(links[0].find(",UP"), std::string::npos);

        EXPECT_EQ(space.output_lines(multicast_round), std::vector<std::string>{"inside"});
        EXPECT_EQ(space.run("false"), 1);
        EXPECT_EQ(space.run("true"), 0);
    }
    EXPECT_FALSE(listed(name));
}

TEST(Network_namespace, one_left_by_a_test_process_that_died_is_removed_by_the_next)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "network namespaces need root";
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string abandoned = "keldo-test-" + std::to_string(child) + "-0";
    // Another test process may sweep it first; either way it goes.
    ASSERT_EQ(std::system(("ip netns add " + abandoned).c_str()), 0);
    const Network_namespace space;
    EXPECT_FALSE(listed(abandoned));
}

} // namespace
} // namespace keldo::test

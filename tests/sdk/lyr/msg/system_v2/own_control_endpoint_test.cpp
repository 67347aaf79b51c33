// Whether a host and port name the service's own control endpoint: the
// names of this machine against wildcard, loopback and other bindings.
#include "keldo/lyr/msg/system_v2/own_control_endpoint.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>

namespace keldo::test
{
namespace
{

namespace sv2 = keldo::lyr::msg::system_v2;

TEST(Own_control_endpoint, names_the_endpoint_by_every_name_of_the_machine_and_its_port)
{
    // Handing the machine's names in keeps the table independent of the host it runs on. Loopback
    // names such as localhost and ::1 are not in this list and still match a wildcard binding. The
    // KELDO-BOX row shows that letter case does not count, and the [fe80::1] row that brackets
    // around an address do not either.
    const std::vector<std::string> own{"keldo-box", "192.168.7.3", "fe80::1"};
    const struct
    {
        const char* endpoint;
        const char* host;
        std::uint32_t port;
        bool names;
    } cases[] = {
        {"tcp://*:5000", "localhost", 5000, true},
        {"tcp://*:5000", "127.0.0.1", 5000, true},
        {"tcp://*:5000", "*", 5000, true},
        {"tcp://*:5000", "keldo-box", 5000, true},
        {"tcp://*:5000", "KELDO-BOX", 5000, true},
        {"tcp://*:5000", "192.168.7.3", 5000, true},
        {"tcp://*:5000", "::1", 5000, true},
        {"tcp://*:5000", "[fe80::1]", 5000, true},
        {"tcp://*:5000", "127.0.0.1", 5001, false},
        {"tcp://*:5000", "10.0.0.5", 5000, false},
        {"tcp://*:5000", "", 5000, false},
        {"tcp://127.0.0.1:5000", "localhost", 5000, true},
        {"tcp://127.0.0.1:5000", "127.0.0.1", 5000, true},
        {"tcp://localhost:5000", "127.0.0.1", 5000, true},
        {"tcp://127.0.0.1:5000", "10.0.0.5", 5000, false},
        {"tcp://0.0.0.0:12345", "keldo-box", 12345, true},
        // Bound on another machine's address: only that address names it.
        {"tcp://10.0.0.5:23000", "10.0.0.5", 23000, true},
        {"tcp://10.0.0.5:23000", "localhost", 23000, false},
        {"tcp://10.0.0.5:23000", "10.0.0.5", 23001, false},
        {"ipc:///tmp/keldo", "localhost", 0, false},
        {"tcp://*", "localhost", 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sv2::names_endpoint(c.endpoint, c.host, c.port, own), c.names)
            << c.endpoint << " " << c.host << ":" << c.port;
}

TEST(Own_control_endpoint, the_recorded_endpoint_decides_and_nothing_recorded_names_nothing)
{
    // The recorded endpoint is shared by the whole process, so these two checks hold only before
    // the first set_own_control_endpoint. A test that records one earlier in the same process
    // would break them.
    EXPECT_FALSE(sv2::own_control_endpoint());
    EXPECT_FALSE(sv2::names_own_control_endpoint("127.0.0.1", 12345));
    sv2::set_own_control_endpoint("tcp://*:41234");
    EXPECT_EQ(sv2::own_control_endpoint(), std::string("tcp://*:41234"));
    // The wildcard binding accepts localhost, so only the port tells these two calls apart.
    EXPECT_TRUE(sv2::names_own_control_endpoint("localhost", 41234));
    EXPECT_FALSE(sv2::names_own_control_endpoint("localhost", 41235));

    // The machine's own host name is among its names.
    char name[HOST_NAME_MAX + 1] = {};
    // One byte less than the array is offered, so the last zero stays and name is terminated even
    // when the host name fills the rest.
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const auto names = sv2::own_host_names();
    EXPECT_NE(std::find(names.begin(), names.end(), std::string(name)), names.end());
    // No list of names is passed here, so the real names of the machine have to match.
    EXPECT_TRUE(sv2::names_own_control_endpoint(name, 41234));
}

} // namespace
} // namespace keldo::test

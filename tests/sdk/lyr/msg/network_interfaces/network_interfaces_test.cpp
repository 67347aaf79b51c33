#include "keldo/lyr/msg/system_v2/network_interfaces.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <set>
#include <string>

namespace
{

using keldo::lyr::msg::system_v2::list_network_interfaces;

TEST(Network_interfaces, lists_loopback_with_its_ipv4_address)
{
    const auto interfaces = list_network_interfaces();
    const keldo::pb::controlmessages::v1::NetworkAddress* loopback = nullptr;
    for (const auto& i : interfaces)
        for (const auto& a : i.addresses())
            if (a.ip4() == "127.0.0.1")
                loopback = &a;
    ASSERT_NE(nullptr, loopback);
    EXPECT_TRUE(loopback->is_loopback());
    EXPECT_TRUE(loopback->is_active());
    EXPECT_EQ(0, loopback->mac_size());
}

TEST(Network_interfaces, every_listed_interface_is_named_and_has_addresses)
{
    for (const auto& i : list_network_interfaces())
    {
        SCOPED_TRACE(i.display_name());
        EXPECT_FALSE(i.display_name().empty());
        EXPECT_GT(i.addresses_size(), 0);
        for (const auto& a : i.addresses())
        {
            if (!a.has_ip4())
            {
                // Another protocol: nothing set.
                EXPECT_FALSE(a.has_is_active());
                EXPECT_FALSE(a.has_is_loopback());
                EXPECT_EQ(0, a.mac_size());
                continue;
            }
            EXPECT_TRUE(a.mac_size() == 0 || a.mac_size() == 6);
            for (int byte : a.mac())
            {
                EXPECT_GE(byte, 0);
                EXPECT_LE(byte, 255);
            }
        }
    }
}

// The listing agrees with the system's own list: the same interfaces with
// address entries, and one record per IPv4 or IPv6 entry.
TEST(Network_interfaces, matches_getifaddrs)
{
    ifaddrs* raw = nullptr;
    ASSERT_EQ(0, getifaddrs(&raw));
    std::multiset<std::string> expected_entries;
    for (const ifaddrs* a = raw; a != nullptr; a = a->ifa_next)
        if (a->ifa_addr != nullptr &&
            (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6))
            expected_entries.insert(a->ifa_name);
    freeifaddrs(raw);

    std::multiset<std::string> listed_entries;
    std::set<std::string> names;
    for (const auto& i : list_network_interfaces())
    {
        EXPECT_TRUE(names.insert(i.display_name()).second) << "listed twice: " << i.display_name();
        for (int k = 0; k < i.addresses_size(); ++k)
            listed_entries.insert(i.display_name());
    }
    EXPECT_EQ(expected_entries, listed_entries);
}

} // namespace

#include "keldo/lyr/msg/system_v2/network_interfaces.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace
{

using keldo::lyr::msg::system_v2::network_interfaces_from;

// A list in getifaddrs' form, built entry by entry.
class Fake_ifaddrs
{
  public:
    void packet(const char* name, unsigned flags, std::vector<unsigned char> hw)
    {
        sockaddr_ll& ll = lls_.emplace_back();
        std::memset(&ll, 0, sizeof ll);
        ll.sll_family = AF_PACKET;
        ll.sll_halen = static_cast<unsigned char>(hw.size());
        std::memcpy(ll.sll_addr, hw.data(), std::min(hw.size(), sizeof ll.sll_addr));
        add(name, flags, reinterpret_cast<sockaddr*>(&ll));
    }
    void ipv4(const char* name, unsigned flags, const char* address)
    {
        sockaddr_in& in = ins_.emplace_back();
        std::memset(&in, 0, sizeof in);
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        add(name, flags, reinterpret_cast<sockaddr*>(&in));
    }
    void ipv6(const char* name, unsigned flags)
    {
        sockaddr_in6& in6 = in6s_.emplace_back();
        std::memset(&in6, 0, sizeof in6);
        in6.sin6_family = AF_INET6;
        in6.sin6_addr = in6addr_loopback;
        add(name, flags, reinterpret_cast<sockaddr*>(&in6));
    }
    const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

  private:
    void add(const char* name, unsigned flags, sockaddr* address)
    {
        ifaddrs& e = entries_.emplace_back();
        std::memset(&e, 0, sizeof e);
        e.ifa_name = const_cast<char*>(name);
        e.ifa_flags = flags;
        e.ifa_addr = address;
        if (entries_.size() > 1)
            entries_[entries_.size() - 2].ifa_next = &e;
    }
    std::deque<ifaddrs> entries_;
    std::deque<sockaddr_ll> lls_;
    std::deque<sockaddr_in> ins_;
    std::deque<sockaddr_in6> in6s_;
};

TEST(Network_interfaces_from, follows_the_listing_rules)
{
    Fake_ifaddrs list;
    list.packet("lo", IFF_UP | IFF_LOOPBACK, {0, 0, 0, 0, 0, 0});
    list.packet("eth0", IFF_UP, {0x00, 0x1a, 0x2b, 0xfc, 0xde, 0xff});
    list.packet("dis0", 0, {1, 2, 3, 4, 5, 6});
    list.packet("tun0", 0, {1, 2, 3, 4, 5, 6, 7, 8});
    list.ipv4("lo", IFF_UP | IFF_LOOPBACK, "127.0.0.1");
    list.ipv4("eth0", IFF_UP, "192.168.1.5");
    list.ipv4("tun0", 0, "10.0.0.1");
    list.ipv4("", IFF_UP, "10.9.9.9");
    list.ipv6("eth0", IFF_UP);

    const auto result = network_interfaces_from(list.head());
    ASSERT_EQ(3u, result.size()) << "dis0 has no address entry, the unnamed one is skipped";

    EXPECT_EQ("lo", result[0].display_name());
    ASSERT_EQ(1, result[0].addresses_size());
    EXPECT_EQ("127.0.0.1", result[0].addresses(0).ip4());
    EXPECT_TRUE(result[0].addresses(0).is_loopback());
    EXPECT_TRUE(result[0].addresses(0).is_active());
    EXPECT_EQ(0, result[0].addresses(0).mac_size());

    EXPECT_EQ("eth0", result[1].display_name());
    ASSERT_EQ(2, result[1].addresses_size());
    const auto& v4 = result[1].addresses(0);
    EXPECT_EQ("192.168.1.5", v4.ip4());
    EXPECT_FALSE(v4.is_loopback());
    EXPECT_TRUE(v4.is_active());
    EXPECT_EQ((std::vector<int>{0x00, 0x1a, 0x2b, 0xfc, 0xde, 0xff}),
              std::vector<int>(v4.mac().begin(), v4.mac().end()));
    const auto& v6 = result[1].addresses(1);
    EXPECT_FALSE(v6.has_ip4());
    EXPECT_FALSE(v6.has_is_active());
    EXPECT_FALSE(v6.has_is_loopback());
    EXPECT_EQ(0, v6.mac_size());

    EXPECT_EQ("tun0", result[2].display_name());
    ASSERT_EQ(1, result[2].addresses_size());
    EXPECT_EQ("10.0.0.1", result[2].addresses(0).ip4());
    EXPECT_FALSE(result[2].addresses(0).is_active());
    EXPECT_EQ(0, result[2].addresses(0).mac_size()) << "an eight-byte hardware address is not read";
}

TEST(Network_interfaces_from, empty_list_gives_nothing)
{
    EXPECT_TRUE(network_interfaces_from(nullptr).empty());
}

} // namespace

/*
 * Turns the flat list of getifaddrs, where one interface can appear several times, into one record
 * per interface. list_network_interfaces() fetches and frees the list; network_interfaces_from()
 * first gathers flags, hardware address and addresses under each name and only then writes the
 * records, so it does not matter which entry of an interface comes first. A failed fetch gives an
 * empty result, as does a list without addresses.
 */
#include "keldo/net/network_interfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace keldo::net
{

namespace
{

struct Interface_entry
{
    std::string name;
    bool up = false;
    // Six-byte hardware address; empty for loopback and other lengths.
    std::vector<int> mac;
    // Borrowed from the caller's list, which must outlive the entry; the results copy what they
    // need.
    std::vector<const sockaddr*> addresses;
};

using Ifaddrs_ptr = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

// Finds the entry by name or appends one. The reference holds only until the next call, which may
// grow the vector and move its entries.
Interface_entry& entry_for(std::vector<Interface_entry>& entries, const char* name)
{
    for (auto& e : entries)
        if (e.name == name)
            return e;
    entries.push_back(Interface_entry{name, false, {}, {}});
    return entries.back();
}

} // namespace

std::vector<keldo::pb::controlmessages::v1::NetworkInterface> list_network_interfaces()
{
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0)
        return {};
    const Ifaddrs_ptr list(raw, &freeifaddrs);
    return network_interfaces_from(list.get());
}

std::vector<keldo::pb::controlmessages::v1::NetworkInterface> network_interfaces_from(const ifaddrs* list)
{
    std::vector<keldo::pb::controlmessages::v1::NetworkInterface> result;
    // getifaddrs gives one entry per address (plus one AF_PACKET entry with
    // the hardware address); gather them per interface in the order met.
    std::vector<Interface_entry> entries;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next)
    {
        if (a->ifa_name == nullptr || *a->ifa_name == '\0')
            continue;
        Interface_entry& e = entry_for(entries, a->ifa_name);
        // One entry with the flag is enough, and an entry without an address still counts here.
        e.up = e.up || (a->ifa_flags & IFF_UP) != 0;
        if (a->ifa_addr == nullptr)
            continue;
        const int family = a->ifa_addr->sa_family;
        if (family == AF_PACKET)
        {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            e.mac.clear();
            if (ll->sll_halen == 6 && (a->ifa_flags & IFF_LOOPBACK) == 0)
                for (int i = 0; i < 6; ++i)
                    e.mac.push_back(ll->sll_addr[i]);
        }
        else if (family == AF_INET || family == AF_INET6)
            e.addresses.push_back(a->ifa_addr);
    }

    for (const auto& e : entries)
    {
        if (e.addresses.empty())
            continue;
        keldo::pb::controlmessages::v1::NetworkInterface iface;
        iface.set_display_name(e.name);
        for (const sockaddr* sa : e.addresses)
        {
            auto* address = iface.add_addresses();
            if (sa->sa_family != AF_INET)
                continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
            std::array<char, INET_ADDRSTRLEN> text{};
            if (inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) == nullptr)
                continue;
            address->set_ip4(text.data());
            address->set_is_loopback((ntohl(in->sin_addr.s_addr) >> 24) == 127);
            address->set_is_active(e.up);
            for (int byte : e.mac)
                address->add_mac(byte);
        }
        result.push_back(std::move(iface));
    }
    return result;
}

} // namespace keldo::net

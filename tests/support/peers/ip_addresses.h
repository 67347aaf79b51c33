// The machine's interfaces and their IPv4 addresses as iproute2 reports them
// (`ip -j addr`), a peer that shares no code with the system's own listing;
// and one address of this machine that is not a loopback one.
#pragma once

#include "support/command_output.h"

#include <ifaddrs.h>
#include <jansson.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace keldo::test
{

// Interface name to its IPv4 addresses, for every interface that has at
// least one address entry of any family; empty when ip cannot be run.
inline std::map<std::string, std::set<std::string>> ip_ipv4_addresses()
{
    std::map<std::string, std::set<std::string>> result;
    const std::string text = command_bytes("ip -j addr 2>/dev/null");
    json_error_t error;
    json_t* root = json_loads(text.c_str(), 0, &error);
    if (!json_is_array(root))
    {
        json_decref(root);
        return result;
    }
    std::size_t i = 0;
    json_t* link = nullptr;
    json_array_foreach(root, i, link)
    {
        const char* name = json_string_value(json_object_get(link, "ifname"));
        if (name == nullptr)
            continue;
        json_t* entries = json_object_get(link, "addr_info");
        if (json_array_size(entries) == 0)
            continue;
        auto& addresses = result[name];
        std::size_t j = 0;
        json_t* address = nullptr;
        json_array_foreach(entries, j, address)
        {
            const char* family = json_string_value(json_object_get(address, "family"));
            const char* local = json_string_value(json_object_get(address, "local"));
            if (family != nullptr && local != nullptr && std::string(family) == "inet")
                addresses.insert(local);
        }
    }
    json_decref(root);
    return result;
}

// An IPv4 address of this machine's that is not a loopback one (the first
// that getifaddrs lists on an interface that is up), empty when there is none.
inline std::string non_loopback_ipv4_address()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return std::string();
    std::string found;
    for (const ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        const auto& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &address, text, sizeof(text)) != nullptr)
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace keldo::test

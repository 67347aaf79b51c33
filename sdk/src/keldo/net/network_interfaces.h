// The machine's network interfaces with their IPv4 addresses, as the system
// catalog reports them and the servers that announce their addresses use them.
#pragma once

#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <vector>

struct ifaddrs;

namespace keldo::net
{

// Reads the interface list afresh on every call. An interface is listed
// under its name, with one address record per address entry (IPv4 entries
// filled, others empty); interfaces without address entries are left out.
std::vector<keldo::pb::controlmessages::v1::NetworkInterface> list_network_interfaces();

// The same from a list in the form getifaddrs gives it.
std::vector<keldo::pb::controlmessages::v1::NetworkInterface> network_interfaces_from(const ifaddrs* list);

} // namespace keldo::net

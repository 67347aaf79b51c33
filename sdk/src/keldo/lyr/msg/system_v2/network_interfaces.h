// The machine's network interfaces (keldo/net/network_interfaces.h) under the
// message layer's names, as its system catalog and the plugins use them.
#pragma once

#include "keldo/net/network_interfaces.h"

namespace keldo::lyr::msg::system_v2
{

using net::list_network_interfaces;
using net::network_interfaces_from;

} // namespace keldo::lyr::msg::system_v2

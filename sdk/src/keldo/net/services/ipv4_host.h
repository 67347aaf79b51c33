// Where the network servers listen and where the UDP client sends: a host
// text and a port number turned into IPv4 addresses and ports.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <string>

namespace keldo::net::services
{

// A port number above 65535 throws keldo::Bad_cast_to.
std::uint16_t checked_port(std::uint64_t port);

// The address a server binds for the host text: every IPv4 interface for an
// empty host or "0.0.0.0", else the first IPv4 address the name resolves to.
// A name that does not resolve throws boost::system::system_error ("resolve").
boost::asio::ip::address_v4 listen_address(boost::asio::io_context& context, const std::string& host);

// The first IPv4 UDP endpoint of the host and port texts (resolved for
// configured addresses); a failure throws boost::system::system_error
// ("resolve").
boost::asio::ip::udp::endpoint resolve_udp_endpoint(boost::asio::io_context& context, const std::string& host,
                                                    const std::string& port);

} // namespace keldo::net::services

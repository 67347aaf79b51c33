#include "keldo/net/services/ipv4_host.h"

#include "keldo/exception.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>

namespace keldo::net::services
{

namespace ip = boost::asio::ip;

std::uint16_t checked_port(std::uint64_t port)
{
    if (port > 65535)
        throw Bad_cast_to();
    return static_cast<std::uint16_t>(port);
}

ip::address_v4 listen_address(boost::asio::io_context& context, const std::string& host)
{
    if (host.empty() || host == "0.0.0.0")
        return ip::address_v4::any();
    ip::tcp::resolver resolver(context);
    const auto results = resolver.resolve(ip::tcp::v4(), host, "0");
    if (results.empty())
        throw boost::system::system_error(boost::asio::error::host_not_found, "resolve");
    return results.begin()->endpoint().address().to_v4();
}

ip::udp::endpoint resolve_udp_endpoint(boost::asio::io_context& context, const std::string& host,
                                       const std::string& port)
{
    ip::udp::resolver resolver(context);
    const auto results = resolver.resolve(ip::udp::v4(), host, port, ip::resolver_base::address_configured);
    if (results.empty())
        throw boost::system::system_error(boost::asio::error::host_not_found, "resolve");
    return results.begin()->endpoint();
}

} // namespace keldo::net::services

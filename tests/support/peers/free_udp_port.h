// A loopback UDP port that nothing is bound to at the moment of the call.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace keldo::test
{

// Asks the kernel for a free UDP port on 127.0.0.1 and releases it again.
inline unsigned short free_loopback_udp_port()
{
    boost::asio::io_context context;
    boost::asio::ip::udp::socket socket(
        context, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    return socket.local_endpoint().port();
}

} // namespace keldo::test

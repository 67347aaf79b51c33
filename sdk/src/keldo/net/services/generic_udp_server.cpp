#include "keldo/net/services/generic_udp_server.h"

#include "keldo/log/logger.h"
#include "keldo/net/services/ipv4_host.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <stdexcept>

namespace keldo::net::services
{

namespace ip = boost::asio::ip;
using ip::udp;

udp::endpoint udp_endpoint_from_url(const std::string& url)
{
    const util::Uri_parser uri(url);
    if (uri.scheme() != "udp")
        throw std::invalid_argument("Not a UDP address: " + url);
    const std::string port = uri.port();
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) > 65535)
        throw std::invalid_argument("No UDP port in: " + url);
    const std::string host = uri.host();
    boost::system::error_code ec;
    const auto address = host == "*" ? ip::address_v4::any() : ip::make_address_v4(host, ec);
    if (ec)
        throw std::invalid_argument("No IPv4 address in: " + url);
    return {address, static_cast<unsigned short>(std::stoul(port))};
}

Generic_udp_server::Generic_udp_server(boost::asio::io_context& context, const udp::endpoint& endpoint)
    : context_(context), endpoint_(endpoint), socket_(context), reopen_timer_(context)
{
    open();
}

Generic_udp_server::Generic_udp_server(boost::asio::io_context& context, const std::string& host,
                                       std::uint64_t port)
    : Generic_udp_server(context, udp::endpoint(listen_address(context, host), checked_port(port)))
{
}

Generic_udp_server::~Generic_udp_server()
{
    boost::system::error_code ignored;
    reopen_timer_.cancel();
    socket_.close(ignored);
}

void Generic_udp_server::open()
{
    socket_.open(udp::v4());
    try
    {
        socket_.bind(endpoint_);
    }
    catch (...)
    {
        boost::system::error_code ignored;
        socket_.close(ignored);
        throw;
    }
}

udp::endpoint Generic_udp_server::local_endpoint() const
{
    return socket_.local_endpoint();
}

void Generic_udp_server::start_receiving()
{
    if (!closed_)
    {
        receive();
        return;
    }
    closed_ = false;
    try
    {
        open();
        receive();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, std::string("keldo::net::services::Generic_udp_server: the socket cannot be bound "
                                       "again yet: ") +
                               e.what());
        reopen_later();
    }
}

void Generic_udp_server::close()
{
    boost::asio::post(context_,
                      [this]
                      {
                          closed_ = true;
                          reopen_timer_.cancel();
                          boost::system::error_code ec;
                          socket_.cancel(ec);
                          socket_.close(ec);
                          if (ec)
                              throw boost::system::system_error(ec, "close");
                      });
}

void Generic_udp_server::receive()
{
    socket_.async_receive_from(boost::asio::buffer(buffer_), sender_,
                               [this](const boost::system::error_code& ec, std::size_t count)
                               { handle_receive(ec, count); });
}

void Generic_udp_server::handle_receive(const boost::system::error_code& ec, std::size_t count)
{
    if (ec == boost::asio::error::operation_aborted)
        return;
    // A datagram longer than the buffer keeps its first bytes.
    if (!ec || ec == boost::asio::error::message_size)
    {
        datagram_signal_(std::string(buffer_.data(), count), sender_);
        receive();
        return;
    }
    KELDO_LOG(Debug, "keldo::net::services::Generic_udp_server::handle_receive() error: " + ec.message());
    reopen_later();
}

// A failed socket is not left deaf until the service restarts: it is made
// again after a pause, and again after every further failure.
void Generic_udp_server::reopen_later()
{
    boost::system::error_code ignored;
    socket_.close(ignored);
    reopen_timer_.expires_after(reopen_pause_);
    reopen_timer_.async_wait(
        [this](const boost::system::error_code& ec)
        {
            if (ec || closed_)
                return;
            try
            {
                open();
                receive();
            }
            catch (const std::exception& e)
            {
                KELDO_LOG(Debug,
                          std::string("keldo::net::services::Generic_udp_server::handle_receive() error: ") +
                              e.what());
                reopen_later();
            }
        });
}

} // namespace keldo::net::services

#include "keldo/net/services/generic_udp_server.h"

#include "keldo/log/logger.h"
#include "keldo/net/services/ipv4_host.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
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
    kernel_drops_seen_ = 0;
    try
    {
        // Each datagram then carries the socket's count of those the kernel
        // dropped for want of room in the receive buffer.
        const int on = 1;
        if (::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0)
            throw boost::system::system_error(errno, boost::system::system_category(),
                                              "setsockopt SO_RXQ_OVFL");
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

std::size_t Generic_udp_server::receive_buffer_bytes() const
{
    boost::asio::socket_base::receive_buffer_size size;
    boost::system::error_code ec;
    socket_.get_option(size, ec);
    return ec || size.value() < 0 ? 0 : static_cast<std::size_t>(size.value());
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

// The kernel's drop count comes with each datagram as control data, which
// asio's receive does not hand over: the socket is read with recvmsg once
// asio has seen it readable.
void Generic_udp_server::receive()
{
    socket_.async_wait(udp::socket::wait_read,
                       [this](const boost::system::error_code& ec)
                       {
                           if (ec)
                               handle_receive(ec, 0);
                           else
                               read_waiting();
                       });
}

void Generic_udp_server::read_waiting()
{
    // A batch at most, so that a flood of datagrams never keeps the
    // context's other work (a close among it) waiting.
    constexpr int batch = 64;
    for (int i = 0; i < batch; ++i)
    {
        boost::system::error_code ec;
        std::size_t count = 0;
        if (!read_one(ec, count))
            break;
        if (ec)
            return handle_receive(ec, count);
        datagram_signal_(std::string(buffer_.data(), count), sender_);
    }
    receive();
}

bool Generic_udp_server::read_one(boost::system::error_code& ec, std::size_t& count)
{
    sockaddr_in from{};
    iovec part{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = -1;
    do
        received = ::recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    while (received < 0 && errno == EINTR);
    if (received < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        ec = boost::system::error_code(errno, boost::system::system_category());
        return true;
    }
    for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item))
        if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SO_RXQ_OVFL)
        {
            std::uint32_t total = 0;
            std::memcpy(&total, CMSG_DATA(item), sizeof total);
            // The count wraps at 2^32; the difference stays right across it.
            const std::uint32_t added = total - kernel_drops_seen_;
            kernel_drops_seen_ = total;
            if (added != 0)
                kernel_drop_signal_(added);
        }
    sender_ = udp::endpoint(ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
    // A datagram longer than the buffer keeps its first bytes.
    count = static_cast<std::size_t>(received);
    return true;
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

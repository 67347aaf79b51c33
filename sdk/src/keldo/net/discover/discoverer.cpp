/*
 * Sends the question of system discovery and tells whether any bytes went out. announce() builds
 * the request, turns it into JSON text and hands it to broadcast_udp(), which sends it once and
 * waits for no reply: the answers go to the services the request lists. A std::exception on the
 * way becomes a false result, which is also kept for last_announced().
 */
#include "keldo/net/discover/discoverer.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/log/logger.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include <unistd.h>

#include <array>
#include <cerrno>

namespace keldo::net::discover
{

namespace v1 = pb::controlmessages::v1;

std::size_t broadcast_udp(std::uint16_t port, const std::string& payload, boost::asio::io_context& context)
{
    namespace ip = boost::asio::ip;
    try
    {
        ip::udp::socket socket(context, ip::udp::endpoint(ip::udp::v4(), 0));
        boost::system::error_code error;
        // Must come before the send: the system refuses the broadcast address on a socket without
        // it.
        socket.set_option(boost::asio::socket_base::broadcast(true), error);
        if (error)
            throw boost::system::system_error(error, "set_option");
        const auto sent = socket.send_to(boost::asio::buffer(payload),
                                         ip::udp::endpoint(ip::address_v4::broadcast(), port), 0, error);
        if (error)
            throw boost::system::system_error(error, "send_to");
        return sent;
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

std::string local_host_name()
{
    // Zeroed, and one byte longer than the call is told, so that a name cut at 1023 bytes still
    // ends in a null.
    std::array<char, 1024> buffer{};
    errno = 0;
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
    {
        if (errno != 0)
            throw boost::system::system_error(errno, boost::system::system_category(), "gethostname");
        return std::string();
    }
    return buffer.data();
}

Discoverer::Discoverer(int kind, std::vector<Service> services) : kind_(kind), services_(std::move(services))
{
}

v1::MessageBase Discoverer::announcement() const
{
    v1::MessageBase message;
    auto* request = message.mutable_request();
    request->set_id(0);
    request->set_type(v1::DISCOVER_SYSTEMS);
    auto* discover = request->MutableExtension(v1::DiscoverSystemsRequestMessage::DiscoverSystemRequest);
    // Set even when the name is empty, since Discoverable ignores a request without this field.
    discover->set_hostname(local_host_name());
    for (const auto& service : services_)
        *discover->add_services() = service;
    return message;
}

bool Discoverer::announce()
{
    std::size_t sent = 0;
    try
    {
        // The JSON conversion is part of the SDK, so it is always there.
        const std::string text = ext::jsn::message_to_json(announcement());
        boost::asio::io_context context;
        // The context is never run, as the send blocks. A failed broadcast gives 0 without a log
        // entry; the Warning below tells of earlier failures, such as a host name that cannot be
        // read.
        sent = broadcast_udp(port(), text, context);
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Warning, e);
    }
    last_announced_ = sent != 0;
    return sent != 0;
}

} // namespace keldo::net::discover

#include "network_source.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/net/services/ipv4_host.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/SerialCommand.pb.h"
#include "keldo/util/free_memory.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <functional>

namespace keldo::cmp::plg::network::writer
{

namespace pbc = keldo::pb::container::v1;

namespace
{

const std::shared_ptr<msg::Base_type_safe>& container_of(const std::shared_ptr<const Message>& message)
{
    return message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe();
}

bool is_text(const pbc::data::Data& data)
{
    return data.has_metadata() && data.metadata().has_codec() &&
           data.metadata().codec().majortype() == pbc::data::Codec::TEXT;
}

} // namespace

Source_zmq::Source_zmq(int socket_type, const std::string& endpoint)
    : socket_type_(socket_type), client_(socket_type, endpoint, send_timeout_ms, 250,
                                         [this](::zmq::context_t&, ::zmq::socket_t& socket)
                                         {
                                             socket.set(::zmq::sockopt::sndtimeo, 0);
                                             socket.set(::zmq::sockopt::sndhwm, high_water_mark_);
                                         })
{
}

bool Source_zmq::send(const std::shared_ptr<const Message>& message, const std::string&)
{
    const auto& container = container_of(message);
    const std::size_t size = container->read()->ByteSizeLong();
    const std::lock_guard<std::mutex> lock(client_.mutex());
    if (!client_.connected())
        return false;
    largest_ = std::max(largest_, size);
    const int mark = static_cast<int>(std::clamp<std::size_t>(
        peer_queue_limit / std::max<std::size_t>(largest_, 1), 1, most_queued_messages));
    // A REQ socket holds one message at most.
    if (mark <= high_water_mark_ / 2 && socket_type_ != ZMQ_REQ)
    {
        high_water_mark_ = mark;
        if (!remake_socket())
            return false;
    }
    return client_.send(container);
}

void Source_zmq::drop_queued()
{
    const std::lock_guard<std::mutex> lock(client_.mutex());
    if (!client_.connected())
        return;
    remake_socket();
    // The old socket's queues are freed on ZeroMQ's thread by now (the new
    // socket's set-up waits), in an arena of its own.
    util::return_free_memory();
}

bool Source_zmq::remake_socket()
{
    // ZeroMQ closes the old socket on its own thread: a bind may find the
    // address still held for a moment.
    for (int tries = 0; tries < 4; ++tries)
    {
        client_.setup_socket();
        if (client_.connected())
            return true;
    }
    return false;
}

Source_tcp_server::Source_tcp_server(const std::string& host, std::uint64_t port, std::size_t send_limit)
    : context_(ext::bst::asio::Io_service_context::make_fixed(1))
{
    service_ = context_->io_service();
    server_ = std::make_unique<net::services::Generic_tcp_server>(*service_, host, port);
    server_->set_send_limit(send_limit);
}

Source_tcp_server::~Source_tcp_server()
{
    // The thread first, then the server, then the service its sockets belong to.
    context_.reset();
    server_.reset();
}

void Source_tcp_server::start()
{
    boost::asio::post(*service_, [server = server_.get()] { server->start_accept(); });
}

void Source_tcp_server::stop()
{
    server_->stop();
}

bool Source_tcp_server::send(const std::shared_ptr<const Message>& message, const std::string&)
{
    const auto container = container_of(message)->read();
    for (const auto& command : container->commands())
        if (command.HasExtension(pbc::commands::SerialCommand::command))
            server_->send_to_all(command.GetExtension(pbc::commands::SerialCommand::command).buffer());
    for (const auto& data : container->data())
        if (is_text(data))
            server_->send_to_all(data.buffer());
    return true;
}

Source_udp_client::Source_udp_client(const std::string& host, const std::string& port)
    : context_(ext::bst::asio::Io_service_context::make_fixed(1)), socket_(*context_->io_service())
{
    service_ = context_->io_service();
    // The port of an endpoint text is digits only.
    if (port.size() > 5 || (!port.empty() && std::stoul(port) > 65535))
        throw Bad_cast_to();
    socket_.open(boost::asio::ip::udp::v4());
    socket_.bind(boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(), 0));
    remote_ = net::services::resolve_udp_endpoint(*service_, host, port);
}

Source_udp_client::~Source_udp_client()
{
    context_.reset();
    boost::system::error_code ignored;
    socket_.close(ignored);
}

bool Source_udp_client::send(const std::shared_ptr<const Message>& message, const std::string&)
{
    const auto container = container_of(message)->read();
    for (const auto& command : container->commands())
        if (command.has_mytype() && command.mytype() == pbc::commands::Command::SERIAL &&
            command.HasExtension(pbc::commands::SerialCommand::command))
        {
            const auto& serial = command.GetExtension(pbc::commands::SerialCommand::command);
            if (serial.has_buffer())
                socket_.send_to(boost::asio::buffer(serial.buffer()), remote_);
        }
    for (const auto& data : container->data())
        if (is_text(data))
            socket_.send_to(boost::asio::buffer(data.buffer()), remote_);
    return true;
}

} // namespace keldo::cmp::plg::network::writer

#include "keldo/net/services/generic_tcp_server.h"

#include "keldo/net/services/ipv4_host.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <utility>

namespace keldo::net::services
{

namespace ip = boost::asio::ip;
using ip::tcp;

Generic_tcp_connection::Generic_tcp_connection(boost::asio::io_context& context, std::uint32_t connection_id)
    : socket(context), id(connection_id)
{
}

Generic_tcp_connection::~Generic_tcp_connection()
{
    boost::system::error_code ignored;
    socket.close(ignored);
}

void Generic_tcp_connection::start_read()
{
    boost::asio::async_read_until(socket, read_buffer, '\n',
                                  [self = shared_from_this()](const boost::system::error_code& ec,
                                                              std::size_t) { self->handle_read(ec); });
}

void Generic_tcp_connection::handle_read(const boost::system::error_code& ec)
{
    // A full buffer without a line end (not_found) is delivered like a line;
    // so is what a peer sent before it closed, so that no byte is lost.
    const bool closed = ec == boost::asio::error::eof;
    if (ec && !closed && ec != boost::asio::error::not_found && ec != boost::asio::error::message_size)
        return;
    if (closed && read_buffer.size() == 0)
        return;
    const auto data = read_buffer.data();
    std::string text(boost::asio::buffers_begin(data), boost::asio::buffers_end(data));
    read_buffer.consume(text.size());
    if (line_handler)
        line_handler(text, shared_from_this());
    if (!closed)
        start_read();
}

void Generic_tcp_connection::write(std::string text)
{
    boost::asio::post(socket.get_executor(),
                      [self = shared_from_this(), text = std::move(text)]() mutable
                      {
                          self->send_queue.push_back(std::move(text));
                          if (self->send_queue.size() == 1)
                              self->send_front();
                      });
}

void Generic_tcp_connection::send_front()
{
    const std::string& text = send_queue.front();
    const std::size_t size = std::min(max_write_size, text.size() - sent_);
    socket.async_write_some(
        boost::asio::buffer(text.data() + sent_, size),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t count)
        {
            // A failed write stops sending here: the text stays at the head.
            if (ec)
                return;
            self->sent_ += count;
            if (count != 0 && self->sent_ < self->send_queue.front().size())
            {
                self->send_front();
                return;
            }
            self->sent_ = 0;
            self->send_queue.pop_front();
            if (!self->send_queue.empty())
                self->send_front();
        });
}

Generic_tcp_server::Generic_tcp_server(boost::asio::io_context& io_context, const std::string& host,
                                       std::uint64_t port)
    : context(io_context), acceptor(io_context), link_(std::make_shared<Link>())
{
    acceptor.open(tcp::v4());
    const std::uint16_t checked = checked_port(port);
    acceptor.bind(tcp::endpoint(listen_address(context, host), checked));
    acceptor.set_option(tcp::acceptor::reuse_address(false));
    acceptor.listen(boost::asio::socket_base::max_listen_connections);
    link_->server = this;
}

Generic_tcp_server::~Generic_tcp_server()
{
    {
        const std::lock_guard<std::mutex> lock(link_->mutex);
        link_->server = nullptr;
    }
    boost::system::error_code ignored;
    acceptor.close(ignored);
}

void Generic_tcp_server::start_accept()
{
    ++connection_counter;
    auto connection = std::make_shared<Generic_tcp_connection>(context, connection_counter);
    acceptor.async_accept(connection->socket,
                          [link = link_, connection](const boost::system::error_code& ec)
                          {
                              if (ec)
                                  return;
                              const std::lock_guard<std::mutex> lock(link->mutex);
                              Generic_tcp_server* server = link->server;
                              if (!server)
                                  return;
                              const std::weak_ptr<Generic_tcp_connection> weak = connection;
                              connection->send_to_all_connection = server->send_to_all.connect(
                                  [weak](const std::string& text)
                                  {
                                      if (const auto alive = weak.lock())
                                          alive->write(text);
                                  });
                              connection->line_handler = [link](const std::string& text,
                                                                std::shared_ptr<Generic_tcp_connection> from)
                              {
                                  const std::lock_guard<std::mutex> inner(link->mutex);
                                  if (link->server)
                                      link->server->line_received(text, std::move(from));
                              };
                              connection->start_read();
                              server->start_accept();
                              server->connected(connection);
                          });
}

void Generic_tcp_server::stop()
{
    boost::asio::post(context,
                      [link = link_]
                      {
                          const std::lock_guard<std::mutex> lock(link->mutex);
                          if (!link->server)
                              return;
                          auto& acceptor = link->server->acceptor;
                          boost::system::error_code ec;
                          acceptor.cancel(ec);
                          if (ec)
                              throw boost::system::system_error(ec, "cancel");
                          acceptor.close(ec);
                          if (ec)
                              throw boost::system::system_error(ec, "close");
                      });
}

} // namespace keldo::net::services

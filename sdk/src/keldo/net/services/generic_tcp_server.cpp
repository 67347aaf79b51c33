/*
 * Accepts TCP clients one after another, passes what they send to line_received() and queues the
 * texts sent to them, dropping a client whose waiting texts pass a limit. A connection stays alive
 * through its pending reads and writes, whose handlers hold a reference to it. Handlers reach the
 * server through a shared Link, whose pointer the destructor clears under the mutex they take, so
 * those that run later do nothing. start_accept() begins the cycle; on_accept() renews it at once
 * or after a pause, and ends it after a stop or a final error.
 */
#include "keldo/net/services/generic_tcp_server.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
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
    // Takes out everything buffered, not just the first line: if two lines arrived together, the
    // handler gets both in one text.
    read_buffer.consume(text.size());
    if (line_handler)
        line_handler(text, shared_from_this());
    if (!closed)
        start_read();
}

void Generic_tcp_connection::write(std::string text)
{
    // One copy per client stays until the client has taken it, so a client
    // that never reads would keep every text sent to all. The count starts
    // here, on the writing thread, so that texts posted and not yet queued
    // count too.
    if (dropped_)
        return;
    const std::size_t size = text.size();
    // The count before this text, taken in one step with the addition, so that writers on several
    // threads each get their own sum. A text that finds nothing waiting passes whatever its size:
    // with a limit of 100, a first text of 150 bytes is queued, and a next one of 1 byte, finding
    // 150 waiting, drops the client.
    const std::size_t before = waiting_.fetch_add(size);
    if (before > 0 && before + size > send_limit)
    {
        waiting_ -= size;
        // Only the first writer to get here closes the socket and reports the client.
        if (dropped_.exchange(true))
            return;
        boost::asio::post(socket.get_executor(),
                          [self = shared_from_this(), before]
                          {
                              // The socket first: it cancels the write that
                              // uses the text at the head of the queue.
                              boost::system::error_code ignored;
                              self->socket.shutdown(ip::tcp::socket::shutdown_both, ignored);
                              self->socket.close(ignored);
                              self->send_queue.clear();
                              if (self->on_stalled)
                                  self->on_stalled(before);
                          });
        return;
    }
    boost::asio::post(socket.get_executor(),
                      [self = shared_from_this(), text = std::move(text)]() mutable
                      {
                          // A text posted before the drop may get here after the queue was
                          // cleared; queuing it would start a write on the closed socket.
                          if (self->dropped_)
                              return;
                          self->send_queue.push_back(std::move(text));
                          // A size of 1 means that nothing was being sent. Otherwise the write
                          // under way goes on to this text when it is done, so that two writes
                          // never overlap. After a failed write the head stays, so no later text
                          // is sent.
                          if (self->send_queue.size() == 1)
                              self->send_front();
                      });
}

// Sends the head of the queue, which must not be empty, in pieces of at most max_write_size, each
// started when the one before is done: with a maximum of 1000, a text of 2500 bytes takes at least
// three writes.
void Generic_tcp_connection::send_front()
{
    const std::string& text = send_queue.front();
    const std::size_t size = std::min(max_write_size, text.size() - sent_);
    socket.async_write_some(
        boost::asio::buffer(text.data() + sent_, size),
        [self = shared_from_this()](const boost::system::error_code& ec, std::size_t count)
        {
            // A failed write stops sending here: the text stays at the head.
            if (ec || self->dropped_)
                return;
            self->sent_ += count;
            if (count != 0 && self->sent_ < self->send_queue.front().size())
            {
                self->send_front();
                return;
            }
            // Counted down only when the whole text is out, so a partly sent one still weighs in
            // full against the limit.
            self->waiting_ -= self->send_queue.front().size();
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
    // The port is read back from the bound socket, so the label, and the pacer that carries it,
    // can only be made after bind().
    label_ = format("TCP server on port %s", std::to_string(acceptor.local_endpoint().port())).str();
    accept_pacer_.emplace(io_context.get_executor(), label_, default_accept_pause);
    // Shared with the on_stalled of each connection, which may run after the server is gone; the
    // label is copied for the same reason.
    stalled_clients_ = std::make_shared<log::Counting_throttle>(
        std::chrono::seconds(10),
        [label = label_](const log::Counting_throttle::Report& report)
        {
            if (report.closing)
                return;
            KELDO_LOG(Warning, format("%s: %s client(s) dropped that took their data slower than it was sent "
                                      "(%s in all).",
                                      label, std::to_string(report.count), std::to_string(report.total)));
        });
    link_->server = this;
}

// Waits on the mutex for a handler that is using the server. on_accept() calls connected() and the
// line handler calls line_received() with that mutex held, so the server must not be destroyed
// from inside either: the thread would wait for itself.
Generic_tcp_server::~Generic_tcp_server()
{
    {
        const std::lock_guard<std::mutex> lock(link_->mutex);
        link_->server = nullptr;
    }
    boost::system::error_code ignored;
    accept_pacer_->cancel();
    acceptor.close(ignored);
}

void Generic_tcp_server::start_accept()
{
    accepting_ = true;
    // An accept or a pause that is still outstanding finds accepting_ set when it ends and goes on
    // by itself; starting here too would run two accepts side by side.
    if (!accept_pending_)
        accept_next();
}

void Generic_tcp_server::accept_next()
{
    // Counts attempts, not clients: a failed or refused accept uses up a number, so the ids of
    // served clients can have gaps.
    ++connection_counter;
    auto connection = std::make_shared<Generic_tcp_connection>(context, connection_counter);
    accept_pending_ = true;
    acceptor.async_accept(connection->socket,
                          [link = link_, connection](const boost::system::error_code& ec)
                          {
                              const std::lock_guard<std::mutex> lock(link->mutex);
                              if (Generic_tcp_server* server = link->server)
                                  server->on_accept(ec, connection);
                          });
}

std::function<void(const boost::system::error_code&)>
Generic_tcp_server::resume_after_pause(const std::shared_ptr<Link>& link)
{
    return [link](const boost::system::error_code&)
    {
        // Also when a stop cancelled the pause: a start after that stop
        // found the pause pending and left accepting to it.
        const std::lock_guard<std::mutex> lock(link->mutex);
        Generic_tcp_server* server = link->server;
        if (!server)
            return;
        server->accept_pending_ = false;
        if (server->accepting_)
            server->accept_next();
    };
}

void Generic_tcp_server::on_accept(const boost::system::error_code& ec,
                                   const std::shared_ptr<Generic_tcp_connection>& connection)
{
    accept_pending_ = false;
    if (ec == boost::asio::error::operation_aborted)
    {
        // Cancelled by a stop; a start that came after it accepts again.
        if (accepting_)
            accept_next();
        return;
    }
    // A client that arrived just as a stop came is not served: its connection goes with this
    // handler, and the destructor closes the socket.
    if (!accepting_)
        return;
    if (ec)
    {
        // Out of descriptors or buffers: the client waits in the backlog,
        // where it would fail again at once; a pause lets the load drain.
        const bool paused = accept_pacer_->after_failure_always(ec, resume_after_pause(link_));
        if (!paused)
        {
            KELDO_LOG(Error, format("%s: accepting clients ended: %s", label_, ec.message()));
            accepting_ = false;
            return;
        }
        // The pause stands in for the accept, so that a start in the meantime does not begin a
        // second one.
        accept_pending_ = true;
        return;
    }
    if (!accept_pacer_->room_for_client_always(resume_after_pause(link_)))
    {
        boost::system::error_code ignored;
        connection->socket.close(ignored);
        accept_pending_ = true;
        return;
    }
    connection->send_limit = send_limit_;
    connection->on_stalled = [report = stalled_clients_](std::size_t) { report->count(); };
    // Held weakly: a strong reference in the signal's slot would keep the connection alive after
    // its reads and writes have ended.
    const std::weak_ptr<Generic_tcp_connection> weak = connection;
    connection->send_to_all_connection = send_to_all.connect(
        [weak](const std::string& text)
        {
            if (const auto alive = weak.lock())
                alive->write(text);
        });
    connection->line_handler =
        [link = link_](const std::string& text, std::shared_ptr<Generic_tcp_connection> from)
    {
        const std::lock_guard<std::mutex> inner(link->mutex);
        if (link->server)
            link->server->line_received(text, std::move(from));
    };
    connection->start_read();
    accept_next();
    connected(connection);
}

void Generic_tcp_server::stop()
{
    boost::asio::post(context,
                      [link = link_]
                      {
                          const std::lock_guard<std::mutex> lock(link->mutex);
                          Generic_tcp_server* server = link->server;
                          if (!server)
                              return;
                          // Cleared before the cancels, whose handlers then find it false and do
                          // not accept again. Either a pause or an accept may be outstanding, so
                          // both are cancelled; clients already connected stay.
                          server->accepting_ = false;
                          server->accept_pacer_->cancel();
                          boost::system::error_code ec;
                          server->acceptor.cancel(ec);
                          if (ec)
                              throw boost::system::system_error(ec, "cancel");
                      });
}

} // namespace keldo::net::services

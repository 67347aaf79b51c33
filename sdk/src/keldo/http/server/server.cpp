/*
 * Accepts clients, reads one request from each and watches that reads and writes get on. The
 * Server runs its accept loop on its own strand and keeps only weak references to connections; a
 * connection lives through the handlers of its pending work, each of which holds a shared pointer
 * to it. On its own strand a connection goes from begin() through read() and on_read() to
 * on_request() or refuse(). Closing also goes through the strands, so close() has to wait for the
 * context to run it.
 */
#include "keldo/http/server/server.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

namespace keldo::http::server
{

using boost::asio::ip::tcp;

// The socket and the timers are built on strand_, so their handlers never overlap and the members
// they share need no lock.
Server_connection::Server_connection(boost::asio::io_context& io)
    : strand_(boost::asio::make_strand(io)), socket_(strand_), deadline_(strand_), write_watch_(strand_)
{
}

Server_connection::~Server_connection() = default;

void Server_connection::begin(const Server_limits& limits)
{
    write_timeout_ = limits.write_timeout;
    boost::asio::dispatch(strand_,
                          [self = shared_from_this(), request_timeout = limits.request_timeout]
                          {
                              // The read that waits for the rest of the request ends when the
                              // socket closes.
                              self->deadline_.start(request_timeout, [self] { self->close_now(); });
                              self->read();
                          });
}

// `keep` is released only after close_now() has run, which is how Server::close() learns that this
// connection is done.
void Server_connection::close(std::shared_ptr<void> keep)
{
    boost::asio::post(strand_,
                      [self = shared_from_this(), keep = std::move(keep)]() mutable
                      {
                          self->close_now();
                          keep.reset();
                      });
}

// Must run on the strand. closed_ is set first, so that on_close() and handlers still to come see
// it. The deadline, the watchdog and close() can each lead here, so on_close() may run more than
// once.
void Server_connection::close_now()
{
    closed_ = true;
    on_close();
    deadline_.cancel();
    write_watch_.cancel();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void Server_connection::watch_write()
{
    writing_ = true;
    note_progress();
    // A watchdog already waiting is left alone; it compares with the new last_progress_ when it
    // fires.
    if (!watching_ && !closed_)
        arm_write_watch(last_progress_ + write_timeout_);
}

void Server_connection::note_progress()
{
    last_progress_ = std::chrono::steady_clock::now();
    queued_at_progress_ = send_queue();
}

// A query that fails counts as an empty queue. The cast is needed because native_handle() is not a
// const member.
std::size_t Server_connection::send_queue() const
{
    int queued = 0;
    if (::ioctl(const_cast<tcp::socket&>(socket_).native_handle(), SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::size_t>(queued);
}

void Server_connection::arm_write_watch(std::chrono::steady_clock::time_point at)
{
    watching_ = true;
    write_watch_.expires_at(at);
    write_watch_.async_wait(
        [self = shared_from_this()](const boost::system::error_code& ec)
        {
            // Cleared before on_write_watch(), which may arm the timer again and set it anew.
            self->watching_ = false;
            if (!ec)
                self->on_write_watch();
        });
}

void Server_connection::on_write_watch()
{
    // The last write may have ended after the timer had already expired; the watchdog then lapses
    // and the next write_all() arms a new one.
    if (!writing_ || closed_)
        return;
    if (std::chrono::steady_clock::now() - last_progress_ >= write_timeout_)
    {
        // No send took bytes meanwhile: the client has read if the queue
        // is shorter than it was then (a slow reader keeps its connection
        // and gets fewer parts); one that took nothing is closed.
        const std::size_t queued = send_queue();
        // With 60000 bytes queued at the last progress, 60000 now means the client took nothing
        // and is closed; 59000 counts as progress and becomes the new mark.
        if (queued >= queued_at_progress_)
        {
            close_now();
            return;
        }
        last_progress_ = std::chrono::steady_clock::now();
        queued_at_progress_ = queued;
    }
    // Waits only for what is left: with a time-out of 10 s and progress at 7 s, the timer that
    // fires at 10 s is set for 17 s.
    arm_write_watch(last_progress_ + write_timeout_);
}

void Server_connection::shutdown()
{
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
}

void Server_connection::close_unserved(const std::string& reason)
{
    // The server may be gone by now; the client is then closed without a Warning.
    if (const auto server = server_.lock())
        server->pacer_->refused(reason);
    close_now();
}

void Server_connection::read()
{
    if (closed_)
        return;
    socket_.async_read_some(boost::asio::buffer(read_buffer_),
                            [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n)
                            { self->on_read(ec, n); });
}

void Server_connection::on_read(const boost::system::error_code& ec, std::size_t n)
{
    if (ec || closed_)
    {
        // The deadline's handler holds the connection, so it is cancelled here; no further read is
        // started.
        deadline_.cancel();
        return;
    }
    std::size_t used = 0;
    const auto scanned = scan(read_buffer_.data(), n, used);
    // The request time-out covers only the reading; from here on write_all() has its own watchdog.
    if (scanned != Request_scanner::Result::undecided)
        deadline_.cancel();
    switch (scanned)
    {
    case Request_scanner::Result::complete:
        on_request(request_);
        return;
    case Request_scanner::Result::malformed:
        refuse();
        return;
    case Request_scanner::Result::undecided:
        read();
        return;
    }
}

Request_scanner::Result Server_connection::scan(const char* data, std::size_t size, std::size_t& used)
{
    return scanner_.scan(request_, data, size, used);
}

void Server_connection::refuse()
{
    // Kept in a member because the buffers point into it until the write has ended.
    refusal_ = Response::standard(400);
    write_all(refusal_.to_buffers(),
              [self = shared_from_this()](const boost::system::error_code& wec, std::size_t)
              {
                  if (!wec)
                      self->shutdown();
              });
}

namespace
{

void raise_on(const boost::system::error_code& ec, const char* step)
{
    if (ec)
        throw boost::system::system_error(ec, step);
}

} // namespace

Server::Server(std::size_t thread_count, boost::asio::io_context& io, Server_limits limits,
               Connection_factory make_connection)
    : thread_count_(thread_count), io_(io), strand_(boost::asio::make_strand(io)), acceptor_(strand_),
      limits_(limits), make_connection_(std::move(make_connection))
{
}

Server::~Server() = default;

// The order matters: the port is known only after listen(), the pacer's name needs the port, and
// accept() leads to the pacer. A failing listen() throws before any accept has started.
std::shared_ptr<Server> Server::create(const std::string& host, const std::string& port,
                                       std::size_t thread_count, boost::asio::io_context& io,
                                       const std::string& name, Server_limits limits,
                                       Connection_factory make_connection)
{
    std::shared_ptr<Server> s(new Server(thread_count, io, limits, std::move(make_connection)));
    s->listen(host, port);
    s->pacer_ = std::make_unique<Accept_pacer>(
        s->strand_, name + " on port " + std::to_string(s->local_endpoint().port()), limits.accept_pause);
    boost::asio::dispatch(s->strand_, [s] { s->accept(); });
    return s;
}

void Server::listen(const std::string& host, const std::string& port)
{
    boost::system::error_code ec;
    tcp::resolver resolver(io_);
    const auto results = resolver.resolve(host, port, tcp::resolver::address_configured, ec);
    if (!ec && results.empty())
        ec = boost::asio::error::host_not_found;
    raise_on(ec, "resolve");
    // Only the first address the resolver gives is used.
    const tcp::endpoint endpoint = *results.begin();
    acceptor_.open(endpoint.protocol(), ec);
    raise_on(ec, "open");
    // Lets an IPv6 socket take IPv4 clients as well; this has to be set before the bind.
    if (endpoint.protocol() == tcp::v6())
    {
        acceptor_.set_option(boost::asio::ip::v6_only(false), ec);
        raise_on(ec, "set_option");
    }
    // Allows a restart on the same port while old connections still linger in TIME_WAIT.
    acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    raise_on(ec, "set_option");
    acceptor_.bind(endpoint, ec);
    raise_on(ec, "bind");
    acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    raise_on(ec, "listen");
}

void Server::accept()
{
    // accept() is also handed to the pacer as a callback and may run after close_all() has closed
    // the acceptor.
    if (!acceptor_.is_open())
        return;
    pending_connection_ = make_connection_();
    // The handler holds the server, so a server released while its context
    // runs stays alive until this completion has run.
    acceptor_.async_accept(
        pending_connection_->socket(),
        boost::asio::bind_executor(strand_, [self = shared_from_this()](const boost::system::error_code& ec)
                                   { self->on_accept(ec); }));
}

void Server::on_accept(const boost::system::error_code& ec)
{
    auto accepted = std::move(pending_connection_);
    // An accept that succeeded just before the acceptor closed arrives without an error, hence the
    // second test; its connection is dropped unserved.
    if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open())
        return;
    if (ec)
    {
        pacer_->after_failure(ec, [self = shared_from_this()] { self->accept(); });
        return;
    }
    // As after a failure, the next accept() is left to the pacer, so this branch returns without
    // calling it.
    if (!pacer_->room_for_client([self = shared_from_this()] { self->accept(); }))
    {
        boost::system::error_code ignored;
        accepted->socket().close(ignored);
        return;
    }
    {
        std::lock_guard lock(connections_mutex_);
        // Dropping the expired entries at each accept keeps the list from growing with every
        // client ever served.
        connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                          [](const auto& w) { return w.expired(); }),
                           connections_.end());
        connections_.push_back(accepted);
    }
    // Set before begin(), because close_unserved() reads it once the connection is at work.
    accepted->server_ = weak_from_this();
    accepted->begin(limits_);
    accept();
}

void Server::run()
{
    std::vector<std::thread> threads;
    threads.reserve(thread_count_);
    for (std::size_t i = 0; i < thread_count_; ++i)
        threads.emplace_back([this] { io_.run(); });
    for (auto& t : threads)
        t.join();
}

// Runs on strand_, as on_accept() does, so no connection can join the list once the acceptor is
// closed. Each live connection takes its own share of `done`.
void Server::close_all(const std::shared_ptr<void>& done)
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pacer_->cancel();
    std::lock_guard lock(connections_mutex_);
    for (const auto& w : connections_)
        if (auto c = w.lock())
            c->close(done);
    connections_.clear();
}

void Server::close()
{
    // Close on the strands that own the acceptor and the sockets and wait (a
    // bounded time) until that has run; a stopped context runs nothing.
    struct Done
    {
        std::promise<void> promise;
        ~Done() { promise.set_value(); }
    };
    // The promise is fulfilled by the destructor, when the last holder lets go: this function, the
    // posted handler or the last connection to close.
    auto done = std::make_shared<Done>();
    auto finished = done->promise.get_future();
    boost::asio::post(strand_,
                      [self = shared_from_this(), done]() mutable
                      {
                          self->close_all(done);
                          done.reset();
                      });
    // Without this the function would itself hold the last share and wait the full five seconds.
    // The same wait results when the context's only thread calls close(), since nothing else can
    // run the handlers.
    done.reset();
    if (!io_.stopped())
        (void)finished.wait_for(std::chrono::seconds(5));
}

void Server::stop()
{
    // Comes first, because a stopped context would not run the handlers that close the sockets.
    close();
    io_.stop();
}

tcp::endpoint Server::local_endpoint() const
{
    // With an error code the call does not throw: on a closed acceptor it returns an empty
    // endpoint, port 0.
    boost::system::error_code ec;
    return acceptor_.local_endpoint(ec);
}

} // namespace keldo::http::server

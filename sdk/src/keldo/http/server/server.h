// A small HTTP server on an I/O context its owner runs: it listens on one
// endpoint, accepts with a pause after failures, reads one bounded request
// per connection within a time-out and answers a malformed one with the
// standard 400. What a well-formed request gets is the owner's: its
// connection class (derived from Server_connection) takes over from there.
#pragma once

#include "keldo/http/server/request.h"
#include "keldo/http/server/response.h"
#include "keldo/http/server/server_limits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::http::server
{

class Server;

/// One client's connection: the request is read here; on_request() gets it
/// whole, on the connection's strand.
class Server_connection : public std::enable_shared_from_this<Server_connection>
{
  public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

    explicit Server_connection(boost::asio::io_context& io);
    virtual ~Server_connection();

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    /// Reads the request; without a whole one within the request time-out
    /// the connection is closed. The write time-out holds for write_all.
    void begin(const Server_limits& limits);
    /// Closes the socket on the connection's strand; pending work ends.
    /// `keep` is held until the close has run.
    void close(std::shared_ptr<void> keep);

  protected:
    /// Scans the bytes of the request as they arrive (by default as an
    /// HTTP/1.x request into the Request that on_request gets); `used` tells
    /// how many bytes were taken. Runs on the strand.
    virtual Request_scanner::Result scan(const char* data, std::size_t size, std::size_t& used);
    /// Answers a malformed request: by default the standard 400, then the
    /// connection is shut down.
    virtual void refuse();
    /// A whole request; bytes behind it are not read. Runs on the strand.
    virtual void on_request(const Request& request) = 0;
    /// Runs on the strand as the connection closes, before its socket does:
    /// the derived class's own waits end here.
    virtual void on_close() {}

    const Strand& strand() const { return strand_; }
    bool closed() const { return closed_; }
    /// Writes the buffers whole, each send offered all that is left; a
    /// write that makes no progress for the write time-out closes the
    /// connection (the handler then gets the error). Progress is bytes that
    /// leave the socket's send queue: a send the socket takes, or a queue
    /// that the client has shrunk by reading, however slowly. The one way an
    /// answer is written, so that no client that stops reading holds a
    /// connection and every client that reads keeps it.
    template <typename Buffers, typename Handler> void write_all(const Buffers& buffers, Handler handler)
    {
        watch_write();
        boost::asio::async_write(socket_, buffers, Write_progress{this},
                                 [self = shared_from_this(), handler = std::move(handler)](
                                     const boost::system::error_code& ec, std::size_t n) mutable
                                 {
                                     self->writing_ = false;
                                     // A write that failed ends the connection's work: the
                                     // watchdog lets it go at once, so that a client that
                                     // left gives its descriptor back now, not once the
                                     // watchdog would have fired.
                                     if (ec)
                                         self->write_watch_.cancel();
                                     handler(ec, n);
                                 });
    }
    /// Shuts the socket down in both directions (it stays open).
    void shutdown();
    /// Closes a client that the server has no room for, the reason told in
    /// the accept pacer's throttled Warning. Runs on the strand.
    void close_unserved(const std::string& reason);

    /// This connection as the derived class, for the handlers it starts.
    template <typename Derived> std::shared_ptr<Derived> shared_as()
    {
        return std::static_pointer_cast<Derived>(shared_from_this());
    }

  private:
    friend class Server;

    // The completion condition of write_all: notes each send that took
    // bytes (it runs on the strand, between the sends).
    struct Write_progress
    {
        std::size_t operator()(const boost::system::error_code& ec, std::size_t transferred)
        {
            if (transferred != seen)
            {
                seen = transferred;
                owner->note_progress();
            }
            return ec ? 0 : std::numeric_limits<std::size_t>::max();
        }
        Server_connection* owner;
        std::size_t seen = 0;
    };

    void read();
    void on_read(const boost::system::error_code& ec, std::size_t n);
    void close_now();
    // Starts watching a write: the watchdog runs while writes go on and is
    // set anew only when it fires, not for every write.
    void watch_write();
    void arm_write_watch(std::chrono::steady_clock::time_point at);
    void on_write_watch();
    // Now, with the send queue as it is after it.
    void note_progress();
    // The bytes in the socket's send queue: sent and not yet taken by the
    // client, and not yet sent.
    std::size_t send_queue() const;

    Strand strand_;
    boost::asio::ip::tcp::socket socket_;
    // The server that accepted the connection, for its pacer.
    std::weak_ptr<Server> server_;
    Request_deadline deadline_;
    std::chrono::milliseconds write_timeout_{};
    boost::asio::steady_timer write_watch_;
    bool writing_ = false;
    bool watching_ = false;
    std::chrono::steady_clock::time_point last_progress_{};
    std::size_t queued_at_progress_ = 0;
    std::array<char, 8192> read_buffer_{};
    Request request_;
    Request_scanner scanner_;
    /// The 400 of a malformed request, held while it is written.
    Response refusal_;
    bool closed_ = false;
};

class Server : public std::enable_shared_from_this<Server>
{
  public:
    /// Makes the connection for the next accept.
    using Connection_factory = std::function<std::shared_ptr<Server_connection>()>;

    /// Binds, listens and starts accepting; a failing step raises its
    /// system error as "<step>: <system message>" (resolve, open,
    /// set_option, bind, listen). An empty host listens on loopback. The
    /// name ("MJPEG server") names the server, with its port, in its Warnings.
    static std::shared_ptr<Server> create(const std::string& host, const std::string& port,
                                          std::size_t thread_count, boost::asio::io_context& io,
                                          const std::string& name, Server_limits limits,
                                          Connection_factory make_connection);
    ~Server();

    /// Runs the context on thread_count threads until it is stopped.
    void run();
    /// Closes the acceptor and every open connection (waits a bounded time
    /// for that to run on the context); the context keeps running.
    void close();
    /// Closes as above, then stops the context.
    void stop();

    boost::asio::ip::tcp::endpoint local_endpoint() const;

  private:
    friend class Server_connection;

    Server(std::size_t thread_count, boost::asio::io_context& io, Server_limits limits,
           Connection_factory make_connection);
    void listen(const std::string& host, const std::string& port);
    void accept();
    void on_accept(const boost::system::error_code& ec);
    void close_all(const std::shared_ptr<void>& done);

    std::size_t thread_count_;
    boost::asio::io_context& io_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Server_limits limits_;
    Connection_factory make_connection_;
    std::shared_ptr<Server_connection> pending_connection_;
    /// Made once the port is known, which names the server in its Warning.
    std::unique_ptr<Accept_pacer> pacer_;
    std::mutex connections_mutex_;
    std::vector<std::weak_ptr<Server_connection>> connections_;
};

} // namespace keldo::http::server

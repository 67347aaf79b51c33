// A small TCP server over IPv4: it listens on one address and port, accepts
// any number of clients, hands the newline-terminated texts that each sends to
// a signal, and sends texts to all of them. Everything runs as asynchronous
// operations on an I/O context of the owner's.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/net/accept_pacer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::net::services
{

// One accepted client. Its pending reads and sends hold it, so it lives until
// the peer closes (a read fails) and nobody else holds it; it then closes its
// socket and leaves the server's send_to_all.
struct Generic_tcp_connection : std::enable_shared_from_this<Generic_tcp_connection>
{
    using Line_handler = std::function<void(const std::string&, std::shared_ptr<Generic_tcp_connection>)>;

    // The read buffer holds at most this much: a text that fills it without a
    // line end is handed on as it is.
    static constexpr std::size_t max_read_size = 65536;
    // The most that one asynchronous write takes.
    static constexpr std::size_t max_write_size = 65536;

    Generic_tcp_connection(boost::asio::io_context& context, std::uint32_t id);
    ~Generic_tcp_connection();
    Generic_tcp_connection(const Generic_tcp_connection&) = delete;
    Generic_tcp_connection& operator=(const Generic_tcp_connection&) = delete;

    // Reads until the buffer holds a "\n" (or is full); the text is the whole
    // buffer: up to the line end and whatever came after it in the same reads.
    // What is left when the peer closes is the last text.
    void start_read();

    // From any thread: queues the text behind the ones written before; texts
    // leave in the order written. After a failed write nothing more is sent.
    // A client that takes its texts slower than they come is dropped once
    // more than send_limit bytes wait for it (a text that finds nothing
    // waiting is always queued): its socket is closed, what waited is
    // released and on_stalled is called with the bytes that waited.
    void write(std::string text);

    boost::asio::streambuf read_buffer{max_read_size};
    std::list<std::string> send_queue;
    boost::asio::ip::tcp::socket socket;
    std::uint32_t id;
    boost::signals2::scoped_connection send_to_all_connection;
    Line_handler line_handler;
    // Set by the server at acceptance, before any write.
    std::size_t send_limit = SIZE_MAX;
    // On the I/O thread.
    std::function<void(std::size_t waiting)> on_stalled;

  private:
    void handle_read(const boost::system::error_code& ec);
    void send_front();

    std::size_t sent_ = 0;
    // Bytes written to the connection and not yet sent, or sent partly: the
    // whole text counts until it has gone.
    std::atomic<std::size_t> waiting_{0};
    std::atomic<bool> dropped_{false};
};

struct Generic_tcp_server
{
    using Connected_signal = boost::signals2::signal<void(std::shared_ptr<Generic_tcp_connection>),
                                                     keldo::detail::Catching_combiner<void>>;
    using Line_signal =
        boost::signals2::signal<void(const std::string&, std::shared_ptr<Generic_tcp_connection>),
                                keldo::detail::Catching_combiner<void>>;
    using Send_signal = boost::signals2::signal<void(const std::string&)>;

    // Listens at once on the host's address (every IPv4 interface for an
    // empty host or "0.0.0.0") and the port. A port above 65535 throws
    // keldo::Bad_cast_to; a failing open, resolve, bind, set_option or listen
    // throws boost::system::system_error named after the step.
    Generic_tcp_server(boost::asio::io_context& context, const std::string& host, std::uint64_t port);
    ~Generic_tcp_server();
    Generic_tcp_server(const Generic_tcp_server&) = delete;
    Generic_tcp_server& operator=(const Generic_tcp_server&) = delete;

    // The most bytes that may wait to be sent to one client before it is
    // dropped (16 MiB unless set).
    static constexpr std::size_t default_send_limit = 16 * 1024 * 1024;
    // The pause after a failed accept before accepting goes on.
    static constexpr std::chrono::milliseconds default_accept_pause{100};

    // On the I/O thread: accepts clients until stop, also after a stop (a
    // start after a stop accepts again). A failed accept (no file
    // descriptors left, no buffers, an aborted handshake) is reported in a
    // Warning (one line per 10 s with the count) and accepting goes on after
    // the accept pause.
    void start_accept();
    // Posts the end of accepting: the pending accept is cancelled; the
    // acceptor keeps listening (the kernel queues new clients until the next
    // start_accept) and open connections stay open.
    void stop();

    // Before start_accept; they apply to clients accepted later.
    void set_send_limit(std::size_t bytes) { send_limit_ = bytes; }
    void set_accept_pause(std::chrono::milliseconds pause) { accept_pacer_->set_pause(pause); }

    boost::asio::ip::tcp::endpoint local_endpoint() const { return acceptor.local_endpoint(); }

    Connected_signal connected;
    Line_signal line_received;
    // Every live connection writes each text emitted here.
    Send_signal send_to_all;
    boost::asio::io_context& context;
    boost::asio::ip::tcp::acceptor acceptor;
    std::uint32_t connection_counter = 0;

  private:
    // What completions reach the server through: cleared when the server
    // goes, so that a connection that outlives it reports to nobody.
    struct Link
    {
        std::mutex mutex;
        Generic_tcp_server* server = nullptr;
    };

    void accept_next();
    // Ends a pause of accepting (after a failed accept, or below the
    // descriptor reserve): accepting goes on unless a stop came.
    static std::function<void(const boost::system::error_code&)>
    resume_after_pause(const std::shared_ptr<Link>& link);
    // Under the link's lock, on the I/O thread.
    void on_accept(const boost::system::error_code& ec,
                   const std::shared_ptr<Generic_tcp_connection>& client);

    std::shared_ptr<Link> link_;
    // Touched on the I/O thread only.
    bool accepting_ = false;
    bool accept_pending_ = false;
    std::size_t send_limit_ = default_send_limit;
    std::string label_;
    // Made once the port is known, which its Warning names.
    std::optional<Accept_pacer> accept_pacer_;
    // Shared with the connections, which may outlive the server.
    std::shared_ptr<log::Counting_throttle> stalled_clients_;
};

} // namespace keldo::net::services

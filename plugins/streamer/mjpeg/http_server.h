// The HTTP/1.0 server of the MJPEG streamer: every client that asks for a
// stream path gets one endless multipart/x-mixed-replace response carrying,
// once per frame interval, the newest JPEG stored under that path. Runs on an
// I/O context the streamer owns; frames are stored from the pipeline thread.
#pragma once

#include "http_request.h"
#include "keldo/http/server/server_limits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {

using server_limits = keldo::http::Server_limits;

/// Owns the frame table and answers requests.
class stream_dispatcher
{
public:
    /// The delimiter line of every part, and the boundary parameter.
    static const std::string boundary;
    /// Paths without a frame are added by the part loop only below this
    /// many entries, so unknown URIs cannot grow the table without end.
    static constexpr std::size_t max_frame_table_entries = 64;

    void store_frame(const std::string& path, const char* data, std::size_t size);
    void answer(const http_request& request, http_response& response);
    void next_part(const std::string& stream_key, http_response& response);

private:
    /// Each frame is immutable once stored; a part holds the frame it sends.
    std::map<std::string, std::shared_ptr<const std::string>> frame_table_;
    std::mutex frame_table_mutex_;
};

class connection : public std::enable_shared_from_this<connection>
{
public:
    connection(boost::asio::io_context& io, stream_dispatcher& dispatcher, std::int64_t frame_interval_ms);

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    /// Reads the request; without a whole one within the time-out the
    /// connection is closed.
    void begin(std::chrono::milliseconds request_timeout);
    /// Closes the socket on the connection's strand; pending work ends.
    /// `keep` is held until the close has run.
    void close(std::shared_ptr<void> keep);

private:
    void read();
    void on_read(const boost::system::error_code& ec, std::size_t n);
    void write_then_loop();
    void part_loop(const boost::system::error_code& ec);
    void send_part();
    void shutdown();
    void close_now();

    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer pause_;
    keldo::http::Request_deadline deadline_;
    stream_dispatcher& dispatcher_;
    std::array<char, 8192> read_buffer_{};
    http_request request_;
    request_scanner scanner_;
    http_response response_;
    std::int64_t frame_interval_ms_;
    /// When the last write began.
    std::chrono::steady_clock::time_point write_started_{};
    std::string stream_key_;
    bool closed_ = false;
};

class server : public std::enable_shared_from_this<server>
{
public:
    /// Binds, listens and starts accepting; a failing step raises its
    /// system error as "<step>: <system message>" (resolve, open,
    /// set_option, bind, listen). An empty host listens on loopback.
    static std::shared_ptr<server> create(const std::string& host, const std::string& port,
        std::size_t thread_count, boost::asio::io_context& io, double frame_rate, server_limits limits = {});
    ~server();

    /// Runs the context on thread_count threads until it is stopped.
    void run();
    /// Closes the acceptor and every open connection (waits a bounded time
    /// for that to run on the context); the context keeps running.
    void close();
    /// Closes as above, then stops the context.
    void stop();
    void store_frame(const std::string& path, const char* data, std::size_t size);

    boost::asio::ip::tcp::endpoint local_endpoint() const;

private:
    server(std::size_t thread_count, boost::asio::io_context& io, double frame_rate, server_limits limits);
    void listen(const std::string& host, const std::string& port);
    void accept();
    void close_all(const std::shared_ptr<void>& done);

    std::size_t thread_count_;
    boost::asio::io_context& io_;
    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<connection> pending_connection_;
    stream_dispatcher dispatcher_;
    double frame_interval_ms_;
    server_limits limits_;
    /// Made once the port is known, which names the server in its Warning.
    std::unique_ptr<keldo::http::Accept_pacer> pacer_;
    std::mutex connections_mutex_;
    std::vector<std::weak_ptr<connection>> connections_;
};

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver

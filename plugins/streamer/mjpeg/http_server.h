// The HTTP/1.0 server of the MJPEG streamer: every client that asks for a
// stream path gets one endless multipart/x-mixed-replace response carrying,
// once per frame interval, the newest JPEG stored under that path. Runs on an
// I/O context the streamer owns; frames are stored from the pipeline thread.
#pragma once

#include "http_request.h"
#include "keldo/http/server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver {

using server_limits = keldo::http::server::Server_limits;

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

/// A client's stream: the header (or 404) for its request, then a part per
/// frame interval until the client goes or the server closes.
class connection : public keldo::http::server::Server_connection
{
public:
    connection(boost::asio::io_context& io, std::shared_ptr<stream_dispatcher> dispatcher,
        std::int64_t frame_interval_ms);

private:
    void on_request(const http_request& request) override;
    void on_close() override;
    void write_then_loop();
    void part_loop(const boost::system::error_code& ec);
    void send_part();

    boost::asio::steady_timer pause_;
    std::shared_ptr<stream_dispatcher> dispatcher_;
    http_response response_;
    std::int64_t frame_interval_ms_;
    /// When the last write began.
    std::chrono::steady_clock::time_point write_started_{};
    std::string stream_key_;
};

class server
{
public:
    /// Binds, listens and starts accepting; a failing step raises its
    /// system error as "<step>: <system message>" (resolve, open,
    /// set_option, bind, listen). An empty host listens on loopback.
    static std::shared_ptr<server> create(const std::string& host, const std::string& port,
        std::size_t thread_count, boost::asio::io_context& io, double frame_rate, server_limits limits = {});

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
    server() = default;

    /// Shared with every connection, which may outlive the server.
    std::shared_ptr<stream_dispatcher> dispatcher_ = std::make_shared<stream_dispatcher>();
    std::shared_ptr<keldo::http::server::Server> http_;
};

} // namespace Keldo::Recorder::Backend::Pipeline::Components::MJpeg::httpserver

// An HTTP/1.1 client that sends one GET request for a URL over a
// keldo::http::client::Streaming_connection and hands the response to a
// method handler, which cuts it into bodies (for an MJPEG camera: its JPEG
// parts). Bodies and status texts go out through two signals; the client
// reconnects after errors and waits
// 2, 4, ... 2048 seconds between failed connection attempts, giving up at
// the 12th. An exchange that overruns a receive bound or ends before its
// first body is followed by a pause (1 s, doubling up to 8 s) before the next
// connection, and its messages by one line per interval with their count.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/http/chunked_decoder.h"
#include "keldo/http/client/streaming_connection.h"
#include "keldo/http/paced_reconnect.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace keldo::ptc::http
{

using Strand = keldo::http::client::Strand;
using Pending_operations = keldo::http::client::Pending_operations;
using Chunked_decoder = keldo::http::Chunked_decoder;
using Receive_buffer = keldo::http::client::Receive_buffer;
using Http_lw_connection = keldo::http::client::Streaming_connection;

// What the client does with a response whose status is 200.
class Http_method_handler
{
  public:
    virtual ~Http_method_handler() = default;
    // Reads the remaining response header lines from the connection's input;
    // false when the response cannot be handled.
    virtual bool parse_headers(Http_lw_connection& connection) = 0;
    // Starts reading one body into the connection's buffer.
    virtual void read_body(Http_lw_connection& connection,
                           Http_lw_connection::Read_completion completion) = 0;
    // The body at the start of the buffer whose read took transferred bytes:
    // its length, and the bytes that go from the buffer with it.
    struct Body_extent
    {
        std::size_t size = 0;
        std::size_t consumed = 0;
    };
    virtual Body_extent body(const char* data, std::size_t transferred) const = 0;
    virtual bool is_read_error_fatal(const boost::system::error_code& error) const = 0;
    // Whether each body comes after part headers.
    virtual bool has_part_headers() const = 0;
    // Whether another body follows a body on the same connection.
    virtual bool reads_next_part() const = 0;
    virtual void write_request_headers(std::ostream& out) const = 0;
};

class Http_grabber
{
  public:
    // One received body, valid only while the signal runs.
    using Body_signal =
        boost::signals2::signal<void(const char*, std::size_t), keldo::detail::Catching_combiner<void>>;
    using Message_signal =
        boost::signals2::signal<void(const std::string&), keldo::detail::Catching_combiner<void>>;

    // How long the steps may take. Tests shorten them; the retry delay after
    // the n-th failed connect is 2^n retry units (the messages still say
    // seconds).
    struct Timing
    {
        // The connect and read time-outs, and the bounds of heads and bodies.
        keldo::http::Receive_bounds bounds;
        std::chrono::microseconds retry_unit{std::chrono::seconds(1)};
        // The pause before connecting again after an exchange that overran a
        // bound or ended before its first body, doubling up to the longest
        // while that goes on.
        std::chrono::microseconds failure_pause{std::chrono::seconds(1)};
        std::chrono::microseconds longest_failure_pause{std::chrono::seconds(8)};
    };

    // The default bounds of the receive buffer: the response headers and
    // each part's header block, and each body (Timing::bounds sets them).
    static constexpr std::size_t header_limit = keldo::http::Receive_bounds{}.header_limit;
    static constexpr std::size_t body_limit = keldo::http::Receive_bounds{}.body_limit;
    // One line per interval tells the bound overruns that came meanwhile.
    static constexpr std::chrono::seconds overrun_report_interval{10};
    static constexpr std::uint64_t maximum_retries = 12;

    Http_grabber();
    // Stops (see stop).
    virtual ~Http_grabber();

    Http_grabber(const Http_grabber&) = delete;
    Http_grabber& operator=(const Http_grabber&) = delete;

    // The URL's parts come from Uri_parser: a text without "//" has no host.
    // A query that Uri_parser refuses throws keldo::util::Validation_exception.
    void set_url(std::string url);
    void set_name(std::string name);
    void set_method_handler(std::shared_ptr<Http_method_handler> handler);
    void set_io_service_context(std::shared_ptr<ext::bst::asio::Io_service_context> pool);
    void set_timing(const Timing& timing);

    // Resolves the URL's host (service: its port, else "http") on the
    // calling thread and keeps the last address found; a failure is emitted
    // on the message signal and gives false.
    bool resolve();

    // Connects and streams on the pool; a start after giving up begins a new
    // series of attempts. Start while running does nothing.
    void start();
    // Cancels the pending connect, retry timer and reads on the pool, and
    // returns once no completion of this client can run: nothing reconnects
    // or publishes afterwards.
    void stop();

    Body_signal& body_signal();
    Message_signal& message_signal();

    const std::string& name() const;

  private:
    class Core;
    std::shared_ptr<Core> core_;
};

// The URL without the user information before "@", for log lines.
std::string url_without_user_info(const std::string& url);

} // namespace keldo::ptc::http

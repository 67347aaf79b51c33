// A small HTTP/1.1 client over asio TCP sockets that sends one GET request
// for a URL and hands the response to a method handler, which cuts it into
// bodies (for an MJPEG camera: its JPEG parts). Bodies and status texts go
// out through two signals; the client reconnects after errors and waits
// 2, 4, ... 2048 seconds between failed connection attempts, giving up at
// the 12th. An exchange that overruns a receive bound or ends before its
// first body is followed by a pause (1 s, doubling up to 8 s) before the next
// connection, and its messages by one line per interval with their count.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/http/chunked_decoder.h"
#include "keldo/http/paced_reconnect.h"
#include "keldo/util/uri_parser.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::ptc::http
{

using Strand = boost::asio::strand<boost::asio::io_service::executor_type>;

// Counts the completions that may still run: each pending operation holds a
// token; wait_idle returns once every token is gone.
class Pending_operations : public std::enable_shared_from_this<Pending_operations>
{
  public:
    using Token = std::shared_ptr<void>;

    // Keeps this object alive while it lives.
    Token token();
    // False when the time ran out first.
    bool wait_idle(std::chrono::milliseconds bound);

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t count_ = 0;
};

using Chunked_decoder = keldo::http::Chunked_decoder;

// The bytes received and not taken yet, readable as a stream (what the
// stream reads is taken). Room for a read is made behind them: by moving them
// to the front only when the end has too little, and by growing (without
// clearing) only when the whole has too little, so that a stream of pictures
// is copied in once and moved seldom.
class Receive_buffer : public std::streambuf
{
  public:
    const char* data() const { return gptr(); }
    std::size_t size() const { return static_cast<std::size_t>(egptr() - gptr()); }
    void consume(std::size_t count);
    // Room for at least count bytes after the data, until the next call.
    char* prepare(std::size_t count);
    void commit(std::size_t count) { setg(eback(), gptr(), egptr() + count); }
    void append(std::string_view bytes);

  private:
    std::unique_ptr<char[]> storage_;
    std::size_t capacity_ = 0;
};

// One connection attempt: its socket, the receive buffer with the input
// stream that reads (and so consumes) it, and its watchdog. Used on the
// client's strand only.
class Http_lw_connection : public std::enable_shared_from_this<Http_lw_connection>
{
  public:
    // Completion of a read: the error, and the bytes up to and including the
    // delimiter at the start of the buffer.
    using Read_completion = std::function<void(const boost::system::error_code&, std::size_t)>;

    Http_lw_connection(boost::asio::io_service& io_service, Strand strand,
                       std::shared_ptr<Pending_operations> pending);

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    Receive_buffer& buffer() { return buffer_; }
    // Cleared before each use: a read that met the end of the buffer leaves it failed.
    std::istream& input() { return input_; }
    const Strand& strand() const { return strand_; }
    const std::shared_ptr<Pending_operations>& pending() const { return pending_; }

    // Reads until the delimiter is in the buffer. A delimiter that does not
    // end within the first limit bytes completes with
    // boost::asio::error::message_size; a connection silent for the read
    // time-out with boost::asio::error::timed_out. The completion runs on
    // the strand, never inside this call.
    void read_until(std::string_view delimiter, std::size_t limit, Read_completion completion);

    // Connect time-out: closes the socket unless disarm comes first; the
    // failed connect then reads boost::asio::error::timed_out.
    void arm_connect_timeout(std::chrono::milliseconds timeout);
    // From now on a connection that receives nothing for the time-out is closed.
    void watch_reads(std::chrono::milliseconds timeout);
    void disarm();
    // From now on the bytes received are chunk coded, those in the buffer
    // already among them: the buffer holds the decoded body. Coding that is
    // malformed fails the read with boost::system::errc::protocol_error, the
    // end of the body with boost::asio::error::eof.
    void use_chunked_transfer();
    // The error to report for a completion: timed_out after the watchdog
    // or the connect time-out closed the socket.
    boost::system::error_code reported(const boost::system::error_code& error) const;

    void close();

  private:
    bool found(boost::system::error_code& error, std::size_t& transferred);
    void read_more();
    void complete(const boost::system::error_code& error, std::size_t transferred);
    void on_read(const boost::system::error_code& error, std::size_t transferred);
    void on_chunked_read(const boost::system::error_code& error, std::size_t transferred);
    // Decodes the coded bytes into the buffer; false when they are malformed.
    Chunked_decoder::Result decode(const char* data, std::size_t size);
    void wait_for_timer(void (Http_lw_connection::*expired)());
    void on_connect_timeout();
    void on_watchdog();

    Strand strand_;
    std::shared_ptr<Pending_operations> pending_;
    boost::asio::ip::tcp::socket socket_;
    // The connect time-out, then the watchdog of the reads.
    boost::asio::steady_timer timer_;
    std::uint64_t timer_phase_ = 0;
    Receive_buffer buffer_;
    std::istream input_;
    bool timed_out_ = false;
    std::chrono::milliseconds read_timeout_{0};
    std::chrono::steady_clock::time_point last_activity_;
    // The chunk-coded body: its decoder, and the bytes as they came.
    bool chunked_ = false;
    Chunked_decoder::Result decoded_ = Chunked_decoder::Result::more;
    Chunked_decoder decoder_;
    std::vector<char> coded_;
    // The read under way.
    std::string delimiter_;
    std::size_t limit_ = 0;
    std::size_t searched_ = 0;
    Read_completion completion_;
};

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
    // The length of the body at the start of the buffer.
    virtual std::size_t body_size(std::size_t transferred) const = 0;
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
        std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
        std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
        std::chrono::microseconds retry_unit{std::chrono::seconds(1)};
        // The pause before connecting again after an exchange that overran a
        // bound or ended before its first body, doubling up to the longest
        // while that goes on.
        std::chrono::microseconds failure_pause{std::chrono::seconds(1)};
        std::chrono::microseconds longest_failure_pause{std::chrono::seconds(8)};
    };

    // Bounds of the receive buffer: the response headers and each part's
    // header block, and each body.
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

// One HTTP/1.1 connection of a client that streams from a peer (a camera):
// connects with a time-out, writes a request, reads the response head within
// a bound and then the body as it arrives (plain or chunk coded), cut at
// delimiters within bounds the caller sets, with a watchdog on silence. All
// of it runs asynchronously on the caller's strand of a shared pool.
// For streams from a camera or another peer that sends without end (the HTTP
// grabber); a request and its one answer is Http_connection's. Both take
// their bounds from keldo::http::Receive_bounds.
#pragma once

#include "keldo/http/chunked_decoder.h"
#include "keldo/http/receive_bounds.h"

#include <boost/asio/io_service.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace keldo::http::client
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

// The status line of a response as read from the head, and whether its
// header lines name the chunked coding. The reason keeps what follows the
// code up to the line feed (its leading space and CR among it).
struct Response_status
{
    std::string version;
    unsigned int code = 0;
    std::string reason;
    // A status line with a version that begins with "HTTP/" and a code.
    bool well_formed = false;
    bool chunked = false;
};

// One connection attempt: its socket, the receive buffer with the input
// stream that reads (and so consumes) it, and its watchdog. Used on the
// client's strand only; every completion runs on that strand.
class Streaming_connection : public std::enable_shared_from_this<Streaming_connection>
{
  public:
    using Completion = std::function<void(const boost::system::error_code&)>;
    // Completion of a read: the error, and the bytes up to and including the
    // delimiter at the start of the buffer.
    using Read_completion = std::function<void(const boost::system::error_code&, std::size_t)>;
    // Completion of the head: the error, the status line and the bytes of the
    // head; the header lines after the status line stay in the buffer.
    using Head_completion =
        std::function<void(const boost::system::error_code&, const Response_status&, std::size_t)>;

    // The bounds hold for every step of the connection: its connect and read
    // time-outs, its head; its readers take the body bound from bounds().
    Streaming_connection(boost::asio::io_service& io_service, Strand strand,
                         std::shared_ptr<Pending_operations> pending, Receive_bounds bounds = {});

    const Receive_bounds& bounds() const { return bounds_; }

    Receive_buffer& buffer() { return buffer_; }
    // Cleared before each use: a read that met the end of the buffer leaves it failed.
    std::istream& input() { return input_; }
    const Strand& strand() const { return strand_; }
    const std::shared_ptr<Pending_operations>& pending() const { return pending_; }

    // Connects within the connect time-out (else boost::asio::error::timed_out);
    // once connected, TCP keep-alive is on and a connection that receives
    // nothing for the read time-out is closed.
    void connect(const boost::asio::ip::tcp::endpoint& endpoint, Completion completion);
    // Writes the whole request; the error is the one reported (see reported).
    void send(std::string request, Completion completion);
    // Reads the response head up to its blank line, at most the header limit
    // (boost::asio::error::message_size), and its status line.
    void read_head(Head_completion completion);

    // Reads until the delimiter is in the buffer. A delimiter that does not
    // end within the first limit bytes (for a chunk-coded body: bytes of
    // payload and of coding received during this read) completes with
    // boost::asio::error::message_size; a connection silent for the read
    // time-out with boost::asio::error::timed_out. The completion runs on
    // the strand, never inside this call.
    void read_until(std::string_view delimiter, std::size_t limit, Read_completion completion);

    // From now on the bytes received are chunk coded, those in the buffer
    // already among them: the buffer holds the decoded body. Coding that is
    // malformed fails the read with boost::system::errc::protocol_error, the
    // end of the body with boost::asio::error::eof. The coding's own bytes
    // count toward the limit of the read under way as it is decoded, and a
    // trailer section longer than trailer_limit (the head's bound) fails
    // the read with boost::asio::error::message_size.
    void use_chunked_transfer(std::size_t trailer_limit);
    // The error to report for a completion: timed_out after the watchdog
    // or the connect time-out closed the socket.
    boost::system::error_code reported(const boost::system::error_code& error) const;

    void close();

  private:
    // A handler of a socket or timer operation: on the strand, holding a token.
    template <typename Handler> auto on_strand(Handler handler);
    // Connect time-out: closes the socket unless disarm comes first; the
    // failed connect then reads boost::asio::error::timed_out.
    void arm_connect_timeout(std::chrono::milliseconds timeout);
    // From now on a connection that receives nothing for the time-out is closed.
    void watch_reads(std::chrono::milliseconds timeout);
    void disarm();
    bool found(boost::system::error_code& error, std::size_t& transferred);
    void read_more();
    void complete(const boost::system::error_code& error, std::size_t transferred);
    void on_read(const boost::system::error_code& error, std::size_t transferred);
    void on_chunked_read(const boost::system::error_code& error, std::size_t transferred);
    Response_status read_status(std::size_t head_length);
    // Decodes the coded bytes into the buffer.
    Chunked_decoder::Result decode(const char* data, std::size_t size);
    // The error of a decoder that has stopped: eof, protocol_error or message_size.
    boost::system::error_code decoder_error() const;
    // The coding bytes received since the read under way began.
    std::size_t coding_in_read() const;
    void wait_for_timer(void (Streaming_connection::*expired)());
    void on_connect_timeout();
    void on_watchdog();

    Strand strand_;
    std::shared_ptr<Pending_operations> pending_;
    Receive_bounds bounds_;
    boost::asio::ip::tcp::socket socket_;
    // The connect time-out, then the watchdog of the reads.
    boost::asio::steady_timer timer_;
    std::uint64_t timer_phase_ = 0;
    Receive_buffer buffer_;
    std::istream input_;
    bool timed_out_ = false;
    std::chrono::milliseconds read_timeout_{0};
    std::chrono::steady_clock::time_point last_activity_;
    std::string request_;
    // The chunk-coded body: its decoder, and the bytes as they came.
    bool chunked_ = false;
    Chunked_decoder::Result decoded_ = Chunked_decoder::Result::more;
    Chunked_decoder decoder_;
    std::vector<char> coded_;
    // The decoder's coding bytes when the read under way began.
    std::uint64_t coding_at_read_ = 0;
    // The read under way.
    std::string delimiter_;
    std::size_t limit_ = 0;
    std::size_t searched_ = 0;
    Read_completion completion_;
};

} // namespace keldo::http::client

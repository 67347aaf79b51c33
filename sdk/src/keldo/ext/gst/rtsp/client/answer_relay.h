// A relay on loopback between the RTSP library (rtspsrc, through its proxy
// setting) and a camera, through which the library reads every message of the
// camera within bounds. The library reads a message's head one byte per
// system call, keeps every line of it and goes on reading a line that never
// ends: a camera that sends a head without end would hold a core and grow
// the memory for as long as it likes. The relay reads each message whole
// within its bounds and hands the library a plain form of it (each line ended
// by CR LF, no folded or empty line inside, one Content-Length), which the
// library reads exactly as the relay did. A camera that goes beyond a bound
// loses the connection: the library sees it close, and its branch comes back
// at its pace.
#pragma once

#include "keldo/http/receive_bounds.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldo::ext::gst::rtsp::client
{

// What the relay lets through of each message the camera sends.
struct Answer_bounds
{
    // The head: its lines, their ends, the closing empty line and the line
    // breaks before it; as an HTTP camera's head is bounded.
    std::size_t head = http::Receive_bounds{}.header_limit;
    // The body that the head's Content-Length announces (a description of
    // the media is a few kilobytes).
    std::size_t body = 1024 * 1024;
    // What the camera may send from one answer the library awaits to the
    // next besides that answer: its own requests with their bodies, answers
    // to nothing, and the interleaved data that come while an answer is
    // awaited before the stream plays (once a PLAY is answered the data are
    // the media, not counted). A camera sends its answer among a few frames
    // and now and then a request of its own, not runs of them in the
    // answer's stead or in place of the media. Each message costs the
    // library a read, and a request an answer of its own, whatever its size;
    // a head it reads one byte per system call.
    // Their bytes (frame headers, heads and bodies).
    std::size_t other_bytes = 4 * 1024 * 1024;
    // The bytes of their heads, line breaks before them counted in.
    std::size_t other_heads = http::Receive_bounds{}.header_limit;
    // Their number.
    std::size_t other_messages = 1024;
};

// The camera's bytes as messages (answers, and the camera's own requests),
// each a head of lines up to an empty line and the body its Content-Length
// names, with interleaved data ("$", channel, 16-bit length, data) between
// them. A line ends at CR LF, LF or a lone CR; a line that begins with a
// space or tab continues the one before; NUL bytes are dropped.
class Answer_reader
{
  public:
    enum class Result
    {
        more,
        head_overrun,
        body_overrun,
        // A bound of what is not an awaited answer: other_bytes,
        // other_heads, other_messages.
        other_bytes_overrun,
        other_heads_overrun,
        other_messages_overrun,
    };

    explicit Answer_reader(Answer_bounds bounds = {}) : bounds_(bounds) {}

    // Reads the bytes and appends what the library may read to `out`: each
    // message once its head is whole, in the plain form. After an overrun
    // nothing more is read.
    Result read(const char* data, std::size_t size, std::string& out);

    // The library sent a request (`play`: a PLAY): the camera's next answer
    // is awaited, and the data until it are bounded. Once the camera has
    // answered a PLAY the stream plays, and its data are the media the
    // library reads beside the answers to its keep-alives: no longer bounded.
    // The camera's requests and answers to nothing are bounded all along.
    void request_sent(bool play = false)
    {
        ++awaited_;
        if (play)
            answers_to_play_ = awaited_;
    }

    // The requests (messages whose first line is no status line) and the
    // PLAY requests among them whose heads were read whole so far.
    std::uint64_t requests() const { return requests_; }
    std::uint64_t plays() const { return plays_; }

    const Answer_bounds& bounds() const { return bounds_; }

  private:
    enum class State
    {
        between,
        head,
        frame_header,
        frame,
        body,
        overrun,
    };

    void head_byte(char c, std::string& out);
    void end_line(std::string& out);
    void end_head(std::string& out);
    // Counts a message that is not an awaited answer; false (and the
    // overrun) beyond a bound.
    bool other_message(std::uint64_t head_bytes, std::uint64_t bytes);

    Answer_bounds bounds_;
    State state_ = State::between;
    Result overrun_ = Result::more;
    // The bytes of the head under way, the line breaks before it among them.
    std::size_t head_bytes_ = 0;
    bool after_cr_ = false;
    std::string line_;
    // The head's lines, folded lines joined, Content-Length lines left out.
    std::vector<std::string> lines_;
    std::optional<std::uint64_t> content_length_;
    bool bad_length_ = false;
    std::uint64_t left_ = 0;
    char frame_header_[4] = {};
    std::size_t frame_header_bytes_ = 0;
    // The answers awaited, and what came besides them since the last one.
    std::uint64_t awaited_ = 0;
    std::uint64_t other_bytes_ = 0;
    std::uint64_t other_heads_ = 0;
    std::uint64_t other_messages_ = 0;
    std::uint64_t requests_ = 0;
    std::uint64_t plays_ = 0;
    // The answers still to come up to the one to a PLAY (0: none sent).
    std::uint64_t answers_to_play_ = 0;
    bool playing_ = false;
};

class Answer_relay
{
  public:
    using Overrun = std::function<void(Answer_reader::Result)>;

    // Listens on a loopback port at once; each connection the library makes
    // there gets one of its own to the camera at host and port. `overrun`
    // runs on the relay's thread when a camera went beyond a bound.
    Answer_relay(std::string host, std::uint16_t port, Answer_bounds bounds, Overrun overrun);
    // Closes every connection.
    ~Answer_relay();
    Answer_relay(const Answer_relay&) = delete;
    Answer_relay& operator=(const Answer_relay&) = delete;

    // "127.0.0.1:<port>", as the library's proxy setting.
    std::string address() const;

  private:
    class Pair;
    void accept();

    const std::string host_;
    const std::uint16_t port_;
    const Answer_bounds bounds_;
    const Overrun overrun_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer pause_;
    std::thread thread_;
};

} // namespace keldo::ext::gst::rtsp::client

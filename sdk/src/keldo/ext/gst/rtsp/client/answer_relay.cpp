#include "keldo/ext/gst/rtsp/client/answer_relay.h"

#include "keldo/http/message_head.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>
#include <system_error>
#include <utility>

namespace keldo::ext::gst::rtsp::client
{
namespace
{

using boost::asio::ip::tcp;
using boost::system::error_code;

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Decimal digits alone, within 64 bits.
std::optional<std::uint64_t> decimal(const std::string& text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The library's own messages are read to count its requests: its answers
// to the camera's requests and its frames are no camera's.
Answer_bounds library_bounds()
{
    Answer_bounds bounds;
    bounds.other_bytes = bounds.other_heads = bounds.other_messages = std::numeric_limits<std::size_t>::max();
    return bounds;
}

} // namespace

Answer_reader::Result Answer_reader::read(const char* data, std::size_t size, std::string& out)
{
    for (std::size_t i = 0; i < size && state_ != State::overrun; ++i)
    {
        const char c = data[i];
        switch (state_)
        {
        case State::between:
            // The library skips line breaks between messages; they count
            // toward the next head.
            if (c == '\r' || c == '\n')
            {
                if (++head_bytes_ > bounds_.head)
                {
                    state_ = State::overrun;
                    overrun_ = Result::head_overrun;
                }
            }
            else if (c == '$')
            {
                head_bytes_ = 0;
                frame_header_[0] = c;
                frame_header_bytes_ = 1;
                state_ = State::frame_header;
            }
            else
            {
                state_ = State::head;
                head_byte(c, out);
            }
            break;
        case State::head:
            head_byte(c, out);
            break;
        case State::frame_header:
            frame_header_[frame_header_bytes_++] = c;
            if (frame_header_bytes_ == sizeof frame_header_)
            {
                left_ = static_cast<std::uint64_t>(static_cast<unsigned char>(frame_header_[2])) << 8 |
                        static_cast<unsigned char>(frame_header_[3]);
                if (awaited_ > 0 && !playing_ && !other_message(0, sizeof frame_header_ + left_))
                    break;
                out.append(frame_header_, sizeof frame_header_);
                state_ = left_ > 0 ? State::frame : State::between;
            }
            break;
        case State::body:
            // The LF of a head that ended by CR LF is the head's, not the
            // body's first byte.
            if (std::exchange(after_cr_, false) && c == '\n')
                break;
            [[fallthrough]];
        case State::frame:
        {
            // Payload goes on in runs.
            const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - i));
            out.append(data + i, run);
            left_ -= run;
            i += run - 1;
            if (left_ == 0)
                state_ = State::between;
            break;
        }
        case State::overrun:
            break;
        }
    }
    return state_ == State::overrun ? overrun_ : Result::more;
}

void Answer_reader::head_byte(char c, std::string& out)
{
    if (++head_bytes_ > bounds_.head)
    {
        state_ = State::overrun;
        overrun_ = Result::head_overrun;
        return;
    }
    const bool lf_after_cr = after_cr_ && c == '\n';
    after_cr_ = c == '\r';
    if (lf_after_cr)
        return;
    if (c == '\r' || c == '\n')
        end_line(out);
    else if (c != '\0')
        line_ += c;
}

void Answer_reader::end_line(std::string& out)
{
    std::string line = std::exchange(line_, {});
    if (line.empty())
    {
        end_head(out);
        return;
    }
    // A line that begins with white space continues the one before (as the
    // library folds it); the first line has none before it.
    if ((line[0] == ' ' || line[0] == '\t') && !lines_.empty())
    {
        const std::string rest = trimmed(line);
        if (!rest.empty())
            lines_.back() += " " + rest;
        return;
    }
    const auto colon = line.find(':');
    if (!lines_.empty() && colon != std::string::npos &&
        http::equal_ignoring_case(trimmed(line.substr(0, colon)), "content-length"))
    {
        // The first one counts, as for the library; the relay writes it.
        if (!content_length_ && !bad_length_)
        {
            content_length_ = decimal(trimmed(line.substr(colon + 1)));
            bad_length_ = !content_length_;
        }
        return;
    }
    lines_.push_back(std::move(line));
}

void Answer_reader::end_head(std::string& out)
{
    // A head without lines: nothing for the library, which would skip its
    // line breaks.
    if (lines_.empty())
    {
        state_ = State::between;
        return;
    }
    const std::uint64_t length = content_length_.value_or(0);
    if (length > bounds_.body)
    {
        state_ = State::overrun;
        overrun_ = Result::body_overrun;
        return;
    }
    // An answer (not the camera's own request) to a request of the library
    // is what the library waits for.
    const bool answer = lines_.front().rfind("RTSP/", 0) == 0;
    if (answer && awaited_ > 0)
    {
        --awaited_;
        other_bytes_ = other_heads_ = other_messages_ = 0;
        if (answers_to_play_ > 0 && --answers_to_play_ == 0)
            playing_ = true;
    }
    else if (!other_message(head_bytes_, head_bytes_ + length))
        return;
    if (!answer)
    {
        ++requests_;
        plays_ += lines_.front().rfind("PLAY ", 0) == 0 ? 1 : 0;
    }
    for (const auto& line : lines_)
        out.append(line).append("\r\n");
    if (length > 0)
        out.append("Content-Length: ").append(std::to_string(length)).append("\r\n");
    out.append("\r\n");
    lines_.clear();
    content_length_.reset();
    bad_length_ = false;
    head_bytes_ = 0;
    left_ = length;
    state_ = length > 0 ? State::body : State::between;
}

bool Answer_reader::other_message(std::uint64_t head_bytes, std::uint64_t bytes)
{
    other_heads_ += head_bytes;
    other_bytes_ += bytes;
    ++other_messages_;
    if (other_bytes_ > bounds_.other_bytes)
        overrun_ = Result::other_bytes_overrun;
    else if (other_heads_ > bounds_.other_heads)
        overrun_ = Result::other_heads_overrun;
    else if (other_messages_ > bounds_.other_messages)
        overrun_ = Result::other_messages_overrun;
    else
        return true;
    state_ = State::overrun;
    return false;
}

// One connection of the library and the camera's connection for it. Its
// handlers run on the relay's one thread.
class Answer_relay::Pair : public std::enable_shared_from_this<Pair>
{
  public:
    Pair(boost::asio::io_context& io, const Answer_relay& relay)
        : relay_(relay), library_(io), camera_(io), reader_(relay.bounds_), library_reader_(library_bounds())
    {
    }

    tcp::socket& library() { return library_; }

    void start()
    {
        error_code ec;
        tcp::resolver resolver(library_.get_executor());
        const auto endpoints = resolver.resolve(relay_.host_, std::to_string(relay_.port_), ec);
        if (ec)
        {
            close();
            return;
        }
        boost::asio::async_connect(
            camera_, endpoints,
            [self = shared_from_this()](const error_code& connect_error, const tcp::endpoint&)
            {
                if (connect_error)
                {
                    self->close();
                    return;
                }
                self->from_library();
                self->from_camera();
            });
    }

  private:
    void from_library()
    {
        library_.async_read_some(boost::asio::buffer(library_bytes_),
                                 [self = shared_from_this()](const error_code& ec, std::size_t n)
                                 {
                                     if (ec)
                                     {
                                         self->close();
                                         return;
                                     }
                                     self->library_sent(n);
                                     boost::asio::async_write(
                                         self->camera_, boost::asio::buffer(self->library_bytes_.data(), n),
                                         [self](const error_code& wec, std::size_t)
                                         {
                                             if (wec)
                                                 self->close();
                                             else
                                                 self->from_library();
                                         });
                                 });
    }

    // Each request of the library awaits an answer of the camera. The
    // library's own bytes are read only to count them.
    void library_sent(std::size_t n)
    {
        scratch_.clear();
        const auto before = library_reader_.requests();
        const auto plays_before = library_reader_.plays();
        library_reader_.read(library_bytes_.data(), n, scratch_);
        // A PLAY is the last request of what the library sends at once.
        for (auto sent = before; sent < library_reader_.requests(); ++sent)
            reader_.request_sent(sent + 1 == library_reader_.requests() &&
                                 library_reader_.plays() > plays_before);
    }

    void from_camera()
    {
        camera_.async_read_some(
            boost::asio::buffer(camera_bytes_),
            [self = shared_from_this()](const error_code& ec, std::size_t n)
            {
                if (ec)
                {
                    self->close();
                    return;
                }
                self->to_library_.clear();
                const auto result = self->reader_.read(self->camera_bytes_.data(), n, self->to_library_);
                if (result != Answer_reader::Result::more)
                {
                    // Told before the library sees the connection close, so
                    // that the failure it reports counts as an overrun.
                    if (self->relay_.overrun_)
                        self->relay_.overrun_(result);
                    self->close();
                    return;
                }
                if (self->to_library_.empty())
                {
                    self->from_camera();
                    return;
                }
                boost::asio::async_write(self->library_, boost::asio::buffer(self->to_library_),
                                         [self](const error_code& wec, std::size_t)
                                         {
                                             if (wec)
                                                 self->close();
                                             else
                                                 self->from_camera();
                                         });
            });
    }

    void close()
    {
        error_code ignored;
        library_.shutdown(tcp::socket::shutdown_both, ignored);
        library_.close(ignored);
        camera_.close(ignored);
    }

    const Answer_relay& relay_;
    tcp::socket library_;
    tcp::socket camera_;
    Answer_reader reader_;
    Answer_reader library_reader_;
    std::string scratch_;
    std::array<char, 16384> library_bytes_{};
    std::array<char, 65536> camera_bytes_{};
    std::string to_library_;
};

Answer_relay::Answer_relay(std::string host, std::uint16_t port, Answer_bounds bounds, Overrun overrun)
    : host_(std::move(host)), port_(port), bounds_(bounds), overrun_(std::move(overrun)),
      acceptor_(io_, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)), pause_(io_)
{
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

Answer_relay::~Answer_relay()
{
    io_.stop();
    thread_.join();
}

std::string Answer_relay::address() const
{
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
}

void Answer_relay::accept()
{
    auto pair = std::make_shared<Pair>(io_, *this);
    acceptor_.async_accept(pair->library(),
                           [this, pair](const error_code& ec)
                           {
                               if (ec == boost::asio::error::operation_aborted)
                                   return;
                               if (!ec)
                               {
                                   pair->start();
                                   accept();
                                   return;
                               }
                               // Out of descriptors or buffers: a pause, not
                               // a failure again at once.
                               pause_.expires_after(std::chrono::milliseconds(100));
                               pause_.async_wait(
                                   [this](const error_code& wec)
                                   {
                                       if (!wec)
                                           accept();
                                   });
                           });
}

} // namespace keldo::ext::gst::rtsp::client

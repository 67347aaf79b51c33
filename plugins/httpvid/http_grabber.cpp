#include "http_grabber.h"

#include "keldo/exception.h"
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/http/message_head.h"
#include "keldo/log/counting_throttle.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <future>
#include <optional>
#include <sstream>
#include <utility>

namespace keldo::ptc::http
{

namespace asio = boost::asio;
using boost::system::error_code;

namespace
{

// What one read asks of the socket: large enough that a stream of big
// pictures costs few system calls.
constexpr std::size_t read_size = 256 * 1024;

// How long stop waits for the pool to drop the client's work.
constexpr std::chrono::milliseconds stop_bound{std::chrono::seconds(5)};

// Where the needle (two bytes or more) first stands in the bytes, or null.
// A picture's bytes are close to random, so a search that stops at every
// byte equal to the needle's first one (memchr's way; glibc's memmem cost as
// much again as the receiving itself) stops every 256 bytes. These compare
// 32 (AVX2) or 16 (SSE2) positions at once against the needle's first and
// last byte together, and so stop about every 65536 bytes; memmem takes the
// last few positions.
#if defined(__x86_64__)
// Whether the needle stands at one of the candidate positions (bits) from i.
inline const char* first_at(const char* bytes, std::size_t i, unsigned candidates, std::string_view needle)
{
    while (candidates != 0)
    {
        const auto at = static_cast<std::size_t>(__builtin_ctz(candidates));
        if (std::memcmp(bytes + i + at + 1, needle.data() + 1, needle.size() - 2) == 0)
            return bytes + i + at;
        candidates &= candidates - 1;
    }
    return nullptr;
}

inline const char* rest_of(const char* bytes, std::size_t i, std::size_t size, std::string_view needle)
{
    return i < size ? static_cast<const char*>(::memmem(bytes + i, size - i, needle.data(), needle.size()))
                    : nullptr;
}

__attribute__((target("avx2"))) const char* find_needle_avx2(const char* bytes, std::size_t size,
                                                             std::string_view needle)
{
    const std::size_t last_offset = needle.size() - 1;
    const __m256i first = _mm256_set1_epi8(needle.front());
    const __m256i last = _mm256_set1_epi8(needle.back());
    std::size_t i = 0;
    for (; i + last_offset + 32 <= size; i += 32)
    {
        const __m256i starts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
        const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + last_offset));
        const auto candidates = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(starts, first), _mm256_cmpeq_epi8(ends, last))));
        if (candidates != 0)
            if (const char* found = first_at(bytes, i, candidates, needle))
                return found;
    }
    return rest_of(bytes, i, size, needle);
}

const char* find_needle_sse2(const char* bytes, std::size_t size, std::string_view needle)
{
    const std::size_t last_offset = needle.size() - 1;
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    std::size_t i = 0;
    for (; i + last_offset + 16 <= size; i += 16)
    {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + last_offset));
        const auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        if (candidates != 0)
            if (const char* found = first_at(bytes, i, candidates, needle))
                return found;
    }
    return rest_of(bytes, i, size, needle);
}
#endif

const char* find_needle(const char* bytes, std::size_t size, std::string_view needle)
{
    if (needle.empty() || size < needle.size())
        return nullptr;
#if defined(__x86_64__)
    if (needle.size() < 2)
        return static_cast<const char*>(std::memchr(bytes, needle.front(), size));
    static const auto find = __builtin_cpu_supports("avx2") ? &find_needle_avx2 : &find_needle_sse2;
    return find(bytes, size, needle);
#else
    return size > 0 ? static_cast<const char*>(::memmem(bytes, size, needle.data(), needle.size())) : nullptr;
#endif
}

std::string error_text(const error_code& error)
{
    return std::string(error.category().name()) + ":" + std::to_string(error.value());
}

// Whether a "Transfer-Encoding" line of the header lines names "chunked".
bool names_chunked_coding(std::string_view headers)
{
    std::vector<keldo::http::Header_field> fields;
    keldo::http::read_head_lines(headers, keldo::http::Head_bounds{}, fields);
    for (const auto& field : fields)
        if (keldo::http::equal_ignoring_case(field.name, "transfer-encoding") &&
            keldo::http::contains_ignoring_case(field.value, "chunked"))
            return true;
    return false;
}

} // namespace

Pending_operations::Token Pending_operations::token()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
    }
    return Token(this,
                 [self = shared_from_this()](Pending_operations*)
                 {
                     std::lock_guard<std::mutex> lock(self->mutex_);
                     if (--self->count_ == 0)
                         self->idle_.notify_all();
                 });
}

bool Pending_operations::wait_idle(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return count_ == 0; });
}

// ---------------------------------------------------------------------------

void Receive_buffer::consume(std::size_t count)
{
    const std::size_t taken = std::min(count, size());
    setg(eback(), gptr() + taken, egptr());
}

char* Receive_buffer::prepare(std::size_t count)
{
    char* const base = storage_.get();
    const std::size_t held = size();
    const std::size_t end = base ? static_cast<std::size_t>(egptr() - base) : 0;
    if (capacity_ - end >= count)
        return egptr();
    if (capacity_ >= held + count)
    {
        std::memmove(base, gptr(), held);
        setg(base, base, base + held);
        return egptr();
    }
    const std::size_t capacity = std::max(held + count, 2 * capacity_);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (held > 0)
        std::memcpy(grown.get(), gptr(), held);
    storage_ = std::move(grown);
    capacity_ = capacity;
    setg(storage_.get(), storage_.get(), storage_.get() + held);
    return egptr();
}

void Receive_buffer::append(std::string_view bytes)
{
    std::memcpy(prepare(bytes.size()), bytes.data(), bytes.size());
    commit(bytes.size());
}

// ---------------------------------------------------------------------------

Http_lw_connection::Http_lw_connection(asio::io_service& io_service, Strand strand,
                                       std::shared_ptr<Pending_operations> pending)
    : strand_(std::move(strand)), pending_(std::move(pending)), socket_(io_service), timer_(io_service),
      input_(&buffer_)
{
}

void Http_lw_connection::read_until(std::string_view delimiter, std::size_t limit, Read_completion completion)
{
    delimiter_.assign(delimiter.data(), delimiter.size());
    limit_ = limit;
    searched_ = 0;
    completion_ = std::move(completion);
    error_code error;
    std::size_t transferred = 0;
    if (!found(error, transferred))
    {
        read_more();
        return;
    }
    // What the buffer holds already completes through the strand, so that a
    // run of small parts read at once does not nest completions.
    asio::post(strand_, [self = shared_from_this(), token = pending_->token(), error, transferred]
               { self->complete(error, transferred); });
}

// Whether the read is over: the delimiter ends within the limit (the bytes up
// to its end), or the limit holds no delimiter (message_size). Searches only
// what was not searched before.
bool Http_lw_connection::found(error_code& error, std::size_t& transferred)
{
    const std::size_t held = std::min(buffer_.size(), limit_);
    const char* const at =
        searched_ < held ? find_needle(buffer_.data() + searched_, held - searched_, delimiter_) : nullptr;
    if (at != nullptr)
    {
        transferred = static_cast<std::size_t>(at - buffer_.data()) + delimiter_.size();
        return true;
    }
    if (buffer_.size() >= limit_)
    {
        error = make_error_code(asio::error::message_size);
        return true;
    }
    // The delimiter may begin in the last bytes searched.
    searched_ = held >= delimiter_.size() ? held - delimiter_.size() + 1 : 0;
    return false;
}

void Http_lw_connection::read_more()
{
    const std::size_t room = std::min(read_size, limit_ - buffer_.size());
    if (chunked_)
    {
        // Decoded bytes are never more than coded ones: room bounds both.
        if (decoded_ != Chunked_decoder::Result::more)
        {
            asio::post(strand_,
                       [self = shared_from_this(), token = pending_->token()]
                       {
                           self->complete(self->decoded_ == Chunked_decoder::Result::ended
                                              ? make_error_code(asio::error::eof)
                                              : make_error_code(boost::system::errc::protocol_error),
                                          0);
                       });
            return;
        }
        coded_.resize(room);
        socket_.async_read_some(asio::buffer(coded_),
                                asio::bind_executor(strand_,
                                                    [self = shared_from_this(), token = pending_->token()](
                                                        const error_code& error, std::size_t transferred)
                                                    { self->on_chunked_read(error, transferred); }));
        return;
    }
    socket_.async_read_some(asio::buffer(buffer_.prepare(room), room),
                            asio::bind_executor(strand_,
                                                [self = shared_from_this(), token = pending_->token()](
                                                    const error_code& error, std::size_t transferred)
                                                { self->on_read(error, transferred); }));
}

void Http_lw_connection::complete(const error_code& error, std::size_t transferred)
{
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion)
        completion(error, transferred);
}

void Http_lw_connection::on_read(const error_code& read_error, std::size_t transferred)
{
    if (read_error)
    {
        complete(reported(read_error), 0);
        return;
    }
    buffer_.commit(transferred);
    last_activity_ = std::chrono::steady_clock::now();
    error_code error;
    std::size_t through = 0;
    if (found(error, through))
        complete(error, through);
    else
        read_more();
}

void Http_lw_connection::on_chunked_read(const error_code& read_error, std::size_t transferred)
{
    if (read_error)
    {
        complete(reported(read_error), 0);
        return;
    }
    last_activity_ = std::chrono::steady_clock::now();
    if (decode(coded_.data(), transferred) == Chunked_decoder::Result::malformed)
    {
        complete(make_error_code(boost::system::errc::protocol_error), 0);
        return;
    }
    error_code error;
    std::size_t through = 0;
    if (found(error, through))
        complete(error, through);
    else
        read_more();
}

Chunked_decoder::Result Http_lw_connection::decode(const char* data, std::size_t size)
{
    decoded_ = decoder_.feed(data, size,
                             [this](const char* payload, std::size_t length)
                             { buffer_.append(std::string_view(payload, length)); });
    return decoded_;
}

void Http_lw_connection::use_chunked_transfer()
{
    chunked_ = true;
    const std::vector<char> held(buffer_.data(), buffer_.data() + buffer_.size());
    buffer_.consume(buffer_.size());
    decode(held.data(), held.size());
}

void Http_lw_connection::arm_connect_timeout(std::chrono::milliseconds timeout)
{
    timer_.expires_after(timeout);
    wait_for_timer(&Http_lw_connection::on_connect_timeout);
}

void Http_lw_connection::watch_reads(std::chrono::milliseconds timeout)
{
    read_timeout_ = timeout;
    last_activity_ = std::chrono::steady_clock::now();
    timer_.expires_at(last_activity_ + read_timeout_);
    wait_for_timer(&Http_lw_connection::on_watchdog);
}

void Http_lw_connection::wait_for_timer(void (Http_lw_connection::*expired)())
{
    // A wait that expired just before it was cancelled still completes
    // without error: the phase tells it apart.
    timer_.async_wait(asio::bind_executor(strand_,
                                          [self = shared_from_this(), token = pending_->token(),
                                           phase = ++timer_phase_, expired](const error_code& error)
                                          {
                                              if (!error && phase == self->timer_phase_)
                                                  ((*self).*expired)();
                                          }));
}

void Http_lw_connection::on_connect_timeout()
{
    timed_out_ = true;
    error_code ignored;
    socket_.close(ignored);
}

// Reads that complete push the deadline on: the timer is set anew only when
// it fires, not for every read.
void Http_lw_connection::on_watchdog()
{
    const auto deadline = last_activity_ + read_timeout_;
    if (std::chrono::steady_clock::now() < deadline)
    {
        timer_.expires_at(deadline);
        wait_for_timer(&Http_lw_connection::on_watchdog);
        return;
    }
    on_connect_timeout();
}

void Http_lw_connection::disarm()
{
    ++timer_phase_;
    timer_.cancel();
}

error_code Http_lw_connection::reported(const error_code& error) const
{
    return timed_out_ ? make_error_code(asio::error::timed_out) : error;
}

void Http_lw_connection::close()
{
    disarm();
    error_code ignored;
    socket_.close(ignored);
}

// ---------------------------------------------------------------------------

// The client's state. Completions hold it, so it outlives the client object
// while one may still run; everything but the settings is touched on the
// strand only.
class Http_grabber::Core : public std::enable_shared_from_this<Core>
{
  public:
    Body_signal body;
    Message_signal message;

    std::string url;
    util::Uri_parser parser;
    std::string name;
    std::shared_ptr<Http_method_handler> handler;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool;
    std::optional<Strand> strand;
    std::unique_ptr<asio::steady_timer> retry_timer;
    asio::ip::tcp::endpoint endpoint;
    Timing timing;
    std::shared_ptr<Pending_operations> pending = std::make_shared<Pending_operations>();

    bool resolve();
    void start();
    void stop();
    std::string compose_request() const;
    void pace(const Timing& with)
    {
        pacer_ = keldo::http::Reconnect_pacer(with.failure_pause, with.longest_failure_pause);
    }

  private:
    using Connection = std::shared_ptr<Http_lw_connection>;
    using Step = void (Core::*)(const Connection&, const error_code&, std::size_t);

    // A completion of the connection's work: it does nothing once the client
    // stopped, started again or moved on to another connection.
    template <typename Body> auto on_strand(const Connection& connection, Body body)
    {
        return asio::bind_executor(*strand,
                                   [self = shared_from_this(), connection, generation = generation_,
                                    token = pending->token(), body](auto&&... arguments) mutable
                                   {
                                       if (self->is_current(connection, generation))
                                           body(*self, arguments...);
                                   });
    }
    Http_lw_connection::Read_completion step(const Connection& connection, Step member)
    {
        return [self = shared_from_this(), connection, generation = generation_,
                member](const error_code& error, std::size_t transferred)
        {
            if (self->is_current(connection, generation))
                ((*self).*member)(connection, error, transferred);
        };
    }
    bool is_current(const Connection& connection, std::uint64_t generation) const
    {
        return generation == generation_ && connection == connection_;
    }

    void emit(const std::string& text) { message(text); }
    void report_overrun(std::string text);
    void tell_overruns(const log::Counting_throttle::Report& report);
    // After an exchange that failed: a new connection at once when the
    // exchange delivered bodies and overran nothing, else after a pause.
    void reconnect(bool overrun);
    void halt();
    void drop_connection();
    void connect();
    void on_connect(const Connection& connection, const error_code& error);
    void send_request(const Connection& connection);
    void on_request_sent(const Connection& connection, const error_code& error, std::size_t);
    void on_response_headers(const Connection& connection, const error_code& error, std::size_t);
    void read_part_headers(const Connection& connection);
    void on_part_headers(const Connection& connection, const error_code& error, std::size_t);
    void on_body(const Connection& connection, const error_code& error, std::size_t transferred);

    bool running_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t retries_ = 0;
    std::string request_;
    Connection connection_;
    // Bodies the current connection delivered.
    std::uint64_t bodies_ = 0;
    keldo::http::Reconnect_pacer pacer_;
    // The overrun messages, one line per interval; the last text stands for them.
    std::string overrun_text_;
    log::Counting_throttle overruns_{overrun_report_interval,
                                     [this](const log::Counting_throttle::Report& report)
                                     { tell_overruns(report); }};
};

std::string Http_grabber::Core::compose_request() const
{
    std::ostringstream out;
    const std::string path = parser.path();
    const std::string query = parser.query();
    const std::string port = parser.port();
    const std::string user_info = parser.user_info();
    out << "GET " << (path.empty() ? "/" : path) << (query.empty() ? "" : "?" + query) << " HTTP/1.1\r\n";
    out << "Host: " << parser.host() << (port.empty() ? "" : ":" + port) << "\r\n";
    if (!user_info.empty())
        out << "Authorization: Basic " << ext::jsn::base64_encode(user_info) << "\r\n";
    out << "User-Agent: KeldoHTTPGrabber/1.0\r\n";
    if (handler)
        handler->write_request_headers(out);
    out << "\r\n";
    return out.str();
}

bool Http_grabber::Core::resolve()
{
    if (!pool)
        throw Invalid_pointer();
    asio::ip::tcp::resolver resolver(*pool->io_service());
    const std::string port = parser.port();
    error_code error;
    const auto results = resolver.resolve(parser.host(), port.empty() ? "http" : port, error);
    if (error || results.empty())
    {
        emit(error ? error.message() : std::string("Host not found"));
        return false;
    }
    for (const auto& entry : results)
        endpoint = entry.endpoint();
    return true;
}

void Http_grabber::Core::start()
{
    if (!pool)
        return;
    asio::post(*strand,
               [self = shared_from_this()]
               {
                   self->halt();
                   self->running_ = true;
                   self->retries_ = 0;
                   self->request_ = self->compose_request();
                   self->connect();
               });
}

void Http_grabber::Core::stop()
{
    if (!pool)
        return;
    // On the strand (a slot that stops the client), or with no thread left
    // to run the strand, nothing else runs meanwhile.
    if (strand->running_in_this_thread() || pool->io_service()->stopped())
    {
        halt();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto halted = done->get_future();
    asio::post(*strand,
               [self = shared_from_this(), done]
               {
                   self->halt();
                   done->set_value();
               });
    if (halted.wait_for(stop_bound) == std::future_status::ready)
        pending->wait_idle(stop_bound);
}

void Http_grabber::Core::halt()
{
    running_ = false;
    ++generation_;
    if (retry_timer)
        retry_timer->cancel();
    drop_connection();
    overruns_.close();
    pacer_.succeeded();
}

void Http_grabber::Core::report_overrun(std::string text)
{
    overrun_text_ = std::move(text);
    overruns_.count();
}

void Http_grabber::Core::tell_overruns(const log::Counting_throttle::Report& report)
{
    if (report.closing)
        emit(name + ": " + std::to_string(report.total) + " exchange(s) overran a receive bound in all.");
    else if (report.count == 1)
        emit(overrun_text_);
    else
        emit(overrun_text_ + " (" + std::to_string(report.count) + " times, " + std::to_string(report.total) +
             " in all)");
}

void Http_grabber::Core::reconnect(bool overrun)
{
    if (!overrun && bodies_ > 0)
    {
        connect();
        return;
    }
    drop_connection();
    retry_timer->expires_after(pacer_.failed());
    retry_timer->async_wait(asio::bind_executor(*strand,
                                                [self = shared_from_this(), generation = generation_,
                                                 token = pending->token()](const error_code& timer_error)
                                                {
                                                    if (!timer_error && generation == self->generation_)
                                                        self->connect();
                                                }));
}

void Http_grabber::Core::drop_connection()
{
    if (connection_)
        connection_->close();
    connection_.reset();
}

void Http_grabber::Core::connect()
{
    drop_connection();
    bodies_ = 0;
    connection_ = std::make_shared<Http_lw_connection>(*pool->io_service(), *strand, pending);
    connection_->arm_connect_timeout(timing.connect_timeout);
    connection_->socket().async_connect(
        endpoint, on_strand(connection_, [connection = connection_](Core& self, const error_code& error)
                            { self.on_connect(connection, error); }));
}

void Http_grabber::Core::on_connect(const Connection& connection, const error_code& connect_error)
{
    const error_code error = connection->reported(connect_error);
    connection->disarm();
    if (error)
    {
        emit(error_text(error));
        drop_connection();
        ++retries_;
        if (retries_ >= maximum_retries)
        {
            emit(name + ": connection to " + parser.host() + " failed " + std::to_string(maximum_retries) +
                 " times. Giving up.");
            return;
        }
        const std::uint64_t delay = std::uint64_t{1} << retries_;
        emit(name + ": connection to " + parser.host() + " failed, retrying in " + std::to_string(delay) +
             " seconds...");
        retry_timer->expires_after(timing.retry_unit * delay);
        retry_timer->async_wait(asio::bind_executor(*strand,
                                                    [self = shared_from_this(), generation = generation_,
                                                     token = pending->token()](const error_code& timer_error)
                                                    {
                                                        if (!timer_error && generation == self->generation_)
                                                            self->connect();
                                                    }));
        return;
    }
    connection->socket().set_option(asio::socket_base::keep_alive(true));
    retries_ = 0;
    connection->watch_reads(timing.read_timeout);
    send_request(connection);
}

void Http_grabber::Core::send_request(const Connection& connection)
{
    asio::async_write(connection->socket(), asio::buffer(request_),
                      on_strand(connection,
                                [connection](Core& self, const error_code& error, std::size_t transferred)
                                { self.on_request_sent(connection, error, transferred); }));
}

void Http_grabber::Core::on_request_sent(const Connection& connection, const error_code& error, std::size_t)
{
    if (error)
    {
        emit(name + "on sending request: " + error_text(connection->reported(error)));
        reconnect(false);
        return;
    }
    connection->read_until("\r\n\r\n", header_limit, step(connection, &Core::on_response_headers));
}

void Http_grabber::Core::on_response_headers(const Connection& connection, const error_code& error,
                                             std::size_t header_length)
{
    if (error)
    {
        const bool overrun = error == asio::error::message_size;
        if (overrun)
            report_overrun(name + ": response headers exceed " + std::to_string(header_limit) + " bytes");
        else
            emit(name + " error receiving http headers: " + error_text(error));
        reconnect(overrun);
        return;
    }
    auto& buffer = connection->buffer();
    const std::size_t held = buffer.size();
    std::istream& in = connection->input();
    in.clear();
    std::string version;
    unsigned int code = 0;
    std::string status_message;
    in >> version >> code;
    std::getline(in, status_message);
    // The header lines after the status line, still in the buffer.
    const std::size_t status_length = held - buffer.size();
    const bool chunked = status_length < header_length &&
                         names_chunked_coding(std::string_view(
                             buffer.data(), std::min(header_length - status_length, buffer.size())));
    if (!in || version.compare(0, 5, "HTTP/") != 0)
    {
        emit(name + ": invalid status '" + status_message + "', httpVersion = " + version +
             " code = " + std::to_string(code));
        drop_connection();
        return;
    }
    if (code != 200)
    {
        emit(name + ": invalid status code " + std::to_string(code) + "\n");
        drop_connection();
        return;
    }
    if (!handler->parse_headers(*connection))
    {
        emit(name + ": could not parse HTTP headers");
        drop_connection();
        return;
    }
    if (chunked)
        connection->use_chunked_transfer();
    if (handler->has_part_headers())
        read_part_headers(connection);
    else
        handler->read_body(*connection, step(connection, &Core::on_body));
}

void Http_grabber::Core::read_part_headers(const Connection& connection)
{
    connection->read_until("\r\n\r\n", header_limit, step(connection, &Core::on_part_headers));
}

void Http_grabber::Core::on_part_headers(const Connection& connection, const error_code& error, std::size_t)
{
    if (error)
    {
        const bool overrun = error == asio::error::message_size;
        if (overrun)
            report_overrun(name + ": part headers exceed " + std::to_string(header_limit) + " bytes");
        reconnect(overrun);
        return;
    }
    // The boundary line and the part's headers (its length among them) are
    // passed over: the next boundary ends the body.
    std::istream& in = connection->input();
    in.clear();
    std::string line;
    while (std::getline(in, line) && line != "\r")
    {
    }
    handler->read_body(*connection, step(connection, &Core::on_body));
}

void Http_grabber::Core::on_body(const Connection& connection, const error_code& error,
                                 std::size_t transferred)
{
    if (!running_)
        return;
    if (error && handler->is_read_error_fatal(error))
    {
        const bool overrun = error == asio::error::message_size;
        if (overrun)
            report_overrun(name + ": image exceeds " + std::to_string(body_limit) + " bytes");
        else
            emit(name + ": error receiving image: " + error.message());
        reconnect(overrun);
        return;
    }
    auto& buffer = connection->buffer();
    const std::size_t size = std::min(handler->body_size(transferred), buffer.size());
    ++bodies_;
    pacer_.succeeded();
    body(buffer.data(), size);
    // A slot may have stopped the client.
    if (!running_ || connection != connection_)
        return;
    buffer.consume(size);
    if (handler->reads_next_part())
        read_part_headers(connection);
    else
        connect();
}

// ---------------------------------------------------------------------------

Http_grabber::Http_grabber() : core_(std::make_shared<Core>()) {}

Http_grabber::~Http_grabber()
{
    stop();
}

void Http_grabber::set_url(std::string url)
{
    core_->parser = util::Uri_parser(url);
    core_->url = std::move(url);
}

void Http_grabber::set_name(std::string name)
{
    core_->name = std::move(name);
}

void Http_grabber::set_method_handler(std::shared_ptr<Http_method_handler> handler)
{
    core_->handler = std::move(handler);
}

void Http_grabber::set_io_service_context(std::shared_ptr<ext::bst::asio::Io_service_context> pool)
{
    if (!pool)
        throw Invalid_pointer();
    core_->strand.emplace(pool->io_service()->get_executor());
    core_->retry_timer = std::make_unique<asio::steady_timer>(*pool->io_service());
    core_->pool = std::move(pool);
}

void Http_grabber::set_timing(const Timing& timing)
{
    core_->timing = timing;
    core_->pace(timing);
}

bool Http_grabber::resolve()
{
    return core_->resolve();
}

void Http_grabber::start()
{
    core_->start();
}

void Http_grabber::stop()
{
    core_->stop();
}

Http_grabber::Body_signal& Http_grabber::body_signal()
{
    return core_->body;
}

Http_grabber::Message_signal& Http_grabber::message_signal()
{
    return core_->message;
}

const std::string& Http_grabber::name() const
{
    return core_->name;
}

std::string url_without_user_info(const std::string& url)
{
    const auto slashes = url.find("//");
    const std::size_t start = slashes == std::string::npos ? 0 : slashes + 2;
    const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
    const auto at = url.find_last_of('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start || at >= end)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}

} // namespace keldo::ptc::http

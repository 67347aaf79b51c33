#include "keldo/http/client/streaming_connection.h"

#include "keldo/http/message_head.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <utility>

namespace keldo::http::client
{

namespace asio = boost::asio;
using boost::system::error_code;

namespace
{

// What one read asks of the socket: large enough that a stream of big
// pictures costs few system calls.
constexpr std::size_t read_size = 256 * 1024;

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

Streaming_connection::Streaming_connection(asio::io_service& io_service, Strand strand,
                                           std::shared_ptr<Pending_operations> pending, Receive_bounds bounds)
    : strand_(std::move(strand)), pending_(std::move(pending)), bounds_(bounds), socket_(io_service),
      timer_(io_service), input_(&buffer_)
{
}

template <typename Handler> auto Streaming_connection::on_strand(Handler handler)
{
    return asio::bind_executor(strand_, [self = shared_from_this(), token = pending_->token(),
                                         handler = std::move(handler)](auto&&... arguments) mutable
                               { handler(arguments...); });
}

void Streaming_connection::connect(const asio::ip::tcp::endpoint& endpoint, Completion completion)
{
    arm_connect_timeout(bounds_.connect_timeout);
    socket_.async_connect(endpoint, on_strand(
                                        [this, read_timeout = bounds_.read_timeout,
                                         completion = std::move(completion)](const error_code& connect_error)
                                        {
                                            error_code error = reported(connect_error);
                                            disarm();
                                            // Closed meanwhile by its owner, who has moved on.
                                            if (!error && !socket_.is_open())
                                                error = asio::error::operation_aborted;
                                            if (!error)
                                            {
                                                socket_.set_option(asio::socket_base::keep_alive(true));
                                                watch_reads(read_timeout);
                                            }
                                            completion(error);
                                        }));
}

void Streaming_connection::send(std::string request, Completion completion)
{
    request_ = std::move(request);
    asio::async_write(
        socket_, asio::buffer(request_),
        on_strand([this, completion = std::move(completion)](const error_code& error, std::size_t)
                  { completion(error ? reported(error) : error); }));
}

void Streaming_connection::read_head(Head_completion completion)
{
    read_until("\r\n\r\n", bounds_.header_limit,
               [this, completion = std::move(completion)](const error_code& error, std::size_t head_length)
               { completion(error, error ? Response_status{} : read_status(head_length), head_length); });
}

// Reads the status line off the buffer as a stream would ("HTTP/1.1 200 OK":
// a word, a number, the rest of the line) and looks for the chunked coding in
// the header lines after it, which stay in the buffer.
Response_status Streaming_connection::read_status(std::size_t head_length)
{
    Response_status status;
    const std::size_t held = buffer_.size();
    input_.clear();
    input_ >> status.version >> status.code;
    std::getline(input_, status.reason);
    const std::size_t status_length = held - buffer_.size();
    status.chunked = status_length < head_length &&
                     names_chunked_coding(std::string_view(
                         buffer_.data(), std::min(head_length - status_length, buffer_.size())));
    status.well_formed = input_ && status.version.compare(0, 5, "HTTP/") == 0;
    return status;
}

void Streaming_connection::read_until(std::string_view delimiter, std::size_t limit,
                                      Read_completion completion)
{
    delimiter_.assign(delimiter.data(), delimiter.size());
    limit_ = limit;
    searched_ = 0;
    coding_at_read_ = decoder_.coding_bytes();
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
bool Streaming_connection::found(error_code& error, std::size_t& transferred)
{
    // The coding received during this read takes its share of the limit, so
    // that sizes, extensions and trailers cost no more than payload would.
    const std::size_t limit = limit_ - std::min(coding_in_read(), limit_);
    const std::size_t held = std::min(buffer_.size(), limit);
    const char* const at =
        searched_ < held ? find_needle(buffer_.data() + searched_, held - searched_, delimiter_) : nullptr;
    if (at != nullptr)
    {
        transferred = static_cast<std::size_t>(at - buffer_.data()) + delimiter_.size();
        return true;
    }
    if (buffer_.size() >= limit)
    {
        error = make_error_code(asio::error::message_size);
        return true;
    }
    // The delimiter may begin in the last bytes searched.
    searched_ = held >= delimiter_.size() ? held - delimiter_.size() + 1 : 0;
    return false;
}

void Streaming_connection::read_more()
{
    // found() has left room below the limit, the coding of this read counted.
    const std::size_t room = std::min(read_size, limit_ - coding_in_read() - buffer_.size());
    if (chunked_)
    {
        // Decoded bytes are never more than coded ones: room bounds both.
        if (decoded_ != Chunked_decoder::Result::more)
        {
            asio::post(strand_, [self = shared_from_this(), token = pending_->token()]
                       { self->complete(self->decoder_error(), 0); });
            return;
        }
        coded_.resize(room);
        socket_.async_read_some(asio::buffer(coded_),
                                on_strand([this](const error_code& error, std::size_t transferred)
                                          { on_chunked_read(error, transferred); }));
        return;
    }
    socket_.async_read_some(
        asio::buffer(buffer_.prepare(room), room),
        on_strand([this](const error_code& error, std::size_t transferred) { on_read(error, transferred); }));
}

void Streaming_connection::complete(const error_code& error, std::size_t transferred)
{
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion)
        completion(error, transferred);
}

void Streaming_connection::on_read(const error_code& read_error, std::size_t transferred)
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

void Streaming_connection::on_chunked_read(const error_code& read_error, std::size_t transferred)
{
    if (read_error)
    {
        complete(reported(read_error), 0);
        return;
    }
    last_activity_ = std::chrono::steady_clock::now();
    const auto result = decode(coded_.data(), transferred);
    if (result == Chunked_decoder::Result::malformed || result == Chunked_decoder::Result::overrun)
    {
        complete(decoder_error(), 0);
        return;
    }
    error_code error;
    std::size_t through = 0;
    if (found(error, through))
        complete(error, through);
    else
        read_more();
}

Chunked_decoder::Result Streaming_connection::decode(const char* data, std::size_t size)
{
    decoded_ = decoder_.feed(data, size,
                             [this](const char* payload, std::size_t length)
                             { buffer_.append(std::string_view(payload, length)); });
    return decoded_;
}

error_code Streaming_connection::decoder_error() const
{
    switch (decoded_)
    {
    case Chunked_decoder::Result::ended:
        return make_error_code(asio::error::eof);
    case Chunked_decoder::Result::overrun:
        return make_error_code(asio::error::message_size);
    default:
        return make_error_code(boost::system::errc::protocol_error);
    }
}

std::size_t Streaming_connection::coding_in_read() const
{
    return static_cast<std::size_t>(decoder_.coding_bytes() - coding_at_read_);
}

void Streaming_connection::use_chunked_transfer(std::size_t trailer_limit)
{
    chunked_ = true;
    decoder_ = Chunked_decoder(trailer_limit);
    coding_at_read_ = 0;
    const std::vector<char> held(buffer_.data(), buffer_.data() + buffer_.size());
    buffer_.consume(buffer_.size());
    decode(held.data(), held.size());
}

void Streaming_connection::arm_connect_timeout(std::chrono::milliseconds timeout)
{
    timer_.expires_after(timeout);
    wait_for_timer(&Streaming_connection::on_connect_timeout);
}

void Streaming_connection::watch_reads(std::chrono::milliseconds timeout)
{
    read_timeout_ = timeout;
    last_activity_ = std::chrono::steady_clock::now();
    timer_.expires_at(last_activity_ + read_timeout_);
    wait_for_timer(&Streaming_connection::on_watchdog);
}

void Streaming_connection::wait_for_timer(void (Streaming_connection::*expired)())
{
    // A wait that expired just before it was cancelled still completes
    // without error: the phase tells it apart.
    timer_.async_wait(on_strand(
        [this, phase = ++timer_phase_, expired](const error_code& error)
        {
            if (!error && phase == timer_phase_)
                (this->*expired)();
        }));
}

void Streaming_connection::on_connect_timeout()
{
    timed_out_ = true;
    error_code ignored;
    socket_.close(ignored);
}

// Reads that complete push the deadline on: the timer is set anew only when
// it fires, not for every read.
void Streaming_connection::on_watchdog()
{
    const auto deadline = last_activity_ + read_timeout_;
    if (std::chrono::steady_clock::now() < deadline)
    {
        timer_.expires_at(deadline);
        wait_for_timer(&Streaming_connection::on_watchdog);
        return;
    }
    on_connect_timeout();
}

void Streaming_connection::disarm()
{
    ++timer_phase_;
    timer_.cancel();
}

error_code Streaming_connection::reported(const error_code& error) const
{
    return timed_out_ ? make_error_code(asio::error::timed_out) : error;
}

void Streaming_connection::close()
{
    disarm();
    error_code ignored;
    socket_.close(ignored);
}

} // namespace keldo::http::client

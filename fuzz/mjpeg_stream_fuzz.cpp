// Any bytes that a camera answers the MJPEG client with: the client reads
// them over a real loopback connection and ends in a message or a new
// connection, never in a crash or a hang; no published part is longer than
// what was sent, nor than the body bound. The target's bound is small (4 KiB)
// so that parts which really go beyond it, plain and chunk coded, fit in an
// input: the grabber's own default bound is far above it. The same bytes go
// through the chunk decoder in pieces and at once, with the same payload, and
// through the boundary pattern line by line.
#include "http_grabber.h"
#include "mjpeg_method_handler.h"

#include "loopback_listener.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{

using keldo::ptc::http::Chunked_decoder;
using keldo::ptc::http::Http_grabber;

constexpr std::size_t body_bound = 4096;

std::string decoded(const std::string& bytes, std::size_t piece, Chunked_decoder::Result& result)
{
    Chunked_decoder decoder;
    std::string payload;
    result = Chunked_decoder::Result::more;
    for (std::size_t i = 0; i < bytes.size() && result == Chunked_decoder::Result::more; i += piece)
        result = decoder.feed(bytes.data() + i, std::min(piece, bytes.size() - i),
                              [&](const char* run, std::size_t n) { payload.append(run, n); });
    return payload;
}

// Ends the run with what the harness saw, so that a failure's log tells
// which check it was.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "harness: %s\n", what);
    std::abort();
}

// A loopback listener (loopback_listener.h) that accepts, reads a request,
// answers with the bytes and closes; the client on its own pool.
class Harness
{
  public:
    void run(const std::string& answer)
    {
        listener_.next_run();
        const std::string url = "http://" + listener_.host() + ":" + listener_.port() + "/video";
        std::atomic<int> messages{0};
        std::atomic<bool> oversize{false};
        auto grabber = std::make_unique<Http_grabber>();
        grabber->set_url(url);
        grabber->set_name("fuzz");
        grabber->set_method_handler(std::make_shared<keldo::ptc::http::mjpeg::Mjpeg_method_handler>());
        grabber->set_io_service_context(pool_);
        Http_grabber::Timing timing;
        timing.bounds.read_timeout = std::chrono::seconds(2);
        timing.bounds.body_limit = body_bound;
        timing.retry_unit = std::chrono::microseconds(100);
        timing.failure_pause = timing.longest_failure_pause = std::chrono::microseconds(100);
        grabber->set_timing(timing);
        grabber->message_signal().connect([&](const std::string&) { ++messages; });
        grabber->body_signal().connect(
            [&, limit = answer.size()](const char*, std::size_t n)
            {
                // Decoded chunks are never longer than the coded bytes, and
                // a part beyond the bound is an overrun, never published.
                if (n > limit || n > body_bound)
                    oversize = true;
            });
        if (!grabber->resolve())
            fail("the grabber did not resolve the listener's address");
        grabber->start();

        const int connection = listener_.accept_within(4000);
        if (connection < 0)
            fail("no connection from the grabber within 4 s");
        keldo::fuzz::Loopback_listener::read_request_head(connection);
        keldo::fuzz::Loopback_listener::send_answer(connection, answer);
        // Every way through ends in a message or a new connection (an
        // overrun reconnects).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int next = -1;
        while (messages == 0 && (next = listener_.accept_within(1)) < 0)
            if (std::chrono::steady_clock::now() > deadline)
                fail("neither a message nor a new connection within 5 s of the answer");
        grabber->stop();
        grabber.reset();
        keldo::fuzz::Loopback_listener::reset(connection);
        if (next >= 0)
            keldo::fuzz::Loopback_listener::reset(next);
        while ((next = listener_.accept_within(0)) >= 0)
            keldo::fuzz::Loopback_listener::reset(next);
        if (oversize)
            fail("a body longer than the answer or the part bound was published");
    }

  private:
    keldo::fuzz::Loopback_listener listener_{1};
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::make_fixed(1);
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    Chunked_decoder::Result whole_result, pieces_result;
    const std::string whole = decoded(bytes, bytes.size() + 1, whole_result);
    const std::string pieces = decoded(bytes, 1 + size % 7, pieces_result);
    if (whole != pieces || whole_result != pieces_result || whole.size() > size)
        std::abort();

    for (std::size_t start = 0; start < bytes.size();)
    {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string boundary =
            keldo::ptc::http::mjpeg::boundary_of_header_line(bytes.substr(start, end - start));
        if (!boundary.empty() && boundary.compare(0, 2, "--") != 0)
            std::abort();
        start = end + 1;
    }

    static Harness harness;
    harness.run(bytes);
    return 0;
}

// Any bytes that a camera answers the MJPEG client with: the client reads
// them over a real loopback connection and ends in a message or a new
// connection, never in a crash or a hang; no published part is longer than
// what was sent. The same bytes go through the chunk decoder in pieces and at
// once, with the same payload, and through the boundary pattern line by line.
#include "http_grabber.h"
#include "mjpeg_method_handler.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace
{

using keldo::ptc::http::Chunked_decoder;
using keldo::ptc::http::Http_grabber;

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

// A loopback listener that accepts, reads a request, answers with the bytes
// and closes; the client on its own pool. Hundreds of runs a second, each
// with one connection or more, must not use up the loopback's ports: every
// accepted connection ends in a reset once its run is over (which also ends
// the client's side, should it have closed first, without a TIME-WAIT), and
// every few thousand runs a new listener on the next loopback address takes
// over, so that no address and port pair comes again while an earlier
// connection of the same pair may still wait.
class Harness
{
  public:
    Harness() { listen_anew(); }

    void run(const std::string& answer)
    {
        if (++runs_ % runs_per_listener == 0)
            listen_anew();
        std::atomic<int> messages{0};
        std::atomic<bool> oversize{false};
        auto grabber = std::make_unique<Http_grabber>();
        grabber->set_url(url_);
        grabber->set_name("fuzz");
        grabber->set_method_handler(std::make_shared<keldo::ptc::http::mjpeg::Mjpeg_method_handler>());
        grabber->set_io_service_context(pool_);
        Http_grabber::Timing timing;
        timing.read_timeout = std::chrono::seconds(2);
        timing.retry_unit = std::chrono::microseconds(100);
        timing.failure_pause = timing.longest_failure_pause = std::chrono::microseconds(100);
        grabber->set_timing(timing);
        grabber->message_signal().connect([&](const std::string&) { ++messages; });
        grabber->body_signal().connect(
            [&, limit = answer.size()](const char*, std::size_t n)
            {
                // Decoded chunks are never longer than the coded bytes.
                if (n > limit)
                    oversize = true;
            });
        if (!grabber->resolve())
            std::abort();
        grabber->start();

        const int connection = accept_within(2000);
        if (connection < 0)
            std::abort();
        read_request(connection);
        std::size_t sent = 0;
        while (sent < answer.size())
        {
            const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        // Every way through ends in a message or a new connection.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int next = -1;
        while (messages == 0 && (next = accept_within(1)) < 0)
            if (std::chrono::steady_clock::now() > deadline)
                std::abort();
        grabber->stop();
        grabber.reset();
        reset(connection);
        if (next >= 0)
            reset(next);
        while ((next = accept_within(0)) >= 0)
            reset(next);
        if (oversize)
            std::abort();
    }

  private:
    static constexpr unsigned runs_per_listener = 4096;

    // A listener on the next address of 127.1.0.0/16, on a port of its own.
    void listen_anew()
    {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F010001u + (listeners_++ % 0xFFFDu));
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
        url_ = "http://" + std::string(host) + ":" + std::to_string(ntohs(address.sin_port)) + "/video";
    }

    // Closes with a reset: neither side keeps the connection in TIME-WAIT.
    static void reset(int connection)
    {
        const linger abort_on_close{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
        ::close(connection);
    }

    int accept_within(int milliseconds)
    {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, milliseconds) != 1)
            return -1;
        return ::accept(listener_, nullptr, nullptr);
    }

    static void read_request(int connection)
    {
        std::string request;
        char piece[1024];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            const ssize_t n = ::recv(connection, piece, sizeof(piece), 0);
            if (n <= 0)
                return;
            request.append(piece, static_cast<std::size_t>(n));
        }
    }

    int listener_ = -1;
    unsigned listeners_ = 0;
    unsigned runs_ = 0;
    std::string url_;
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

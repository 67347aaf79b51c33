// Arbitrary bytes as what a Docker Engine (or any server the HTTP connection
// client asks) answers: the client sends its request over a real loopback
// connection and reads the answer's head and body with its bounds, as the
// Docker component's requests do. An answer either gives a status and a body
// within the body bound, or fails the request (-1); a head that announces a
// body beyond the bound always fails it. The target's bound is small (4 KiB)
// so that answers which really send more than it, in every framing, fit in
// an input: the HTTP library's own default bound is far above it.
#include "docker_requests.h"

#include "keldo/http/client/http_connection.h"

#include "loopback_listener.h"

#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace
{

using keldo::http::client::Http_connection;

// A loopback server (loopback_listener.h) on a thread of its own that
// answers each connection with the current answer.
class Server
{
  public:
    Server()
    {
        std::thread([this] { serve(); }).detach();
    }

    // The address that answers the next run with the bytes.
    std::pair<std::string, std::string> prepare(const std::string& answer)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        listener_.next_run();
        answer_ = answer;
        return {listener_.host(), listener_.port()};
    }

  private:
    void serve()
    {
        for (;;)
        {
            // The listener is only changed under the lock, between runs.
            int connection;
            std::string answer;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                connection = listener_.accept_within(0);
                answer = answer_;
            }
            if (connection < 0)
            {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                continue;
            }
            answer_one(connection, answer);
        }
    }

    static void answer_one(int connection, const std::string& answer)
    {
        keldo::fuzz::Loopback_listener::read_request_head(connection);
        keldo::fuzz::Loopback_listener::send_answer(connection, answer);
        char piece[2048];
        // Until the client is done (it closes), then a reset.
        for (;;)
        {
            if (!keldo::fuzz::Loopback_listener::readable_within(connection, 1000) ||
                keldo::fuzz::Loopback_listener::receive(connection, piece, sizeof(piece)) <= 0)
                break;
        }
        keldo::fuzz::Loopback_listener::reset(connection);
    }

    std::mutex mutex_;
    keldo::fuzz::Loopback_listener listener_{2};
    std::string answer_;
};

constexpr std::size_t body_bound = 4096;

// Whether the head of the answer names a Content-Length beyond the bound.
bool announces_more_than_the_bound(const std::string& answer)
{
    const std::size_t head_end = answer.find("\r\n\r\n");
    std::string head = answer.substr(0, head_end);
    for (auto& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = head.find("\r\ncontent-length:");
    if (head_end == std::string::npos || at == std::string::npos || head.rfind("http/1.", 0) != 0)
        return false;
    // Answers that have no body by their status ignore the length they state.
    const std::size_t code = head.find(' ');
    if (code == std::string::npos || code + 4 > head.size())
        return false;
    const std::string status = head.substr(code + 1, 3);
    if (status[0] == '1' || status == "204" || status == "304")
        return false;
    std::size_t digit = at + 17;
    while (digit < head.size() && (head[digit] == ' ' || head[digit] == '\t'))
        ++digit;
    std::string value;
    while (digit < head.size() && std::isdigit(static_cast<unsigned char>(head[digit])) && value.size() < 19)
        value += head[digit++];
    return !value.empty() && std::stoull(value) > body_bound &&
           (digit == head.size() || head[digit] == '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Server* const server = []
    {
        // The requests print their failures; the fuzzer has no use for them.
        std::cout.setstate(std::ios::failbit);
        return new Server;
    }();
    const std::string answer(reinterpret_cast<const char*>(data), size);
    const auto [host, port] = server->prepare(answer);
    keldo::http::client::Connection_settings settings;
    settings.bounds.connect_timeout = settings.bounds.write_timeout = settings.bounds.read_timeout =
        std::chrono::seconds(2);
    settings.bounds.body_limit = body_bound;
    Http_connection connection(host, port, false, settings);
    auto response = keldo::xtn::docker::make_docker_response();
    const int status = keldo::xtn::docker::docker_get(response, connection, "/v1.40/containers/json?all=1");
    if (status >= 0 && response.body().size() > body_bound)
        std::abort();
    if (status >= 0 && announces_more_than_the_bound(answer))
        std::abort();
    if (status >= 0)
        (void)keldo::xtn::docker::error_message_of(response);
    return 0;
}

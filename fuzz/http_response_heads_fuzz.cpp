// Arbitrary bytes as what a Docker Engine (or any server the HTTP connection
// client asks) answers: the client sends its request over a real loopback
// connection and reads the answer's head and body with its bounds, as the
// Docker component's requests do. An answer either gives a status and a body
// within the body bound, or fails the request (-1); a head that announces a
// body beyond the bound always fails it.
#include "docker_requests.h"

#include "keldo/http/client/http_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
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

// A loopback server on a thread of its own that answers each connection with
// the current answer. Connections end in a reset (no TIME-WAIT on either
// side), and a new listener on the next loopback address takes over every few
// thousand runs, as in the MJPEG stream target.
class Server
{
  public:
    Server()
    {
        listen_anew();
        std::thread([this] { serve(); }).detach();
    }

    // The port of the listener that answers the next run with the bytes.
    std::pair<std::string, std::string> prepare(const std::string& answer)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (++runs_ % runs_per_listener == 0)
            listen_anew();
        answer_ = answer;
        return {host_, port_};
    }

  private:
    static constexpr unsigned runs_per_listener = 4096;

    void listen_anew()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(0x7F020001u + (listeners_++ % 0xFFFDu));
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
        host_ = host;
        port_ = std::to_string(ntohs(address.sin_port));
        if (listener_ >= 0)
            retired_ = listener_;
        listener_ = listener;
    }

    void serve()
    {
        for (;;)
        {
            int listener;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (retired_ >= 0)
                {
                    ::close(retired_);
                    retired_ = -1;
                }
                listener = listener_;
            }
            pollfd entry{listener, POLLIN, 0};
            if (::poll(&entry, 1, 50) != 1)
                continue;
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            std::string answer;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                answer = answer_;
            }
            answer_one(connection, answer);
        }
    }

    static void answer_one(int connection, const std::string& answer)
    {
        std::string request;
        char piece[2048];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            pollfd entry{connection, POLLIN, 0};
            if (::poll(&entry, 1, 1000) != 1)
                break;
            const ssize_t n = ::recv(connection, piece, sizeof(piece), 0);
            if (n <= 0)
                break;
            request.append(piece, static_cast<std::size_t>(n));
        }
        std::size_t sent = 0;
        while (sent < answer.size())
        {
            const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
        // Until the client is done (it closes), then a reset.
        for (;;)
        {
            pollfd entry{connection, POLLIN, 0};
            if (::poll(&entry, 1, 1000) != 1 || ::recv(connection, piece, sizeof(piece), 0) <= 0)
                break;
        }
        const linger abort_on_close{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
        ::close(connection);
    }

    std::mutex mutex_;
    int listener_ = -1;
    int retired_ = -1;
    unsigned listeners_ = 0;
    unsigned runs_ = 0;
    std::string host_;
    std::string port_;
    std::string answer_;
};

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
    std::size_t digit = at + 17;
    while (digit < head.size() && (head[digit] == ' ' || head[digit] == '\t'))
        ++digit;
    std::string value;
    while (digit < head.size() && std::isdigit(static_cast<unsigned char>(head[digit])) && value.size() < 19)
        value += head[digit++];
    return !value.empty() && std::stoull(value) > Http_connection::body_limit &&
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
    settings.connect_timeout = settings.write_timeout = settings.read_timeout = std::chrono::seconds(2);
    Http_connection connection(host, port, false, settings);
    auto response = keldo::xtn::docker::make_docker_response();
    const int status = keldo::xtn::docker::docker_get(response, connection, "/v1.40/containers/json?all=1");
    if (status >= 0 && response.body().size() > Http_connection::body_limit)
        std::abort();
    if (status >= 0 && announces_more_than_the_bound(answer))
        std::abort();
    if (status >= 0)
        (void)keldo::xtn::docker::error_message_of(response);
    return 0;
}

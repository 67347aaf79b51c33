// The listening side of fuzz targets that answer a client of ours over a real
// loopback connection. Hundreds of runs a second, each with one connection or
// more, must not use up the loopback's ports: every accepted connection ends
// in a reset (which also ends the client's side, should it have closed first,
// without a TIME-WAIT), and every few thousand runs a new listener on the next
// address of the target's own loopback block takes over, so that no address
// and port pair comes again while an earlier connection of the same pair may
// still wait.
//
// libFuzzer's time-out check is a SIGALRM every few seconds, which ends any
// poll, accept, recv or send of the harness early (EINTR): each wait here
// goes on for the rest of its time, each call is made again.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace keldo::fuzz
{

class Loopback_listener
{
  public:
    static constexpr unsigned runs_per_listener = 4096;

    // Listens on the first address of 127.<block>.0.0/16.
    explicit Loopback_listener(std::uint8_t block) : block_(block) { listen_anew(); }
    ~Loopback_listener() { ::close(listener_); }
    Loopback_listener(const Loopback_listener&) = delete;
    Loopback_listener& operator=(const Loopback_listener&) = delete;

    // Counts a run; true when it moved to a new listener (the old one closed).
    bool next_run()
    {
        if (++runs_ % runs_per_listener != 0)
            return false;
        listen_anew();
        return true;
    }

    // Whether the descriptor has bytes (or a connection, or its end) within
    // the time, whatever signals come meanwhile.
    static bool readable_within(int descriptor, int milliseconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;)
        {
            pollfd entry{descriptor, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&entry, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
            if (ready >= 0 || errno != EINTR)
                return ready == 1;
        }
    }

    // A connection, or -1 when none comes within the time.
    int accept_within(int milliseconds) const
    {
        if (!readable_within(listener_, milliseconds))
            return -1;
        for (;;)
        {
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection >= 0 || errno != EINTR)
                return connection;
        }
    }

    // What one recv gives: bytes, 0 at the end, -1 on an error.
    static ssize_t receive(int connection, char* piece, std::size_t size)
    {
        for (;;)
        {
            const ssize_t n = ::recv(connection, piece, size, 0);
            if (n >= 0 || errno != EINTR)
                return n;
        }
    }

    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    int descriptor() const { return listener_; }

    // Reads until the end of a request's head (or the peer's close, or a
    // second without bytes); what was read is dropped.
    static void read_request_head(int connection)
    {
        std::string request;
        char piece[2048];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            if (!readable_within(connection, 1000))
                return;
            const ssize_t n = receive(connection, piece, sizeof(piece));
            if (n <= 0)
                return;
            request.append(piece, static_cast<std::size_t>(n));
        }
    }

    // Sends the answer (as much as the peer takes) and ends the sending side.
    static void send_answer(int connection, const std::string& answer)
    {
        std::size_t sent = 0;
        while (sent < answer.size())
        {
            const ssize_t n = ::send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(connection, SHUT_WR);
    }

    // Closes with a reset: neither side keeps the connection in TIME-WAIT.
    static void reset(int connection)
    {
        const linger abort_on_close{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
        ::close(connection);
    }

  private:
    void listen_anew()
    {
        if (listener_ >= 0)
            ::close(listener_);
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl((0x7Fu << 24 | std::uint32_t{block_} << 16) + 1 + listeners_++ % 0xFFFDu);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
        host_ = host;
        port_ = std::to_string(ntohs(address.sin_port));
    }

    std::uint8_t block_;
    int listener_ = -1;
    unsigned listeners_ = 0;
    unsigned runs_ = 0;
    std::string host_;
    std::string port_;
};

} // namespace keldo::fuzz

// The listening side of fuzz targets that answer a client of ours over a real
// loopback connection. Hundreds of runs a second, each with one connection or
// more, must not use up the loopback's ports: every accepted connection ends
// in a reset (which also ends the client's side, should it have closed first,
// without a TIME-WAIT), and every few thousand runs a new listener on the next
// address of the target's own loopback block takes over, so that no address
// and port pair comes again while an earlier connection of the same pair may
// still wait.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

    // A connection, or -1 when none comes within the time.
    int accept_within(int milliseconds) const
    {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, milliseconds) != 1)
            return -1;
        return ::accept(listener_, nullptr, nullptr);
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
            pollfd entry{connection, POLLIN, 0};
            if (::poll(&entry, 1, 1000) != 1)
                return;
            const ssize_t n = ::recv(connection, piece, sizeof(piece), 0);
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

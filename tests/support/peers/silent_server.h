// A loopback socket that listens and never accepts or answers, for tests of
// clients that must give up on a silent or unreachable server.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{

// With a full accept queue the kernel does not even complete new TCP
// connections.
class Silent_server
{
  public:
    // Port 0: one that the kernel picks.
    explicit Silent_server(int backlog = 4, int port = 0)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        socklen_t length = sizeof(address);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no silent server");
        port_ = ntohs(address.sin_port);
    }
    ~Silent_server()
    {
        for (const int queued : queued_)
            ::close(queued);
        ::close(fd_);
    }
    Silent_server(const Silent_server&) = delete;
    Silent_server& operator=(const Silent_server&) = delete;

    std::string port() const { return std::to_string(port_); }

    // Whether a connection waits in the accept queue.
    bool connection_waiting() const
    {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }

    // Takes a place in the accept queue (Linux queues one more than the backlog).
    void occupy_queue()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("queue not occupied");
        queued_.push_back(fd);
    }

    // Accepts the waiting connection and, once its request has come (or
    // five seconds have passed), closes it with a reset.
    void reset_after_request()
    {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            throw std::runtime_error("no connection to reset");
        pollfd entry{connection, POLLIN, 0};
        ::poll(&entry, 1, 5000);
        const linger abort_on_close{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
        ::close(connection);
    }

  private:
    std::vector<int> queued_;
    int fd_ = -1;
    int port_ = 0;
};

} // namespace keldo::test

// A service process at its limit of open files: the descriptors it holds, the
// limit lowered on that process alone (prlimit on the child), clients that
// connect to one of its loopback ports and then do as a test tells them, and
// the Warnings it gives of accepts that failed and of clients it closed.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{

inline std::size_t open_descriptors(pid_t pid)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++count;
    return count;
}

// Soft and hard limit of open files of that process alone.
inline bool limit_descriptors(pid_t pid, std::size_t limit)
{
    const rlimit value{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    return ::prlimit(pid, RLIMIT_NOFILE, &value, nullptr) == 0;
}

// The lines of the output that are Warnings holding the text.
inline int warning_lines(const std::string& output, const std::string& text)
{
    std::istringstream lines(output);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find("[Warning]") != std::string::npos && line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

// The Warnings of failed accepts.
inline int accept_warnings(const std::string& output)
{
    return warning_lines(output, "a client could not be accepted");
}

// The Warnings of clients closed before they were served.
inline int refusal_warnings(const std::string& output)
{
    return warning_lines(output, "a client was closed before it was served");
}

// Clients of a loopback port, connected one after the other, each sending
// the text (nothing for an empty one) and never reading; with a receive
// buffer when it is not 0. A connect that a full listen queue holds for
// 2 s is given up, and that client left out.
class Loopback_clients
{
  public:
    Loopback_clients(int port, std::size_t count, const std::string& text = "", int receive_buffer = 0)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::size_t i = 0; i < count; ++i)
        {
            const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (descriptor < 0)
                break;
            if (receive_buffer > 0)
                ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
            pollfd connected{descriptor, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof(error);
            if ((::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 &&
                 (errno != EINPROGRESS || ::poll(&connected, 1, 2000) != 1)) ||
                ::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            {
                ::close(descriptor);
                continue;
            }
            auto socket =
                std::make_unique<boost::asio::ip::tcp::socket>(io_, boost::asio::ip::tcp::v4(), descriptor);
            socket->non_blocking(false);
            if (!text.empty())
                boost::asio::write(*socket, boost::asio::buffer(text));
            sockets_.push_back(std::move(socket));
        }
    }

    boost::asio::ip::tcp::socket& front() { return *sockets_.front(); }
    std::size_t size() const { return sockets_.size(); }

  private:
    boost::asio::io_context io_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

} // namespace keldo::test

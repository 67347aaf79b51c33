// A service process at its limit of open files: the descriptors it holds, the
// limit lowered on that process alone (prlimit on the child), clients that
// connect to one of its loopback ports and then do as a test tells them, and
// the Warnings it gives of accepts that failed and of clients it closed.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <sys/resource.h>
#include <sys/types.h>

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
// buffer when it is not 0.
class Loopback_clients
{
  public:
    Loopback_clients(int port, std::size_t count, const std::string& text = "", int receive_buffer = 0)
    {
        const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                                      static_cast<unsigned short>(port));
        for (std::size_t i = 0; i < count; ++i)
        {
            auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io_);
            socket->open(boost::asio::ip::tcp::v4());
            if (receive_buffer > 0)
                socket->set_option(boost::asio::socket_base::receive_buffer_size(receive_buffer));
            socket->connect(endpoint);
            if (!text.empty())
                boost::asio::write(*socket, boost::asio::buffer(text));
            sockets_.push_back(std::move(socket));
        }
    }

    boost::asio::ip::tcp::socket& front() { return *sockets_.front(); }

  private:
    boost::asio::io_context io_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> sockets_;
};

} // namespace keldo::test

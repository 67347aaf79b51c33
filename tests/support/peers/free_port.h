// A loopback TCP port that nothing listens on at the moment of the call.
#pragma once

#include "support/child_descriptors.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

namespace keldo::test
{

namespace detail
{
// Binds a socket of the type (TCP by default) to the port on the address
// (127.0.0.1 by default; port 0: one the kernel picks) and closes it again:
// the port bound, or 0 when the port is taken. The socket is open only
// under child_start_mutex, so that no program started meanwhile keeps it
// (see child_descriptors.h); this is the one check that binds a port.
inline int bindable(int port, int type = SOCK_STREAM, std::uint32_t host = INADDR_LOOPBACK)
{
    const std::lock_guard<std::mutex> lock(child_start_mutex());
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(host);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof(address);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

// An abstract socket named after the port, bound (the kernel lets it go when
// the program ends, however it ends), or -1 when another holds the name.
inline int bind_port_name(int port)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "keldo-test-port-" + std::to_string(port);
    name.copy(address.sun_path + 1, sizeof(address.sun_path) - 2);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Claims the port and the one after it for this program among every test
// program of the machine, which ctest runs side by side: the port's name is
// held while the descriptor given back is open, and neither neighbour's name
// is held by another (a neighbour's claim covers this port or the next). -1
// when another program (or this one) holds either.
inline int claim_among_programs(int port)
{
    const int held = bind_port_name(port);
    if (held < 0)
        return -1;
    for (const int neighbour : {port - 1, port + 1})
    {
        const int fd = bind_port_name(neighbour);
        if (fd < 0)
        {
            ::close(held);
            return -1;
        }
        ::close(fd);
    }
    return held;
}

// The first port the kernel hands out for outgoing connections and for
// bind(0) on this machine (32768 when it cannot be read).
inline int first_ephemeral_port()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0;
    return range >> low && low > 0 ? low : 32768;
}

// A port drawn at random below the kernel's ephemeral range (see
// free_loopback_port), claimed for this program (claim_among_programs) and
// then found free by the check; the one draw of either kind of port. The
// claim comes first: a check binds the port for a moment, and only the
// program that holds the claim may, or another program's check could take
// the port just as the service it was handed to binds it. The claim is kept
// while the program lives.
template <typename Free> int drawn_port(const Free& free)
{
    static std::mutex mutex; // TCP and UDP draws share the generator
    const std::lock_guard<std::mutex> lock(mutex);
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    const int high = first_ephemeral_port() - 2;
    const bool below = high > 12000;
    std::uniform_int_distribution<int> draw(10000, below ? high : 10000);
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // A range too small to draw from: the kernel picks one.
        const int port = below ? draw(random) : bindable(0);
        if (port == 0)
            continue;
        const int claim = claim_among_programs(port);
        if (claim < 0)
            continue;
        if (bindable(port) != 0 && free(port))
            return port; // `claim` stays open until the program ends
        ::close(claim);
    }
    throw std::runtime_error("no free loopback port");
}
} // namespace detail

// A free port on 127.0.0.1, released again. The port after it is free as
// well: the service publishes its events there. The ports are drawn at random
// below the kernel's ephemeral range: a port from bind(0) is handed out again
// as the source port of any connection on the machine, and in a busy test
// run one of those could take it before the test's own peer binds it. A port
// (and the one after it) goes to one caller of the program only, whichever
// thread asks: a test that starts services side by side, or starts one again
// on its port, never finds another of its own there; nor another test
// program's, whose services may bind it while this one's are between two
// starts (claim_among_programs).
inline int free_loopback_port()
{
    static std::mutex mutex;
    static std::set<int> handed_out; // each port handed out and the one after it
    const std::lock_guard<std::mutex> lock(mutex);
    const int port = detail::drawn_port(
        [](int port)
        {
            if (handed_out.count(port) != 0 || handed_out.count(port + 1) != 0 || port >= 65535)
                return false;
            return detail::bindable(port + 1) != 0;
        });
    handed_out.insert(port);
    handed_out.insert(port + 1);
    return port;
}

// Whether something accepts connections on the loopback port now.
inline bool loopback_port_open(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return open;
}

} // namespace keldo::test

/*
 * Asks the kernel for a TCP socket's byte counts and sets how its close ends the connection; a
 * query that fails, or is answered without the needed field, gives none.
 */
#include "keldo/net/send_queue.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace keldo::net
{

std::optional<Send_queue> send_queue(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof(info);
    int waiting = 0;
    // The kernel sets length to what it filled in; a shorter answer would leave the count at its
    // initial 0, which must not pass for a real one.
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof(info.tcpi_bytes_acked) ||
        ::ioctl(descriptor, SIOCOUTQ, &waiting) != 0 || waiting < 0)
        return std::nullopt;
    return Send_queue{info.tcpi_bytes_acked, static_cast<std::size_t>(waiting)};
}

std::optional<std::uint64_t> received_bytes(int descriptor)
{
    tcp_info info{};
    socklen_t length = sizeof(info);
    if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        length < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received))
        return std::nullopt;
    return info.tcpi_bytes_received;
}

void reset_on_close(int descriptor)
{
    // Lingering switched on with a time of 0 seconds is what makes close send a reset.
    const linger at_once{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &at_once, sizeof(at_once));
}

} // namespace keldo::net

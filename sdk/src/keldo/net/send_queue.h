// What the peer of a TCP connection has taken of the bytes written to it, as
// the kernel counts: the bytes it has acknowledged so far, and those written
// and not yet acknowledged (still queued, or sent and unanswered). A server
// tells a client that reads, however slowly, from one that takes nothing;
// and what the peer has sent, so that one that sends more than a server
// keeps for it is told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace keldo::net
{

struct Send_queue
{
    std::uint64_t acknowledged = 0;
    std::size_t waiting = 0;
};

/// The state of the connected TCP socket, or none when it is not one.
std::optional<Send_queue> send_queue(int descriptor);

/// The bytes that the peer of the connected TCP socket has sent, as the
/// kernel took them in (read from the socket or not yet), or none when it is
/// not one.
std::optional<std::uint64_t> received_bytes(int descriptor);

/// Makes the socket's close reset the connection, dropping what its peer
/// has not taken, instead of leaving the kernel to send it to a peer that
/// does not read (and that would never see the connection end).
void reset_on_close(int descriptor);

} // namespace keldo::net

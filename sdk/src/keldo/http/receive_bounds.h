// The network bounds of an HTTP client, set in one place for both clients of
// http/client/: how many bytes a response head and a body may take, and how
// long each network step may last before the exchange is given up.
#pragma once

#include <chrono>
#include <cstddef>

namespace keldo::http
{

// The defaults are those of the streaming client (Streaming_connection);
// Http_connection starts from Http_connection::default_bounds. A head or body
// that meets neither its end nor its delimiter within its bound is an
// overrun: the exchange is given up.
struct Receive_bounds
{
    // The response head (and each part's header block), its status line and
    // closing blank line among it.
    std::size_t header_limit = 64 * 1024;
    // One body (one part of a multipart body).
    std::size_t body_limit = 64 * 1024 * 1024;
    // Connecting: the name resolution, the TCP connection and, with TLS,
    // the handshake again.
    std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
    // Writing the request. The streaming client's reads watchdog, armed once
    // it is connected, bounds its write as well.
    std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};
    // Reading: the whole response (Http_connection), or the longest silence
    // of the peer (Streaming_connection).
    std::chrono::milliseconds read_timeout{std::chrono::seconds(30)};
};

} // namespace keldo::http

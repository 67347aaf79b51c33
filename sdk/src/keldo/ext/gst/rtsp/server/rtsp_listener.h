// The door of the RTSP server: it listens for the library, which would hold
// every connection that never speaks for its own idle time, spin on a failed
// accept, and abort the process when it runs out of descriptors for a client
// it took. Clients are accepted by the HTTP server's acceptor (a pause after
// a failed accept, with one throttled Warning) and handed to the library only
// once they have sent the head of a whole request within the request
// time-out, and only while the library holds fewer than client_limit clients
// and the process's descriptor reserve holds; any other client is
// closed, the closed ones told in the pacer's throttled Warning.
#pragma once

#include "keldo/http/server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace keldo::ext::gst::rtsp::server
{

// A client that has sent a request head: its socket (the receiver's to
// close), its address, and the bytes read from it so far.
struct Rtsp_client_socket
{
    int descriptor = -1;
    std::string address;
    std::uint16_t port = 0;
    std::string received;
};

class Rtsp_listener
{
  public:
    // RTSP clients the library holds at most, those on their way included.
    static constexpr std::size_t client_limit = 256;

    // Called on an I/O thread for every client handed over.
    using Handover = std::function<void(Rtsp_client_socket)>;
    // The clients the library holds, with those handed over and not yet
    // taken; any thread may ask.
    using Client_count = std::function<std::size_t()>;

    // Listens on the host ("" for every IPv4 interface) and port on the
    // I/O context, which the caller runs; a failing step raises its system
    // error as the HTTP server's do ("bind: Address already in use").
    Rtsp_listener(boost::asio::io_context& io, const std::string& host, const std::string& port,
                  http::server::Server_limits limits, Handover handover, Client_count clients);
    // Closes the acceptor and every client not yet handed over.
    ~Rtsp_listener();
    Rtsp_listener(const Rtsp_listener&) = delete;
    Rtsp_listener& operator=(const Rtsp_listener&) = delete;

    boost::asio::ip::tcp::endpoint local_endpoint() const { return server_->local_endpoint(); }

  private:
    std::shared_ptr<http::server::Server> server_;
};

} // namespace keldo::ext::gst::rtsp::server

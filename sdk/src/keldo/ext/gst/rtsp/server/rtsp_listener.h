// The door of the RTSP server: it listens for the library, which would hold
// every connection that never speaks for its own idle time and spin on a
// failed accept. Clients are accepted by the HTTP server's acceptor (a pause
// after a failed accept, with one throttled Warning) and handed to the
// library only once they have sent the head of a whole request within the
// request time-out; a client that sends none is closed.
#pragma once

#include "keldo/http/server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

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
    // Called on an I/O thread for every client handed over.
    using Handover = std::function<void(Rtsp_client_socket)>;

    // Listens on the host ("" for every IPv4 interface) and port on the
    // I/O context, which the caller runs; a failing step raises its system
    // error as the HTTP server's do ("bind: Address already in use").
    Rtsp_listener(boost::asio::io_context& io, const std::string& host, const std::string& port,
                  http::server::Server_limits limits, Handover handover);
    // Closes the acceptor and every client not yet handed over.
    ~Rtsp_listener();
    Rtsp_listener(const Rtsp_listener&) = delete;
    Rtsp_listener& operator=(const Rtsp_listener&) = delete;

    boost::asio::ip::tcp::endpoint local_endpoint() const { return server_->local_endpoint(); }

  private:
    std::shared_ptr<http::server::Server> server_;
};

} // namespace keldo::ext::gst::rtsp::server

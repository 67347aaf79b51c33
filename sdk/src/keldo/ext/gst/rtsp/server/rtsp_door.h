// The way in for the clients of a gst-rtsp-server server, and what keeps
// them from holding it, for every RTSP server of the system: clients come
// through the listener (request time-out, descriptor reserve, client limit,
// the pacer's Warnings) and are handed to the server on its main context; a
// client whose connection takes nothing of what waits for it is closed after
// the write time-out, so that viewers that stop reading hold neither their
// descriptors nor the media, and so is one whose connection has had no room
// for 2 s (it reads slower than the stream comes). Below the descriptor
// reserve every request of a client the library holds, but TEARDOWN and
// OPTIONS (which cost nothing), is answered 503 before the library acts on
// it. The server's own accept
// (gst_rtsp_server_attach) is not used.
#pragma once

#include "keldo/ext/gst/rtsp/server/rtsp_listener.h"
#include "keldo/http/server/server_limits.h"

#include <boost/asio/io_context.hpp>

#include <glib.h>

#include <memory>
#include <string>

typedef struct _GstRTSPServer GstRTSPServer;

namespace keldo::ext::gst::rtsp::server
{

class Rtsp_door
{
  public:
    struct Target;

    // Listens on the host ("" for every IPv4 interface) and port (a free
    // one for "0") on the I/O context, which the caller runs, and hands the
    // clients to the server on the main context, of both of which it keeps
    // a reference. A failing step raises its system error, as the listener's.
    Rtsp_door(boost::asio::io_context& io, GstRTSPServer* server, GMainContext* context,
              const std::string& host, const std::string& port);
    // Closes the listener; clients on their way are closed.
    ~Rtsp_door();
    Rtsp_door(const Rtsp_door&) = delete;
    Rtsp_door& operator=(const Rtsp_door&) = delete;

    unsigned short port() const { return listener_->local_endpoint().port(); }

    // Closes, with a reset, the clients whose connections have taken none
    // of the bytes waiting for them for the write time-out, or have had no
    // room for 2 s: once a second.
    void close_stalled_clients();

  private:
    const http::server::Server_limits limits_{};
    std::shared_ptr<Target> target_;
    std::unique_ptr<Rtsp_listener> listener_;
};

} // namespace keldo::ext::gst::rtsp::server

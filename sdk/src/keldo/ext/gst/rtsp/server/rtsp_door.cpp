#include "keldo/ext/gst/rtsp/server/rtsp_door.h"

#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/net/descriptor_room.h"
#include "keldo/net/send_queue.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <poll.h>
#include <unistd.h>

namespace keldo::ext::gst::rtsp::server
{

namespace
{

// How far a client's connection has come with what it was sent, kept on the
// client for as long as it lives.
struct Send_progress
{
    std::uint64_t acknowledged = 0;
    std::chrono::steady_clock::time_point since;
    // Since when the connection has had no room for more, at every check.
    std::optional<std::chrono::steady_clock::time_point> full_since;
};

// How long a client's connection may have no room for what the library
// sends it: a viewer that reads slower than the stream comes falls behind,
// and the library queues for it what the connection cannot take, a queue
// that it cannot always keep (timestamps that a seek of the shared media
// sends back behind it abort the process on the library's own assertion).
// Such a viewer is closed as a stalled one is, before it gets far behind.
constexpr std::chrono::seconds behind_limit{2};

// The socket's send buffer has no room for more (it does not poll writable).
bool no_room(int descriptor)
{
    pollfd writable{descriptor, POLLOUT, 0};
    return ::poll(&writable, 1, 0) == 0;
}

constexpr const char* send_progress_key = "keldo-send-progress";

struct Stall_check
{
    std::chrono::steady_clock::time_point now;
    std::chrono::milliseconds timeout;
};

// The descriptor of the socket the client's answers and data go out on, or -1.
int client_descriptor(GstRTSPClient* client)
{
    GstRTSPConnection* connection = gst_rtsp_client_get_connection(client);
    GSocket* socket = connection ? gst_rtsp_connection_get_write_socket(connection) : nullptr;
    return socket ? g_socket_get_fd(socket) : -1;
}

// A client whose connection holds bytes for it and whose peer has taken
// (acknowledged) none of them for the write time-out has stopped reading: it
// is listed, to be closed; so is one whose connection has had no room at
// every check for the behind limit (it reads, but slower than the stream
// comes). A reader that keeps up takes what comes and is kept; a client with
// nothing to take (paused, between requests) is left to the library's own
// time-outs.
GstRTSPFilterResult stalled_client(GstRTSPServer*, GstRTSPClient* client, gpointer data)
{
    const auto& check = *static_cast<const Stall_check*>(data);
    const int descriptor = client_descriptor(client);
    if (descriptor < 0)
        return GST_RTSP_FILTER_KEEP;
    const auto queue = net::send_queue(descriptor);
    if (!queue)
        return GST_RTSP_FILTER_KEEP;
    auto* progress = static_cast<Send_progress*>(g_object_get_data(G_OBJECT(client), send_progress_key));
    if (!progress)
    {
        progress = new Send_progress;
        g_object_set_data_full(G_OBJECT(client), send_progress_key, progress,
                               [](gpointer p) { delete static_cast<Send_progress*>(p); });
    }
    else if (queue->waiting > 0 && queue->acknowledged == progress->acknowledged)
        return check.now - progress->since < check.timeout ? GST_RTSP_FILTER_KEEP : GST_RTSP_FILTER_REF;
    if (!no_room(descriptor))
        progress->full_since.reset();
    else if (!progress->full_since)
        progress->full_since = check.now;
    else if (check.now - *progress->full_since >= behind_limit)
        return GST_RTSP_FILTER_REF;
    progress->acknowledged = queue->acknowledged;
    progress->since = check.now;
    return GST_RTSP_FILTER_KEEP;
}

GstRTSPFilterResult count_client(GstRTSPServer*, GstRTSPClient*, gpointer count)
{
    ++*static_cast<std::size_t*>(count);
    return GST_RTSP_FILTER_KEEP;
}

// The requests of a client that the library has taken are the library's to
// read, and each may cost descriptors (a DESCRIBE or SETUP makes a media,
// with its bus, threads and wake-up pipes; GLib aborts the process when it
// finds none): every request that may is answered 503 while fewer than the
// reserve are free, before the library acts on it. TEARDOWN only gives back;
// OPTIONS makes nothing and is answered as always, for the library's refusal
// of it is not safe (the 1.22 library frees there an answer that lives on its
// own stack, and the process aborts). Every refusal path of this list was
// tried on the installed library.
using Refusals = std::shared_ptr<log::Counting_throttle>;

constexpr const char* gated_requests[] = {
    "pre-describe-request",      "pre-setup-request",         "pre-play-request",     "pre-pause-request",
    "pre-set-parameter-request", "pre-get-parameter-request", "pre-announce-request", "pre-record-request",
};

GstRTSPStatusCode refuse_below_reserve(GstRTSPClient*, GstRTSPContext*, gpointer data)
{
    if (!net::below_descriptor_reserve())
        return GST_RTSP_STS_OK;
    (*static_cast<Refusals*>(data))->count();
    return GST_RTSP_STS_SERVICE_UNAVAILABLE;
}

void gate_requests(GstRTSPServer*, GstRTSPClient* client, gpointer data)
{
    const Refusals& refusals = *static_cast<Refusals*>(data);
    for (const char* request : gated_requests)
        g_signal_connect_data(
            client, request, G_CALLBACK(&refuse_below_reserve), new Refusals(refusals),
            [](gpointer p, GClosure*) { delete static_cast<Refusals*>(p); }, GConnectFlags(0));
}

// The server and context that the listener's clients go to, held for as
// long as a connection of the listener may still hand one over.
} // namespace

struct Rtsp_door::Target
{
    Target(GstRTSPServer* s, GMainContext* c)
        : server(GST_RTSP_SERVER(g_object_ref(s))), context(g_main_context_ref(c)),
          refusals(std::make_shared<log::Counting_throttle>(
              std::chrono::seconds(10),
              [](const log::Counting_throttle::Report& report)
              {
                  if (report.closing)
                      return;
                  KELDO_LOG(Warning, format("RTSP server: a request was answered 503 Service Unavailable: %s "
                                            "(%s times, %s in all).",
                                            net::below_reserve_reason(), std::to_string(report.count),
                                            std::to_string(report.total)));
              }))
    {
        gating = g_signal_connect_data(
            server, "client-connected", G_CALLBACK(&gate_requests), new Refusals(refusals),
            [](gpointer p, GClosure*) { delete static_cast<Refusals*>(p); }, GConnectFlags(0));
    }
    ~Target()
    {
        g_signal_handler_disconnect(server, gating);
        g_object_unref(server);
        g_main_context_unref(context);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // The clients in the library's own list, and those on their way to it.
    std::size_t clients() const
    {
        std::size_t count = on_the_way.load();
        gst_rtsp_server_client_filter(server, &count_client, &count);
        return count;
    }

    GstRTSPServer* server;
    GMainContext* context;
    // Told of the requests answered 503 below the reserve.
    Refusals refusals;
    gulong gating = 0;
    // Handed over, not yet in the library's list.
    std::atomic<std::size_t> on_the_way{0};
};

namespace
{

// A client on its way from the listener into the library, on the server's
// main context.
struct Handed_client
{
    Handed_client(std::shared_ptr<Rtsp_door::Target> to, Rtsp_client_socket socket)
        : target(std::move(to)), client(std::move(socket))
    {
        ++target->on_the_way;
    }
    // Taken by the library (which lists it now) or closed.
    ~Handed_client()
    {
        if (client.descriptor >= 0)
            ::close(client.descriptor);
        --target->on_the_way;
    }
    Handed_client(const Handed_client&) = delete;
    Handed_client& operator=(const Handed_client&) = delete;

    std::shared_ptr<Rtsp_door::Target> target;
    Rtsp_client_socket client;
};

gboolean transfer_client(gpointer data)
{
    auto& handed = *static_cast<Handed_client*>(data);
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(handed.client.descriptor, &error);
    if (!socket)
    {
        KELDO_LOG(Warning,
                  format("RTSP server: a client could not be taken: %s", std::string(error->message)));
        g_clear_error(&error);
        return G_SOURCE_REMOVE;
    }
    // The socket owns the descriptor now; the library owns the socket.
    handed.client.descriptor = -1;
    gst_rtsp_server_transfer_connection(handed.target->server, socket, handed.client.address.c_str(),
                                        handed.client.port, handed.client.received.c_str());
    return G_SOURCE_REMOVE;
}

// Gives the client to the library on the server's main context (its socket
// is closed there when the context goes first).
void hand_over(const std::shared_ptr<Rtsp_door::Target>& target, Rtsp_client_socket client)
{
    auto* handed = new Handed_client(target, std::move(client));
    g_main_context_invoke_full(target->context, G_PRIORITY_DEFAULT, &transfer_client, handed,
                               [](gpointer data) { delete static_cast<Handed_client*>(data); });
}

} // namespace

Rtsp_door::Rtsp_door(boost::asio::io_context& io, GstRTSPServer* server, GMainContext* context,
                     const std::string& host, const std::string& port)
    : target_(std::make_shared<Target>(server, context))
{
    listener_ = std::make_unique<Rtsp_listener>(
        io, host, port, limits_,
        [target = target_](Rtsp_client_socket client) { hand_over(target, std::move(client)); },
        [target = target_] { return target->clients(); });
}

Rtsp_door::~Rtsp_door()
{
    listener_.reset();
}

void Rtsp_door::close_stalled_clients()
{
    Stall_check check{std::chrono::steady_clock::now(), limits_.write_timeout};
    // Closed outside the filter, which holds the server's lock; what they
    // did not take is dropped with the connection.
    GList* stalled = gst_rtsp_server_client_filter(target_->server, &stalled_client, &check);
    for (GList* client = stalled; client; client = client->next)
    {
        const int descriptor = client_descriptor(GST_RTSP_CLIENT(client->data));
        if (descriptor >= 0)
            net::reset_on_close(descriptor);
        gst_rtsp_client_close(GST_RTSP_CLIENT(client->data));
    }
    g_list_free_full(stalled, g_object_unref);
}

} // namespace keldo::ext::gst::rtsp::server

// The messages that GStreamer's RTSP library reads of a stream of bytes, as
// rtspsrc reads a camera: a client GstRTSPConnection to a loopback port whose
// one connection gets the bytes and is closed. For the tests and the fuzz
// target of what reaches the library through the RTSP Client's relay.
#pragma once

#include <gst/gst.h>
#include <gst/rtsp/gstrtspconnection.h>
#include <gst/rtsp/gstrtspurl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace keldo::test
{

struct Rtsp_library_message
{
    // "answer", "request" or "data".
    std::string kind;
    // An answer's code and reason, a request's method and URI, data's
    // channel: "200 OK", "SETUP rtsp://camera/track1", "0".
    std::string first_line;
    std::string body;

    bool operator==(const Rtsp_library_message& other) const
    {
        return kind == other.kind && first_line == other.first_line && body == other.body;
    }
};

// The value of the head's header `name` (its `index`th one) as the library
// read it, or none.
inline bool rtsp_library_header(GstRTSPMessage* message, const std::string& name, int index,
                                std::string& value)
{
    gchar* text = nullptr;
    if (gst_rtsp_message_get_header_by_name(message, name.c_str(), &text, index) != GST_RTSP_OK || !text)
        return false;
    value = text;
    return true;
}

// A loopback port that takes one connection, or -1; its port in `port`.
inline int loopback_listener(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Reads the messages of `bytes` until they end or the library meets what it
// cannot read; `each`, when given, sees every message the library read (its
// heads' fields, say) before it is freed.
template <typename Each>
std::vector<Rtsp_library_message> read_by_the_rtsp_library(const std::string& bytes, Each&& each)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    std::vector<Rtsp_library_message> read;
    int port = 0;
    const int listener = loopback_listener(port);
    if (listener < 0)
        return read;
    // The camera: writes the bytes to the library's connection, beside the
    // reading (more than a socket's buffer would block), then ends it.
    std::thread camera(
        [&bytes, listener]
        {
            const int end = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            for (std::size_t at = 0; end >= 0 && at < bytes.size();)
            {
                const ssize_t n = ::send(end, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                at += static_cast<std::size_t>(n);
            }
            if (end >= 0)
                ::close(end);
        });
    GstRTSPUrl* url = nullptr;
    GstRTSPConnection* connection = nullptr;
    const std::string location = "rtsp://127.0.0.1:" + std::to_string(port) + "/camera";
    if (gst_rtsp_url_parse(location.c_str(), &url) == GST_RTSP_OK &&
        gst_rtsp_connection_create(url, &connection) == GST_RTSP_OK &&
        gst_rtsp_connection_connect_usec(connection, 5000000) == GST_RTSP_OK)
    {
        for (;;)
        {
            GstRTSPMessage* message = nullptr;
            gst_rtsp_message_new(&message);
            if (gst_rtsp_connection_receive_usec(connection, message, 5000000) != GST_RTSP_OK)
            {
                gst_rtsp_message_free(message);
                break;
            }
            Rtsp_library_message m;
            guint8* body = nullptr;
            guint size = 0;
            gst_rtsp_message_get_body(message, &body, &size);
            switch (gst_rtsp_message_get_type(message))
            {
            case GST_RTSP_MESSAGE_RESPONSE:
            {
                GstRTSPStatusCode code{};
                const gchar* reason = nullptr;
                gst_rtsp_message_parse_response(message, &code, &reason, nullptr);
                m.kind = "answer";
                m.first_line = std::to_string(static_cast<int>(code)) + " " + (reason ? reason : "");
                break;
            }
            case GST_RTSP_MESSAGE_DATA:
            {
                guint8 channel = 0;
                gst_rtsp_message_parse_data(message, &channel);
                m.kind = "data";
                m.first_line = std::to_string(channel);
                break;
            }
            default:
            {
                GstRTSPMethod method{};
                const gchar* uri = nullptr;
                gst_rtsp_message_parse_request(message, &method, &uri, nullptr);
                m.kind = "request";
                m.first_line =
                    std::string(gst_rtsp_method_as_text(method) ? gst_rtsp_method_as_text(method) : "?") +
                    " " + (uri ? uri : "");
                break;
            }
            }
            // The library ends every body with a NUL of its own.
            if (body && size > 0)
                m.body.assign(reinterpret_cast<const char*>(body), size - 1);
            each(message);
            read.push_back(std::move(m));
            gst_rtsp_message_free(message);
        }
    }
    // Its end closed, the camera stops at what the library did not read; a
    // connection that never came is made here.
    if (connection)
        gst_rtsp_connection_free(connection);
    if (url)
        gst_rtsp_url_free(url);
    ::shutdown(listener, SHUT_RDWR);
    camera.join();
    ::close(listener);
    return read;
}

inline std::vector<Rtsp_library_message> read_by_the_rtsp_library(const std::string& bytes)
{
    return read_by_the_rtsp_library(bytes, [](GstRTSPMessage*) {});
}

} // namespace keldo::test

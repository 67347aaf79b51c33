// One RTSP server of gst-rtsp-server for one streaming component: a single
// shared media behind one mount point, RTP over TCP only, optional Basic
// authentication. The media is built by GStreamer from the launch string of
// the stream's codec; the component's messages feed its application source
// "videosrc" without a copy, through a queue of at most 120 messages. The
// server runs its own GLib main context in a long task of the shared pool;
// its clients come in through the door (Rtsp_door), on the pool's I/O threads.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/gst/rtsp/server/rtsp_door.h"
#include "keldo/ext/gst/util/launch_string.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Rational.pb.h"

#include <gst/gst.h>

#include <cstddef>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPMediaFactory GstRTSPMediaFactory;
typedef struct _GstRTSPMedia GstRTSPMedia;

namespace keldo::ext::gst::rtsp::server
{

// What the payloader's input caps say of the stream.
struct Stream_caps
{
    int width = 0;
    int height = 0;
    int framerate_numerator = 0;
    int framerate_denominator = 0;
};

class Rtsp_server
{
  public:
    // The current media's elements, shared with GStreamer's signal handlers.
    struct Media_elements;

    // Messages waiting to be pushed at most.
    static constexpr std::size_t pending_limit = 120;

    // Nothing is started: the first tick starts the server. The launch is
    // the launch-string builder's for the codec, frame rate, platform,
    // override and bit rate (kbit/s). "localhost" and "127.0.0.1" bind the
    // loopback address, an empty address every interface. An empty user
    // name means no authentication.
    Rtsp_server(std::string address, std::string service, std::string mount_path, int data_index,
                const keldo::pb::container::v1::data::MediaCodecProperties& codec,
                const keldo::pb::container::v1::data::Rational& framerate, util::Platform platform,
                const std::string& encoder_override, std::string user_name, std::string password,
                int bitrate);
    // Disconnects every client, stops the main loop and waits (a bounded
    // time) for its task to end.
    ~Rtsp_server();
    Rtsp_server(const Rtsp_server&) = delete;
    Rtsp_server& operator=(const Rtsp_server&) = delete;

    // Once a second: starts the server when it has none (unless a start
    // failed), else removes expired sessions and closes the clients whose
    // connections have taken none of the bytes waiting for them for the
    // write time-out. A server that cannot report its address or service
    // after attaching throws keldo::Invalid_pointer.
    void tick();
    void start();

    // Queues the message and pushes the oldest queued one unless the source
    // has enough data; without a source that plays (no client plays the
    // media) the message is released at once, and so are those queued. A
    // full queue drops the new message and says so once, and once again
    // when it has room again.
    void push(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message);

    const std::string& launch() const { return launch_; }
    bool failed() const { return failed_; }
    bool started() const { return server_ != nullptr; }
    // The current caps of the payloader's sink pad, when there are some.
    std::optional<Stream_caps> payloader_caps() const;
    // The application source of the current media (a new reference), or null.
    GstElement* source() const;
    std::size_t pending_count() const { return pending_.size(); }

  private:
    static void on_media_configure(GstRTSPMediaFactory* factory, GstRTSPMedia* media, gpointer data);
    static void on_need_data(GstElement* source, guint length, gpointer data);
    static void on_enough_data(GstElement* source, gpointer data);
    void teardown();
    void disconnect_clients();

    // The timestamps of the frames pushed: the running time of the media's
    // pipeline less the time in which no client played it, so that a
    // viewer's stream goes on from the frame the media held for it without
    // a jump (as a source that makes its frames on demand gives).
    struct Stream_time
    {
        // No client plays: from now on until the next stamp.
        void pause(GstElement* source);
        void stamp(GstElement* source, GstBuffer* buffer);

        // The media (Media_elements::generation) whose time this is.
        unsigned media = 0;
        GstClockTime skipped = 0;
        std::optional<GstClockTime> paused_at;
        std::optional<GstClockTime> last;
    };

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GstRTSPServer* server_ = nullptr;
    GstRTSPMediaFactory* factory_ = nullptr;
    // Replaced on the server's threads while the message thread pushes.
    std::shared_ptr<Media_elements> media_;
    const int data_index_;
    std::deque<std::shared_ptr<keldo::cmp::msg::Base_type_safe>> pending_;
    std::string address_;
    std::string service_;
    std::string mount_path_;
    std::string user_name_;
    std::string password_;
    std::string launch_;
    bool dropping_ = false;
    bool failed_ = false;
    Stream_time stream_time_;
    // Accepts the clients, hands them to the library and closes those
    // that stall.
    std::unique_ptr<Rtsp_door> door_;
    // Ready when the main loop's task has ended.
    std::future<void> loop_done_;
    std::shared_ptr<bst::asio::Io_service_context> pool_;
};

} // namespace keldo::ext::gst::rtsp::server

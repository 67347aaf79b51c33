// The RTSP server against independent clients on loopback (ffprobe,
// gst-launch-1.0): nothing is held while no client plays, the queue bound
// with its two log lines, the bound address, Basic authentication, the
// media's configuration errors, and teardown with clients connected.
#include "keldo/ext/gst/rtsp/server/rtsp_server.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/gst_test_support.h"
#include "support/data/video_metadata.h"
#include "support/log_lines.h"
#include "support/peers/free_port.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace data = keldo::pb::container::v1::data;
using ext::gst::rtsp::server::Rtsp_server;
using ext::gst::util::Platform;
using Message = std::shared_ptr<cmp::msg::Base_type_safe>;

// The size set here has to stay the same as in h264_frames() and message_of(): server description,
// message metadata and encoded pictures all say 640x480, which is what the authentication test
// reads back through ffprobe.
data::MediaCodecProperties codec_of(std::int32_t codec_id)
{
    data::MediaCodecProperties codec;
    codec.set_codecid(static_cast<data::MediaCodecProperties::MediaCodecId>(codec_id));
    auto& video = *codec.MutableExtension(data::VideoCodecProperties::VideoProperties);
    video.set_pixelformat(data::VideoCodecProperties::PIX_FMT_YUV420P);
    video.set_width(640);
    video.set_height(480);
    return codec;
}

// H.264 access units of a moving pattern, each key frame with its parameter sets.
const std::vector<std::string>& h264_frames()
{
    // Encoded once, on the first call, and kept until the process ends, so the tests share the
    // cost and the returned reference stays valid.
    static const auto frames = []
    {
        gst_init_once();
        // The au alignment makes each buffer one whole picture, so one push is one frame. With
        // key-int-max=15 the 60 frames hold at least four key frames, and sync=false lets the
        // encoding run faster than the two seconds the pattern lasts.
        return gst_buffers(
            "videotestsrc pattern=ball num-buffers=60 ! "
            "video/x-raw,format=I420,width=640,height=480,framerate=30/1 ! "
            "x264enc tune=zerolatency key-int-max=15 ! "
            "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=false");
    }();
    return frames;
}

// Every call builds a new message with its own copy of the frame. The returned pointer is its sole
// owner, which lets a test tell by a weak pointer whether the server kept it.
Message message_of(const std::string& frame)
{
    auto base_type = std::make_shared<cmp::msg::Base_type>();
    auto& item = *base_type->add_data();
    item.set_buffer(frame);
    describe_video(item, 28, 640, 480);
    return std::make_shared<cmp::msg::Base_type_safe>(std::move(base_type));
}

// The defaults describe the stream that message_of() labels: codec id 28 and path "0", the path
// that uri() asks for. A case that passes another codec id or an override is after the server's
// error handling.
std::unique_ptr<Rtsp_server> h264_server(const std::string& address, const std::string& port,
                                         const std::string& path = "0", const std::string& user = "",
                                         const std::string& password = "", std::int32_t codec_id = 28,
                                         const std::string& encoder_override = "")
{
    auto server = std::make_unique<Rtsp_server>(address, port, path, 0, codec_of(codec_id), rational(30, 1),
                                                Platform::Other, encoder_override, user, password, 5000);
    server->tick();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A server that did not start is still returned and the test runs on with the
    // failure recorded.
    EXPECT_TRUE(server->started());
    return server;
}

std::string uri(const std::string& port, const std::string& credentials = "")
{
    return "rtsp://" + credentials + "127.0.0.1:" + port + "/0";
}

// ffprobe's stream line ("h264|640|480") or its errors.
std::string probe(const std::string& location)
{
    std::string text;
    // Errors are joined to the output so that a refusal such as 401 can be searched for, and "-v
    // error" keeps other chatter out so that a good answer compares exactly. The timeout ends an
    // ffprobe that gets no stream.
    for (const auto& line :
         command_output_lines("timeout 20 ffprobe -v error -rtsp_transport tcp -show_entries "
                              "stream=codec_name,width,height -of compact=p=0:nk=1 '" +
                              location + "' 2>&1"))
        text += line + "\n";
    return text;
}

// Feeds frames at 30 a second until done says so (at most for the limit).
template <typename Done>
bool feed_until(Rtsp_server& server, const Done& done, std::chrono::seconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Each call starts again at frame 0 and wraps after 60, about every two seconds. The condition
    // is tested before each push, so nothing more is sent once it holds.
    for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i)
    {
        if (done())
            return true;
        server.push(message_of(h264_frames()[i % h264_frames().size()]));
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
    return false;
}

// A gst-launch viewer over TCP that prints a line for each frame it gets.
std::unique_ptr<Service_process> rtsp_client(const Temporary_folder& folder, const std::string& location)
{
    // Both switches are needed for viewer_got_a_frame(): silent=false makes fakesink update its
    // last-message for each buffer, and -v makes gst-launch print that change.
    return std::make_unique<Service_process>(
        "/usr/bin/gst-launch-1.0",
        std::vector<std::string>{"-v", "rtspsrc", "location=" + location, "protocols=tcp", "!", "fakesink",
                                 "silent=false"},
        folder.path());
}

// Whether the viewer has got a frame: it has sent PLAY and the media plays
// for it. The source alone says less: a live media's source plays from the
// viewer's SETUP, and the server holds back what comes before the PLAY.
bool viewer_got_a_frame(Service_process& client)
{
    return client.output().find("last-message = chain") != std::string::npos;
}

TEST(Rtsp_server, holds_no_message_while_no_client_plays)
{
    const std::string port = std::to_string(free_loopback_port());
    const auto server = h264_server("127.0.0.1", port);
    // Weak pointers watch the messages without keeping them alive. The 60 frames are fewer than
    // the queue takes, so a server that did queue them would show it in the count rather than drop
    // them.
    std::vector<std::weak_ptr<cmp::msg::Base_type_safe>> pushed;
    for (const auto& frame : h264_frames())
    {
        auto message = message_of(frame);
        pushed.push_back(message);
        server->push(std::move(message));
    }
    EXPECT_EQ(server->pending_count(), 0u);
    for (const auto& message : pushed)
        EXPECT_TRUE(message.expired());
}

TEST(Rtsp_server, a_full_queue_drops_and_says_so_once_each_way)
{
    Temporary_folder folder;
    const std::string port = std::to_string(free_loopback_port());
    const auto server = h264_server("127.0.0.1", port);
    const auto client = rtsp_client(folder, uri(port));
    // The viewer has to play first: without one the server holds no message, as the test above
    // shows, and the queue would not fill.
    ASSERT_TRUE(feed_until(*server, [&] { return viewer_got_a_frame(*client); })) << client->output();
    GstElement* source = server->source();
    ASSERT_NE(source, nullptr);
    Captured_log log;
    // Held at enough data: every message stays queued until 120 wait.
    for (int i = 0; i < 125; ++i)
    {
        // Repeated before each push because the running source may itself ask for data as it
        // drains, which would let the queue empty between two pushes.
        g_signal_emit_by_name(source, "enough-data");
        server->push(message_of(h264_frames()[static_cast<std::size_t>(i) % h264_frames().size()]));
    }
    // Of the 125 messages 120 fill the queue and five are dropped, yet those five give a single
    // warning.
    EXPECT_EQ(server->pending_count(), Rtsp_server::pending_limit);
    EXPECT_EQ(count_lines(log, "Warning", "Dropping frames, queue is full"), 1);
    EXPECT_EQ(count_lines(log, "Info", "Queue caught up"), 0);
    // Pushing resumes: the first message still finds the queue full, the next one room.
    g_signal_emit_by_name(source, "need-data", 4096u);
    for (int i = 0; i < 10; ++i)
        server->push(message_of(h264_frames()[static_cast<std::size_t>(i)]));
    EXPECT_EQ(count_lines(log, "Warning", "Dropping frames, queue is full"), 1);
    EXPECT_EQ(count_lines(log, "Info", "Queue caught up"), 1);
    // The element came with a reference that belongs to this test, so it is given back here.
    gst_object_unref(source);
}

TEST(Rtsp_server, binds_loopback_for_a_loopback_host_and_every_interface_for_none)
{
    struct Case
    {
        const char* address;
        const char* path;
        const char* bound;
    };
    for (const Case& c :
         {Case{"localhost", "0", "127.0.0.1"}, Case{"127.0.0.1", "0", "127.0.0.1"}, Case{"", "", "0.0.0.0"}})
    {
        const std::string port = std::to_string(free_loopback_port());
        Captured_log log;
        const auto server = h264_server(c.address, port, c.path);
        EXPECT_EQ(
            count_lines(log, "Info", std::string("Stream ready at ") + c.bound + ":" + port + "/" + c.path),
            1)
            << c.address;
        // With -H there is no header line, so one line of output is one listening socket on the
        // port.
        const auto listening = command_output_lines("ss -Hltn 'sport = :" + port + "'");
        ASSERT_EQ(listening.size(), 1u) << c.address;
        EXPECT_NE(listening[0].find(std::string(c.bound) + ":" + port), std::string::npos) << listening[0];
    }
}

TEST(Rtsp_server, basic_authentication_admits_only_the_user)
{
    const std::string port = std::to_string(free_loopback_port());
    // The colon and the space are deliberate test data: a colon also separates user from password
    // in Basic credentials, and both characters need escaping in the address.
    const std::string password = "pa:ss w0rd";
    // Capturing begins before the server is built, so the password check at the end covers the
    // start-up lines too.
    Captured_log log;
    const auto server = h264_server("127.0.0.1", port, "0", "viewer", password);
    std::string refused;
    std::string admitted;
    // The probes block until ffprobe exits, while the stream needs frames pushed meanwhile, hence
    // a thread of their own. The 40 s limit below matches two probes of at most 20 s each.
    std::thread clients(
        [&]
        {
            refused = probe(uri(port));
            admitted = probe(uri(port, "viewer:pa%3Ass%20w0rd@"));
        });
    // Both clients finish while the frames flow.
    feed_until(
        *server, [&] { return !admitted.empty(); }, std::chrono::seconds(40));
    clients.join();
    EXPECT_NE(refused.find("401"), std::string::npos) << refused;
    EXPECT_EQ(admitted, "h264|640|480\n");
    EXPECT_FALSE(log.mentions(password));
}

TEST(Rtsp_server, media_errors_are_logged_when_a_client_asks)
{
    struct Case
    {
        const char* what;
        std::int32_t codec_id;
        const char* encoder_override;
        const char* line;
    };
    const Case cases[] = {
        {"an override GStreamer cannot parse", 14, "videoconvert ! nosuchencoder !",
         "Could not create the stream's pipeline"},
        {"a codec without payloader", 12345, "", "Could not get payloader"},
    };
    for (const auto& c : cases)
    {
        const std::string port = std::to_string(free_loopback_port());
        Captured_log log;
        // The server starts even with these settings, since the media is built when a client asks
        // for it; the probe that follows is what brings the error out.
        const auto server = h264_server("127.0.0.1", port, "0", "", "", c.codec_id, c.encoder_override);
        const std::string answer = probe(uri(port));
        EXPECT_TRUE(wait_until([&] { return log.mentions(c.line); })) << c.what << "\n" << answer;
        // A media that cannot be built fails the client's request and leaves the server itself
        // running.
        EXPECT_FALSE(server->failed()) << c.what;
        // The server still answers.
        EXPECT_FALSE(probe(uri(port)).empty()) << c.what;
    }
}

TEST(Rtsp_server, teardown_disconnects_its_clients)
{
    Temporary_folder folder;
    const std::string port = std::to_string(free_loopback_port());
    auto server = h264_server("127.0.0.1", port);
    const auto client = rtsp_client(folder, uri(port));
    ASSERT_TRUE(feed_until(*server, [&] { return viewer_got_a_frame(*client); })) << client->output();
    // The condition is constantly false, so this feeds for the full second and the teardown meets
    // a viewer in mid-stream.
    feed_until(
        *server, [] { return false; }, std::chrono::seconds(1));
    server.reset();
    // Any exit code but -1 will do: what counts is that the viewer ends within ten seconds of
    // losing its server, with or without an error.
    EXPECT_NE(client->wait_for_exit(std::chrono::seconds(10)), -1) << client->output();
    EXPECT_TRUE(command_output_lines("ss -Hltn 'sport = :" + port + "'").empty());
}

} // namespace
} // namespace keldo::test

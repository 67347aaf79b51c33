// The RTSP receiver against the loopback cameras: the messages of each
// encoding beside what ffprobe reports for the same mount, video only from a
// mount with sound, the still image while the camera is away and the live
// stream when it returns, the pace of reconnection against a server that
// closes every connection, the interpipe form feeding a listener, and the
// frame rate that a camera's description names as text.
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/command_output.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/launched_pipeline.h"
#include "support/peers/free_port.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::rtsp::client::Gst_rtsp_client;
using keldo::ext::gst::rtsp::client::videoinfo_frame_rate;
namespace pbc = keldo::pb::container::v1;
using M = pbc::data::MediaCodecProperties;
using V = pbc::data::VideoCodecProperties;
using T = pbc::coordinates::Time;

// What a test keeps of the messages it receives.
class Collected
{
  public:
    Gst_rtsp_client::Sample_callback callback()
    {
        return [this](const Gst_rtsp_client::Message& message)
        {
            const auto reader = message->read();
            std::lock_guard<std::mutex> lock(mutex_);
            containers_.push_back(*reader);
        };
    }
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return containers_.size();
    }
    std::vector<pbc::BaseType> taken()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(containers_, {});
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return wait_until([&] { return size() >= count; }, limit);
    }

  private:
    mutable std::mutex mutex_;
    std::vector<pbc::BaseType> containers_;
};

const M& media_of(const pbc::data::Data& data)
{
    return data.metadata().codec().properties().GetExtension(M::MediaProperties);
}
const V& video_of(const pbc::data::Data& data)
{
    return media_of(data).GetExtension(V::VideoProperties);
}
const T& time_of(const pbc::data::Data& data, int index)
{
    return data.coordinates(index).GetExtension(T::coordinate);
}

struct Probe
{
    std::string codec;
    int width = 0;
    int height = 0;
    std::string rate;
};

// ffprobe's first video stream of the address or file.
Probe probed(const std::string& what)
{
    const auto lines = command_output_lines(
        "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate "
        "-of default=noprint_wrappers=1 '" +
        what + "' 2>/dev/null");
    Probe probe;
    for (const auto& line : lines)
    {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name")
            probe.codec = value;
        else if (key == "width")
            probe.width = std::stoi(value);
        else if (key == "height")
            probe.height = std::stoi(value);
        else if (key == "r_frame_rate")
            probe.rate = value;
    }
    return probe;
}

double rate_of(const std::string& fraction)
{
    const auto slash = fraction.find('/');
    if (slash == std::string::npos)
        return 0;
    const double denominator = std::stod(fraction.substr(slash + 1));
    return denominator == 0 ? 0 : std::stod(fraction.substr(0, slash)) / denominator;
}

void write_bytes(const std::filesystem::path& path, const std::vector<pbc::BaseType>& containers)
{
    std::ofstream out(path, std::ios::binary);
    for (const auto& container : containers)
        for (const auto& data : container.data())
            out << data.buffer();
}

class Gst_rtsp_client_test : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { load_interpipe_stand_in(); }

    Temporary_folder folder_;
};

// For each encoding: codec, size, key-frame flag and frame rate as ffprobe
// sees the stream; the three Time coordinates of the entry in order, with a
// Dts equal to the Pts where the buffer carries none; one data entry of the
// stream index and the source id. The front camera's sound is left out.
TEST_F(Gst_rtsp_client_test, each_encoding_gives_video_messages_that_ffprobe_agrees_with)
{
    Rtsp_cameras cameras;
    struct Row
    {
        const char* mount;
        std::int32_t codec;
        const char* ffprobe_codec;
    };
    const Row rows[] = {{"front", M::CODEC_ID_H264, "h264"},
                        {"h265", M::CODEC_ID_HEVC, "hevc"},
                        {"jpeg", M::CODEC_ID_MJPEG, "mjpeg"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.mount);
        Collected collected;
        std::atomic<int> selected{0};
        Gst_rtsp_client client("camera-1", cameras.uri(row.mount), std::nullopt, {}, std::nullopt, "7",
                               collected.callback());
        client.stream_selected.connect([&](bool state) { selected += state ? 1 : 100; });
        client.start();
        ASSERT_TRUE(collected.wait_for(25)) << collected.size();
        client.stop();
        const auto containers = collected.taken();
        // The mount with sound describes two streams; both are selected.
        EXPECT_EQ(selected, std::string(row.mount) == "front" ? 2 : 1);

        const std::filesystem::path recorded = folder_.path() / (std::string(row.mount) + ".es");
        write_bytes(recorded, containers);
        const Probe expected = probed(cameras.uri(row.mount));
        ASSERT_EQ(expected.codec, row.ffprobe_codec);
        EXPECT_EQ(probed(recorded.string()).codec, row.ffprobe_codec);

        int key_frames = 0;
        std::uint64_t last_pts = 0;
        for (const auto& container : containers)
        {
            EXPECT_EQ(container.sourceid(), "camera-1");
            ASSERT_EQ(container.data_size(), 1);
            const auto& data = container.data(0);
            ASSERT_EQ(data.streamindices_size(), 1);
            EXPECT_EQ(data.streamindices(0), "7");
            EXPECT_FALSE(data.buffer().empty());
            EXPECT_EQ(media_of(data).codecid(), row.codec);
            EXPECT_EQ(data.metadata().codec().mediacodec(), pbc::data::Codec::VIDEO);
            EXPECT_EQ(data.metadata().timebase().numerator(), 1u);
            EXPECT_EQ(data.metadata().timebase().denominator(), 1000000000u);
            EXPECT_EQ(video_of(data).width(), static_cast<std::uint32_t>(expected.width));
            EXPECT_EQ(video_of(data).height(), static_cast<std::uint32_t>(expected.height));
            if (data.metadata().has_framerate())
            {
                EXPECT_DOUBLE_EQ(data.metadata().framerate(), rate_of(expected.rate));
            }
            key_frames += video_of(data).iskeyframe() ? 1 : 0;
            ASSERT_EQ(data.coordinates_size(), 3);
            EXPECT_EQ(time_of(data, 0).format(), T::UtcEpoch);
            EXPECT_EQ(time_of(data, 1).format(), T::Pts);
            EXPECT_EQ(time_of(data, 2).format(), T::Dts);
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_EQ(time_of(data, i).source(), T::Grabber);
                EXPECT_FALSE(data.coordinates(i).systemcoordinate());
            }
            const std::uint64_t pts = time_of(data, 1).stamp();
            if (pts != GST_CLOCK_TIME_NONE)
            {
                EXPECT_GE(pts, last_pts);
                last_pts = pts;
            }
            // Neither depayloader nor parser sets decoding times for these
            // streams without B-frames: the Dts falls back to the Pts.
            EXPECT_EQ(time_of(data, 2).stamp(), time_of(data, 1).stamp());
        }
        EXPECT_TRUE(containers.back().data(0).metadata().has_framerate());
        // The cameras send a key frame every 10 frames (every frame for JPEG).
        EXPECT_GE(key_frames, 2);
        if (row.codec == M::CODEC_ID_MJPEG)
            EXPECT_EQ(key_frames, static_cast<int>(containers.size()));
        else
            EXPECT_LT(key_frames, static_cast<int>(containers.size()));
    }
}

// MP4V-ES goes from the depayloader to the sink without a parser: its caps
// carry the codec and its configuration but neither size nor key-frame
// flags, so Width and Height stay unset; the frame rate is the SDP's
// "a-framerate". The recorded bytes are the stream that ffprobe sees.
TEST_F(Gst_rtsp_client_test, mp4v_es_gives_mpeg4_messages_without_a_parser)
{
    Rtsp_cameras cameras;
    Collected collected;
    Gst_rtsp_client client("camera-1", cameras.uri("mp4v"), std::nullopt, {}, std::nullopt, "2",
                           collected.callback());
    client.start();
    ASSERT_TRUE(collected.wait_for(25)) << collected.size();
    GstElement* parser = gst_bin_get_by_name(GST_BIN(client.pipeline()), "parse");
    EXPECT_EQ(parser, nullptr);
    if (parser)
        gst_object_unref(parser);
    client.stop();
    const auto containers = collected.taken();

    const Probe expected = probed(cameras.uri("mp4v"));
    ASSERT_EQ(expected.codec, "mpeg4");
    const std::filesystem::path recorded = folder_.path() / "mp4v.m4v";
    write_bytes(recorded, containers);
    const Probe decoded = probed(recorded.string());
    EXPECT_EQ(decoded.codec, "mpeg4");
    EXPECT_EQ(decoded.width, expected.width);
    EXPECT_EQ(decoded.height, expected.height);

    std::uint64_t last_pts = 0;
    for (const auto& container : containers)
    {
        ASSERT_EQ(container.data_size(), 1);
        const auto& data = container.data(0);
        EXPECT_EQ(data.streamindices(0), "2");
        EXPECT_EQ(media_of(data).codecid(), M::CODEC_ID_MPEG4);
        EXPECT_EQ(data.metadata().codec().mediacodec(), pbc::data::Codec::VIDEO);
        EXPECT_FALSE(video_of(data).has_width());
        EXPECT_FALSE(video_of(data).has_height());
        ASSERT_TRUE(data.metadata().has_framerate());
        EXPECT_DOUBLE_EQ(data.metadata().framerate(), rate_of(expected.rate));
        ASSERT_EQ(data.coordinates_size(), 3);
        const std::uint64_t pts = time_of(data, 1).stamp();
        EXPECT_GE(pts, last_pts);
        last_pts = pts;
        EXPECT_EQ(time_of(data, 2).stamp(), pts);
    }
}

// A stream in an encoding outside the table gets no depayloader, so nothing
// flows, yet its handling ends with the stream signalled as selected.
TEST_F(Gst_rtsp_client_test, an_encoding_outside_the_table_links_nothing_and_is_still_selected)
{
    Rtsp_cameras cameras;
    const Probe expected = probed(cameras.uri("vp8"));
    ASSERT_EQ(expected.codec, "vp8");
    Collected collected;
    std::atomic<int> selected{0};
    std::atomic<int> refused{0};
    Gst_rtsp_client client("camera-1", cameras.uri("vp8"), std::nullopt, {}, std::nullopt, "1",
                           collected.callback());
    client.stream_selected.connect([&](bool state) { ++(state ? selected : refused); });
    client.start();
    ASSERT_TRUE(wait_until([&] { return selected > 0; }, std::chrono::seconds(20)));
    // Time for frames to arrive, had anything been linked. The source's
    // unlinked pad fails its UDP source, an element deeper than the RTSP
    // branch: the whole pipeline waits its 20 s to restart, and the stop
    // below waits out what is left of them.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(collected.size(), 0u);
    for (const char* name : {"depay", "parse"})
    {
        GstElement* element = gst_bin_get_by_name(GST_BIN(client.pipeline()), name);
        EXPECT_EQ(element, nullptr) << name;
        if (element)
            gst_object_unref(element);
    }
    client.stop();
}

TEST_F(Gst_rtsp_client_test, credentials_open_the_authenticated_mount)
{
    Rtsp_cameras cameras;
    Collected refused;
    Gst_rtsp_client without("camera", cameras.secure_uri(), std::nullopt, {}, std::nullopt, "1",
                            refused.callback());
    Collected admitted;
    Gst_rtsp_client with("camera", cameras.secure_uri(),
                         Gst_rtsp_client::Credentials{Rtsp_cameras::user, Rtsp_cameras::password}, {},
                         std::nullopt, "1", admitted.callback());
    without.start();
    with.start();
    EXPECT_TRUE(admitted.wait_for(10));
    without.stop();
    EXPECT_EQ(refused.size(), 0u);
}

// The camera is away at first: the still image, encoded as H.264, flows;
// when the camera comes up on its port, its live frames follow, sooner than
// a restart of the whole pipeline (20 s) could bring them.
TEST_F(Gst_rtsp_client_test, the_still_image_stands_in_until_the_camera_returns)
{
    const std::filesystem::path image = folder_.path() / "still.png";
    ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc num-buffers=1 ! video/x-raw,width=64,height=48 ! "
                           "pngenc ! filesink location=" +
                           image.string())
                              .c_str()),
              0);
    const unsigned short port = free_loopback_port();
    const unsigned short secure_port = free_loopback_port();
    Collected collected;
    Gst_rtsp_client client("camera", "rtsp://127.0.0.1:" + std::to_string(port) + "/front", std::nullopt,
                           image, M::CODEC_ID_H264, "1", collected.callback());
    EXPECT_EQ(client.dummy_image_path(), image.string());
    client.start();
    ASSERT_TRUE(collected.wait_for(30));
    const auto still = collected.taken();
    for (const auto& container : still)
    {
        EXPECT_EQ(media_of(container.data(0)).codecid(), M::CODEC_ID_H264);
        EXPECT_EQ(video_of(container.data(0)).width(), 64u);
    }
    write_bytes(folder_.path() / "still.h264", still);
    const Probe decoded = probed((folder_.path() / "still.h264").string());
    EXPECT_EQ(decoded.codec, "h264");
    EXPECT_EQ(decoded.width, 64);
    EXPECT_EQ(decoded.height, 48);

    const auto returned = std::chrono::steady_clock::now();
    Rtsp_cameras cameras(port, secure_port);
    EXPECT_TRUE(wait_until(
        [&]
        {
            for (const auto& container : collected.taken())
                if (video_of(container.data(0)).width() == 320)
                    return true;
            return false;
        },
        std::chrono::seconds(15)));
    EXPECT_LT(std::chrono::steady_clock::now() - returned, std::chrono::seconds(15));
    client.stop();
}

// A still image path that names nothing is no still image.
TEST_F(Gst_rtsp_client_test, a_missing_still_image_is_left_out)
{
    Collected collected;
    Gst_rtsp_client client("camera", "rtsp://127.0.0.1:1/x", std::nullopt, folder_.path() / "missing.png",
                           M::CODEC_ID_H264, "1", collected.callback());
    EXPECT_EQ(client.dummy_image_path(), "");
}

TEST_F(Gst_rtsp_client_test, a_server_that_closes_every_connection_sees_at_most_one_attempt_a_second)
{
    const unsigned short port = free_loopback_port();
    Service_process listener("/usr/bin/python3", {KELDO_TEST_CLOSING_LISTENER, std::to_string(port)},
                             folder_.path());
    ASSERT_TRUE(listener.wait_for_output("ready"));
    Collected collected;
    Gst_rtsp_client client("camera", "rtsp://127.0.0.1:" + std::to_string(port) + "/front", std::nullopt, {},
                           std::nullopt, "1", collected.callback());
    const auto begin = std::chrono::steady_clock::now();
    client.start();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const auto output = listener.output();
    client.stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::size_t attempts = 0;
    for (std::size_t at = output.find("accepted"); at != std::string::npos;
         at = output.find("accepted", at + 1))
        ++attempts;
    std::cout << "connections in " << seconds << " s: " << attempts << "\n";
    EXPECT_GE(attempts, 2u);
    // One attempt a second, each of at most two connections (rtspsrc tries
    // a closed connection once more itself); without the pause a refusing
    // server sees hundreds in this time.
    EXPECT_LE(static_cast<double>(attempts), 2 * (seconds + 1)) << output;
    EXPECT_EQ(collected.size(), 0u);
}

TEST_F(Gst_rtsp_client_test, an_empty_location_builds_nothing)
{
    Collected collected;
    Gst_rtsp_client client("camera", "", std::nullopt, {}, std::nullopt, "1", collected.callback());
    client.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(client.pipeline(), &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    client.stop();
}

// After the callback is cleared no message is handed out.
TEST_F(Gst_rtsp_client_test, a_cleared_callback_receives_nothing_more)
{
    Rtsp_cameras cameras;
    Collected collected;
    Gst_rtsp_client client("camera", cameras.uri("ptz"), std::nullopt, {}, std::nullopt, "1",
                           collected.callback());
    client.start();
    ASSERT_TRUE(collected.wait_for(3));
    client.clear_sample_callback();
    const std::size_t at_clear = collected.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(collected.size(), at_clear);
    client.stop();
}

// The interpipe form offers the parsed video under its first argument's
// name to a launch line that listens to it.
TEST_F(Gst_rtsp_client_test, the_interpipe_form_feeds_a_listener)
{
    Rtsp_cameras cameras;
    Gst_rtsp_client client("kld_rtsp_listened", cameras.uri("rear"), std::nullopt, "0");
    client.start();
    Launched_pipeline listener("interpipesrc listen-to=kld_rtsp_listened is-live=true ! "
                               "fakesink name=sink signal-handoffs=true sync=false");
    std::atomic<int> buffers{0};
    GstElement* sink = listener.element("sink");
    ASSERT_TRUE(sink);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<std::atomic<int>*>(count);
                     }),
                     &buffers);
    listener.start();
    EXPECT_TRUE(wait_until([&] { return buffers >= 10; }, std::chrono::seconds(15))) << buffers;
    listener.set_state(GST_STATE_NULL);
    client.stop();
}

// A camera's description names the frame rate as text ("a=framerate:", else
// "a=x-framerate:"): a number the messages carry as it is, over the rate of
// the stream's own headers; a text that is no rate (not a number, infinite,
// beyond a double, zero, negative, with more after the number) never reaches
// a message as one. The JPEG depayloader reads the text on its own for the
// rate of its caps (an infinite one as the largest fraction), so for those
// only a positive, finite rate or none is asked.
TEST_F(Gst_rtsp_client_test, a_frame_rate_of_the_description_that_is_no_rate_never_reaches_the_messages)
{
    struct Row
    {
        // The camera's attribute and its text; no attribute: the H.264
        // camera at 30 frames a second whose description says 25.
        const char* attribute;
        const char* text;
        std::optional<double> rate;
    };
    // The depayloader (rtpjpegdepay) reads the text too and puts a rate of
    // its own in the caps of every frame.
    const Row rows[] = {
        {"framerate", "30", 30.0},
        {"framerate", "12.5", 12.5},
        {"framerate", "nan", std::nullopt},
        {"framerate", "inf", std::nullopt},
        {"framerate", "-inf", std::nullopt},
        {"framerate", "1e400", std::nullopt},
        {"framerate", "1e300", std::nullopt},
        {"framerate", "1e309", std::nullopt},
        {"framerate", "-25", std::nullopt},
        {"framerate", "0", std::nullopt},
        {"framerate", "25fps", std::nullopt},
        {"framerate", "25 junk", std::nullopt},
        {"framerate", "0x1A", std::nullopt},
        {"x-framerate", "15", 15.0},
        {"x-framerate", "inf", std::nullopt},
        {nullptr, "framerate 25 on a 30/s stream", 25.0},
    };
    // What the library says of a text it cannot take.
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); },
        &criticals);
    for (const auto& [attribute, text, rate] : rows)
    {
        SCOPED_TRACE(std::string(attribute ? attribute : "") + " " + text);
        criticals = 0;
        std::unique_ptr<Service_process> camera;
        std::unique_ptr<Rtsp_cameras> cameras;
        std::string uri;
        if (attribute)
        {
            camera = std::make_unique<Service_process>(
                "/usr/bin/python3",
                std::vector<std::string>{KELDO_TEST_CAMERA_SERVER, "0", "rtsp_framerate", text, attribute},
                folder_.path());
            ASSERT_TRUE(camera->wait_for_output("\n")) << camera->output();
            uri =
                "rtsp://127.0.0.1:" + camera->output().substr(5, camera->output().find('\n') - 5) + "/stream";
        }
        else
        {
            cameras = std::make_unique<Rtsp_cameras>();
            uri = cameras->uri("described25");
        }
        Collected collected;
        Gst_rtsp_client client("camera-1", uri, std::nullopt, {}, std::nullopt, "1", collected.callback());
        client.start();
        ASSERT_TRUE(collected.wait_for(3)) << collected.size();
        client.stop();
        // Each message's rate, "none" without one.
        std::vector<std::string> others;
        for (const auto& container : collected.taken())
        {
            const auto& metadata = container.data(0).metadata();
            const bool as_asked =
                rate ? metadata.has_framerate() && metadata.framerate() == *rate : !metadata.has_framerate();
            if (!as_asked)
                others.push_back(metadata.has_framerate() ? std::to_string(metadata.framerate()) : "none");
        }
        EXPECT_TRUE(others.empty()) << others.size() << " message(s) with another rate, the first "
                                    << others.front();
        EXPECT_EQ(criticals, 0);
    }
    g_log_remove_handler("GStreamer", handler);
}

TEST(Sdp_videoinfo, third_part_between_stars_is_the_frame_rate)
{
    const std::pair<const char*, std::optional<double>> rows[] = {
        {"1920*1080*25", 25.0},      {"1920**1080***30*x", 30.0},
        {"1920*1080", std::nullopt}, {"a*b*2147483648", std::nullopt},
        {"a*b*12.5", std::nullopt},  {"*a*b*-5", -5.0},
        {"", std::nullopt},
    };
    for (const auto& [text, rate] : rows)
        EXPECT_EQ(videoinfo_frame_rate(text), rate) << text;
}

} // namespace
} // namespace keldo::test

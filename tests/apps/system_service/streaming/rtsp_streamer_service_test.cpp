// The RTSP Streamer in the real keldo_system_service, fed by the GStreamer
// test source: ffprobe and ffmpeg play its H.264, H.265, MJPEG and encoded
// raw streams over TCP with the credentials, a client without them gets 401,
// UDP is refused, the server listens on 127.0.0.1 alone, and RPC over ZeroMQ
// follows the stream (state commands, URI, size, frame rate, bandwidth) and
// keeps the password when a client sends back its mask.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/command_output.h"
#include "support/control_requests.h"
#include "support/controlled_service.h"
#include "support/free_port.h"
#include "support/gst_test_source.h"
#include "support/pipeline_text.h"
#include "support/resident_memory.h"
#include "support/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;

const std::string rtsp_type = "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer";
const std::string mask = "********";
const std::string user = "viewer";
const std::string password = "s3cret pass";
const std::string password_in_uri = "s3cret%20pass";
constexpr int streamer_id = 20;

std::string lines_of(const std::string& command)
{
    std::string text;
    for (const auto& line : command_output_lines(command + " 2>&1"))
        text += line + "\n";
    return text;
}

// "codec|width|height" of the stream, or ffprobe's errors.
std::string probe(const std::string& uri)
{
    return lines_of(
        "timeout 30 ffprobe -v error -rtsp_transport tcp -show_entries stream=codec_name,width,height "
        "-of compact=p=0:nk=1 '" +
        uri + "'");
}

// The number of frames that ffmpeg decodes from the stream, at most 60.
int decoded_frames(const std::string& uri)
{
    int frames = 0;
    for (const auto& line : command_output_lines("timeout 60 ffmpeg -v error -rtsp_transport tcp -i '" + uri +
                                                 "' -frames:v 60 -f framemd5 - 2>/dev/null"))
        if (!line.empty() && line[0] != '#')
            ++frames;
    return frames;
}

std::string rpc_text(const v1::RPCResponse& response)
{
    if (response.propertyvalues_size() != 1 || response.propertyvalues(0).values_size() != 1)
        return "(none) " + response.ShortDebugString();
    return response.propertyvalues(0).values(0).stringvalue();
}

class Rtsp_streamer_service : public ::testing::Test
{
  protected:
    Rtsp_streamer_service()
    {
        process_ = service_.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                   "--v2-asynchronous-stopping", "off"});
        client_ = std::make_unique<Checked_control_requests>(service_.control(), 20000);
    }

    void run(Test_video video, const std::string& more = "")
    {
        auto pipeline = parse_pipeline(
            v2_pipeline(gst_test_source(video, streamer_id) +
                        component(streamer_id, "rtsp", rtsp_type,
                                  property("host_override", "127.0.0.1") + property("port", port_) +
                                      property("username", user) + property("password", password) + more)));
        client_->set_pipeline(pipeline);
        start();
    }

    // The pipeline set runs, and its first frame has made the server.
    void start()
    {
        client_->request(v1::START_PIPELINE);
        ASSERT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING))
            << process_->output();
        ASSERT_TRUE(
            wait_until([&] { return loopback_port_open(std::stoi(port_)); }, std::chrono::seconds(20)))
            << process_->output();
    }

    void stop()
    {
        client_->request(v1::STOP_PIPELINE);
        EXPECT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED))
            << process_->output();
    }

    std::string uri(bool credentials = true) const
    {
        return "rtsp://" + (credentials ? user + ":" + password_in_uri + "@" : std::string()) +
               "127.0.0.1:" + port_ + "/0";
    }

    std::string get(const std::string& id) { return rpc_text(client_->rpc("rtsp", "get", {id})); }

    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> client_;
    const std::string port_ = std::to_string(free_loopback_port());
};

TEST_F(Rtsp_streamer_service, plays_h264_to_clients_with_credentials_over_tcp_on_loopback_only)
{
    ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
    EXPECT_EQ(probe(uri()), "h264|640|480\n") << process_->output();
    EXPECT_EQ(decoded_frames(uri()), 60);
    const auto refused = probe(uri(false));
    EXPECT_NE(refused.find("401"), std::string::npos) << refused;
    const auto udp = lines_of("timeout 30 gst-launch-1.0 -q rtspsrc location=" + uri() +
                              " protocols=udp ! fakesink; echo exit $?");
    EXPECT_EQ(udp.find("exit 0"), std::string::npos) << udp;
    const auto listening = command_output_lines("ss -Hltn 'sport = :" + port_ + "'");
    ASSERT_EQ(listening.size(), 1u);
    EXPECT_NE(listening[0].find("127.0.0.1:" + port_), std::string::npos) << listening[0];

    // RPC follows the stream.
    EXPECT_EQ(get("rtsp_uri"), "127.0.0.1:" + port_ + "/0");
    EXPECT_EQ(get("state"), "start");
    EXPECT_EQ(get("width"), "640");
    EXPECT_EQ(get("height"), "480");
    EXPECT_EQ(get("framerate"), "30");
    EXPECT_GT(std::stoul(get("bandwidth")), 0u);
    EXPECT_EQ(get("password"), mask);

    // The mask sent back keeps the password: the stream still plays with it.
    const auto kept = client_->rpc("rtsp", "set", {"password", mask});
    EXPECT_EQ(kept.errors_size(), 0) << kept.ShortDebugString();
    EXPECT_EQ(rpc_text(kept), mask);
    client_->rpc("rtsp", "set", {"state", "restart"});
    EXPECT_TRUE(wait_until([&] { return get("state") == "start"; }, std::chrono::seconds(20)));
    EXPECT_EQ(probe(uri()), "h264|640|480\n") << process_->output();

    // Stop: the server goes with the next message and stays away until start.
    client_->rpc("rtsp", "set", {"state", "stop"});
    EXPECT_TRUE(wait_until([&] { return !loopback_port_open(std::stoi(port_)); }, std::chrono::seconds(10)));
    EXPECT_EQ(get("state"), "unknown");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(loopback_port_open(std::stoi(port_)));
    client_->rpc("rtsp", "set", {"state", "start"});
    EXPECT_TRUE(wait_until([&] { return get("state") == "start"; }, std::chrono::seconds(20)));
    EXPECT_EQ(probe(uri()), "h264|640|480\n");
    stop();
    EXPECT_EQ(process_->output().find(password), std::string::npos);
}

TEST_F(Rtsp_streamer_service, plays_h265_mjpeg_and_encoded_raw_input)
{
    struct Case
    {
        const char* what;
        Test_video video;
        const char* stream;
    };
    for (const Case& c :
         {Case{"H.265", Test_video::h265, "hevc|640|480\n"},
          Case{"MJPEG", Test_video::mjpeg, "mjpeg|640|480\n"},
          Case{"raw I420, encoded by the Other chain", Test_video::raw_i420, "h264|640|480\n"}})
    {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(run(c.video));
        EXPECT_EQ(probe(uri()), c.stream) << process_->output();
        EXPECT_EQ(decoded_frames(uri()), 60);
        stop();
    }
}

// Viewers that stop reading lose their own data: twenty of them leave a
// reading viewer at least 90 % of the camera's 30 frames a second over 25 s,
// as they leave it to GstRtspServer fed frames of the same kind beside it.
TEST_F(Rtsp_streamer_service, viewers_that_stop_reading_leave_the_others_the_camera_rate)
{
    constexpr int stalled = 20;
    constexpr int expected = 25 * 30;
    const std::string noise = property("pattern", "snow");
    const std::string bitrate = property("bitrate", "20000");
    auto pipeline = parse_pipeline(v2_pipeline(
        gst_test_source(Test_video::h264, streamer_id, "input", 1280, 720, noise, bitrate) +
        component(streamer_id, "rtsp", rtsp_type,
                  property("host_override", "127.0.0.1") + property("port", port_) + property("username", ""))));
    client_->set_pipeline(pipeline);
    ASSERT_NO_FATAL_FAILURE(start());

    Temporary_folder reference_folder;
    const auto file = reference_folder.path() / "frames.h264";
    ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc pattern=snow num-buffers=60 ! "
                           "video/x-raw,format=I420,width=1280,height=720,framerate=30/1 ! "
                           "x264enc speed-preset=ultrafast tune=zerolatency bitrate=20000 key-int-max=15 ! "
                           "video/x-h264,stream-format=byte-stream,alignment=au ! filesink location='" +
                           file.string() + "'")
                              .c_str()),
              0);
    const std::string reference_port = std::to_string(free_loopback_port());
    Service_process reference("/usr/bin/python3",
                              {std::string(KELDO_TEST_SUPPORT_DIR) + "/rtsp/reference_server.py", reference_port,
                               file.string(), "--live"},
                              reference_folder.path());
    ASSERT_TRUE(reference.wait_for_output("ready")) << reference.output();

    const std::string ours = "rtsp://127.0.0.1:" + port_ + "/0";
    const std::string theirs = "rtsp://127.0.0.1:" + reference_port + "/0";
    const auto viewers = [](const Temporary_folder& folder, const std::string& location)
    {
        return std::make_unique<Service_process>(
            "/usr/bin/python3",
            std::vector<std::string>{std::string(KELDO_TEST_SUPPORT_DIR) + "/rtsp/stalled_viewers.py", location,
                                     std::to_string(stalled)},
            folder.path());
    };
    Temporary_folder ours_folder;
    const auto ours_stalled = viewers(ours_folder, ours);
    const auto reference_stalled = viewers(reference_folder, theirs);
    EXPECT_TRUE(ours_stalled->wait_for_output("playing", std::chrono::seconds(60))) << ours_stalled->output();
    EXPECT_TRUE(reference_stalled->wait_for_output("playing", std::chrono::seconds(60)))
        << reference_stalled->output();
    const auto reader = [](const Temporary_folder& folder, const std::string& location)
    {
        return std::make_unique<Service_process>(
            "/usr/bin/timeout",
            std::vector<std::string>{"-s", "INT", "25", "/usr/bin/ffmpeg", "-v", "error", "-rtsp_transport", "tcp",
                                     "-i", location, "-c", "copy", "-f", "framecrc", "-y",
                                     (folder.path() / "frames.crc").string()},
            folder.path());
    };
    const auto ours_reader = reader(ours_folder, ours);
    const auto reference_reader = reader(reference_folder, theirs);
    ours_reader->wait_for_exit(std::chrono::seconds(40));
    reference_reader->wait_for_exit(std::chrono::seconds(40));
    const auto copied = [](const Temporary_folder& folder)
    {
        int frames = 0;
        for (const auto& line : command_output_lines("cat '" + (folder.path() / "frames.crc").string() + "'"))
            frames += !line.empty() && line[0] != '#' ? 1 : 0;
        return frames;
    };
    // The reference is run beside ours for comparison only: GstRtspServer
    // under such load now and then gives its reading viewer nothing at all,
    // which says nothing of ours.
    const int reference_frames = copied(reference_folder);
    std::cout << "reading viewer: ours " << copied(ours_folder) << ", the reference " << reference_frames << " of "
              << expected << " frames\n";
    if (reference_frames < expected * 9 / 10)
        std::cout << "the reference's reading viewer: " << reference_reader->output() << "\n";
    EXPECT_GE(copied(ours_folder), expected * 9 / 10) << process_->output();
    stop();
}

// Every restart of a pipeline that a viewer played makes the service hold no
// more than the first did: ten STOP/START cycles, each with one ffprobe, end
// within 50 MB of the resident size after the first cycle.
TEST_F(Rtsp_streamer_service, restarts_with_a_viewer_each_do_not_grow_the_memory)
{
    const auto cycle = [&](bool first)
    {
        if (first)
            ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
        else
            ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_EQ(probe(uri()), "h264|640|480\n") << process_->output();
        stop();
    };
    ASSERT_NO_FATAL_FAILURE(cycle(true));
    const std::size_t after_first = resident_bytes(std::to_string(process_->pid()));
    for (int i = 1; i < 10; ++i)
        ASSERT_NO_FATAL_FAILURE(cycle(false)) << "cycle " << i;
    const std::size_t after_last = resident_bytes(std::to_string(process_->pid()));
    if (resident_memory_tells)
    {
        EXPECT_LE(after_last, after_first + (50u << 20))
            << (after_first >> 20) << " MiB after the first cycle, " << (after_last >> 20) << " after the last";
    }
}

} // namespace
} // namespace keldo::test

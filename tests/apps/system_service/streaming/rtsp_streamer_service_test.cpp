// The RTSP Streamer in the real keldo_system_service, fed by the GStreamer
// test source: ffprobe and ffmpeg play its H.264, H.265, MJPEG and encoded
// raw streams over TCP with the credentials, a client without them gets 401,
// UDP is refused, the server listens on 127.0.0.1 alone, and RPC over ZeroMQ
// follows the stream (state commands, URI, size, frame rate, bandwidth) and
// keeps the password when a client sends back its mask.
#include "keldo/net/descriptor_room.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "support/command_output.h"
#include "support/component/gst_test_source.h"
#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/process_cpu.h"
#include "support/resident_memory.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/descriptor_limit.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// What a viewer that joins now gets of its first seconds of stream time:
// ffmpeg copies the stream, and the timestamps of its frames (the pts column
// of framecrc), as a player times them, are read until they span that long
// and a second more has passed since the first frame came (or 20 s).
struct Stream_time_look
{
    // Frames within the first seconds of stream time.
    int frames = 0;
    // The largest step from one frame's timestamp to the next.
    double largest_step_ms = 0;
    // ffmpeg's errors.
    std::string errors;
};

Stream_time_look stream_time_look(const std::string& uri, int seconds)
{
    Temporary_folder folder;
    Service_process viewer("/usr/bin/ffmpeg",
                           {"-nostdin", "-v", "error", "-rtsp_transport", "tcp", "-i", uri, "-c", "copy",
                            "-flush_packets", "1", "-f", "framecrc", "-"},
                           folder.path());
    Stream_time_look look;
    std::vector<double> times;
    const auto read = [&]
    {
        look.errors.clear();
        times.clear();
        double time_base = 1.0 / 90000;
        std::istringstream lines(viewer.output());
        for (std::string line; std::getline(lines, line);)
        {
            unsigned numerator = 0;
            unsigned denominator = 0;
            long long dts = 0;
            long long pts = 0;
            if (std::sscanf(line.c_str(), "#tb 0: %u/%u", &numerator, &denominator) == 2 && denominator != 0)
                time_base = static_cast<double>(numerator) / denominator;
            else if (line.rfind("0,", 0) == 0 && std::sscanf(line.c_str(), "0, %lld, %lld", &dts, &pts) == 2)
                times.push_back(static_cast<double>(pts) * time_base);
            else if (!line.empty() && line[0] != '#')
                look.errors += line + "\n";
        }
    };
    const auto began = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> first;
    while (std::chrono::steady_clock::now() - began < std::chrono::seconds(20))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        read();
        if (times.empty())
            continue;
        if (!first)
            first = std::chrono::steady_clock::now();
        if (times.back() - times.front() >= seconds &&
            std::chrono::steady_clock::now() - *first >= std::chrono::seconds(seconds + 1))
            break;
    }
    for (std::size_t i = 0; i < times.size(); ++i)
    {
        look.frames += times[i] - times.front() < seconds ? 1 : 0;
        if (i > 0)
            look.largest_step_ms = std::max(look.largest_step_ms, (times[i] - times[i - 1]) * 1000);
    }
    return look;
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
    Rtsp_streamer_service() { start_service(); }

    // A service of its own, the earlier one killed.
    void start_service()
    {
        client_.reset();
        process_.reset();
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

    // Viewers of this stream that PLAY (or stop after DESCRIBE) and never
    // read, in a folder of their own; the options are stalled_viewers.py's.
    std::unique_ptr<Service_process> stalled_viewers(const Temporary_folder& folder, int count,
                                                     const std::vector<std::string>& options) const
    {
        std::vector<std::string> arguments{std::string(KELDO_TEST_SUPPORT_DIR) +
                                               "/peers/rtsp/stalled_viewers.py",
                                           uri(), std::to_string(count)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return std::make_unique<Service_process>("/usr/bin/python3", arguments, folder.path());
    }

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

// Viewers that play over TCP and never read lose their own data: twenty
// with 4 KB receive buffers and twenty with the default ones leave a reading
// ffmpeg viewer at least 90 % of the test source's 30 frames a second, counted
// over the 5 s that follow 25 s of stalled viewers and again at 35 s, when
// the stalled viewers' buffers have long been full. GstRtspServer, fed the
// same kind of frames beside it, is printed for comparison.
TEST_F(Rtsp_streamer_service, viewers_that_never_read_leave_the_others_the_source_rate)
{
    constexpr int stalled = 20;
    constexpr int window_frames = 5 * 30;
    ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));

    Temporary_folder reference_folder;
    const auto file = reference_folder.path() / "frames.h264";
    ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc num-buffers=150 ! "
                           "video/x-raw,format=I420,width=640,height=480,framerate=30/1 ! "
                           "x264enc speed-preset=ultrafast rc-lookahead=0 sync-lookahead=0 key-int-max=15 ! "
                           "video/x-h264,stream-format=byte-stream,alignment=au ! filesink location='" +
                           file.string() + "'")
                              .c_str()),
              0);
    const std::string reference_port = std::to_string(free_loopback_port());
    Service_process reference("/usr/bin/python3",
                              {std::string(KELDO_TEST_SUPPORT_DIR) + "/peers/rtsp/reference_server.py",
                               reference_port, file.string(), "--live"},
                              reference_folder.path());
    ASSERT_TRUE(reference.wait_for_output("ready")) << reference.output();

    const std::string theirs = "rtsp://127.0.0.1:" + reference_port + "/0";
    // Each group of stalled viewers in a folder of its own, for its output.
    std::vector<std::unique_ptr<Temporary_folder>> stall_folders;
    std::vector<std::unique_ptr<Service_process>> stalls;
    const auto stall = [&](const std::string& location, const std::vector<std::string>& buffer)
    {
        stall_folders.push_back(std::make_unique<Temporary_folder>());
        std::vector<std::string> arguments{std::string(KELDO_TEST_SUPPORT_DIR) +
                                               "/peers/rtsp/stalled_viewers.py",
                                           location, std::to_string(stalled)};
        arguments.insert(arguments.end(), buffer.begin(), buffer.end());
        stalls.push_back(
            std::make_unique<Service_process>("/usr/bin/python3", arguments, stall_folders.back()->path()));
    };
    const std::vector<std::string> small_buffer{"--receive-buffer", "4096"};
    for (const auto& location : {uri(), theirs})
    {
        stall(location, small_buffer);
        stall(location, {});
    }
    for (const auto& process : stalls)
        ASSERT_TRUE(process->wait_for_output("playing", std::chrono::seconds(60))) << process->output();

    const auto counted = [](const Temporary_folder& folder, const std::string& location)
    {
        return std::make_unique<Service_process>(
            "/usr/bin/python3",
            std::vector<std::string>{std::string(KELDO_TEST_SUPPORT_DIR) + "/peers/rtsp/counted_viewer.py",
                                     location, "25:5", "35:5"},
            folder.path());
    };
    Temporary_folder ours_folder;
    const auto ours_reader = counted(ours_folder, uri());
    const auto reference_reader = counted(reference_folder, theirs);
    ours_reader->wait_for_exit(std::chrono::seconds(60));
    reference_reader->wait_for_exit(std::chrono::seconds(60));
    // "window START LENGTH FRAMES" lines: the frames of each window.
    const auto windows = [](const Service_process& viewer)
    {
        std::vector<int> frames;
        std::istringstream lines(viewer.output());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("window ", 0) == 0)
                frames.push_back(std::stoi(line.substr(line.rfind(' ') + 1)));
        return frames;
    };
    const auto ours = windows(*ours_reader);
    const auto their = windows(*reference_reader);
    std::cout << "reading viewer, frames of " << window_frames
              << " in 5 s after 25 s and 35 s of stalls: ours";
    for (const int frames : ours)
        std::cout << " " << frames;
    std::cout << "; GstRtspServer";
    for (const int frames : their)
        std::cout << " " << frames;
    std::cout << "\n";
    ASSERT_EQ(ours.size(), 2u) << ours_reader->output();
    for (const int frames : ours)
        EXPECT_GE(frames, window_frames * 9 / 10) << ours_reader->output() << process_->output();
    stop();
}

// Clients that stop, with no other viewer, hold nothing back for the viewers
// after them: a viewer that joins later gets the source's frames in order of
// time, at least 135 of the 150 frames of its first 5 s of stream time with
// no step over 100 ms, as GstRtspServer's own test source gives. Viewers that
// PLAY over TCP and never read (twenty and one, with 4 KB receive buffers
// and with the default ones), seen 25 s later; and clients that prepare the
// media and never PLAY it (one that DESCRIBEs, twenty that SETUP over TCP,
// twenty whose SETUP over UDP is refused), seen 5 s and 25 s later.
TEST_F(Rtsp_streamer_service, a_viewer_after_stalled_viewers_gets_the_source_frames_in_stream_time)
{
    struct Case
    {
        const char* what;
        int stalled;
        std::vector<std::string> options;
        std::vector<int> looks;
    };
    const std::vector<std::string> small_buffer{"--receive-buffer", "4096"};
    for (const Case& c : {Case{"PLAY, never read, receive buffer 4096", 20, small_buffer, {25}},
                          Case{"PLAY, never read, default receive buffer", 20, {}, {25}},
                          Case{"PLAY, never read, receive buffer 4096", 1, small_buffer, {25}},
                          Case{"PLAY, never read, default receive buffer", 1, {}, {25}},
                          Case{"DESCRIBE only", 1, {"--until", "describe"}, {5, 25}},
                          Case{"SETUP over TCP, no PLAY", 20, {"--until", "setup"}, {5, 25}},
                          Case{"SETUP over UDP refused", 20, {"--until", "setup-udp"}, {5, 25}}})
    {
        const std::string what = std::string(c.what) + " (" + std::to_string(c.stalled) + ")";
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
        Temporary_folder folder;
        const auto stalled = stalled_viewers(folder, c.stalled, c.options);
        ASSERT_TRUE(stalled->wait_for_output("playing", std::chrono::seconds(60))) << stalled->output();
        const auto began = std::chrono::steady_clock::now();
        for (const int after : c.looks)
        {
            std::this_thread::sleep_until(began + std::chrono::seconds(after));
            const auto look = stream_time_look(uri(), 5);
            std::cout << what << ": a viewer " << after << " s later got " << look.frames
                      << " of 150 frames in 5 s of stream time, largest step " << look.largest_step_ms
                      << " ms (" << warning_lines(process_->output(), "Dropping frames")
                      << " 'Dropping frames' lines)\n";
            EXPECT_GE(look.frames, 135) << after << " s later\n" << look.errors << process_->output();
            EXPECT_LE(look.largest_step_ms, 100.0) << after << " s later\n" << look.errors;
        }
        stop();
    }
}

// More idle connections to the RTSP port than the service has descriptors:
// accepting pauses at the descriptor reserve (one Warning of the clients
// closed below it) instead of spinning,
// PING is answered at once, and each connection that has sent no whole
// request is closed once the request time-out has passed, not held for the
// RTSP library's minute.
TEST_F(Rtsp_streamer_service,
       idle_connections_beyond_the_descriptors_cost_no_spin_and_are_closed_after_the_time_out)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the service has none left";
#endif
    ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
    Control_requests control(service_.control(), 5000);
    ASSERT_TRUE(control.request(v1::PING).has_response());
    const std::size_t limit = open_descriptors(process_->pid()) + 40 + net::descriptor_reserve;
    ASSERT_TRUE(limit_descriptors(process_->pid(), limit));
    const auto connected_at = std::chrono::steady_clock::now();
    Loopback_clients idle(std::stoi(port_), 100);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_GE(open_descriptors(process_->pid()), limit - net::descriptor_reserve - 2) << process_->output();

    const double cpu_before = cpu_seconds(process_->pid());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The stream itself (the test source's encoder) runs on beside it.
    EXPECT_LT(cpu_seconds(process_->pid()) - cpu_before, 1.5) << "CPU seconds in 3 s";
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.request(v1::PING).has_response());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(refusal_warnings(process_->output()), 1) << process_->output();

    // The first connection was accepted at once; it is closed after the
    // time-out, some seconds, and not before.
    pollfd readable{idle.front().native_handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&readable, 1, 30000), 1) << "still open after 30 s";
    std::array<char, 64> buffer{};
    boost::system::error_code ec;
    idle.front().read_some(boost::asio::buffer(buffer), ec);
    const auto closed_after = std::chrono::steady_clock::now() - connected_at;
    EXPECT_EQ(ec, boost::asio::error::eof) << ec.message();
    EXPECT_GE(closed_after, std::chrono::seconds(5));
    EXPECT_LE(closed_after, std::chrono::seconds(30));
    asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(control.request(v1::PING).has_response());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
}

// More viewers with the stream's credentials than the service has
// descriptors, each of which DESCRIBEs and then idles, or PLAYs over TCP and
// never reads: the listener hands no client to the RTSP library while too few
// descriptors are free and closes the others (one throttled Warning), so the
// service lives on, answers PING within 1 s meanwhile, serves some of them,
// and plays to ffprobe once they have gone.
TEST_F(Rtsp_streamer_service, viewers_beyond_the_descriptors_are_closed_and_the_stream_plays_once_they_go)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the service has none left";
#endif
    for (const char* until : {"describe", "play"})
    {
        SCOPED_TRACE(std::string("viewers that stop after ") + until);
        ASSERT_NO_FATAL_FAILURE(start_service());
        ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
        // The media exists, as it does for the viewers that come later.
        ASSERT_EQ(probe(uri()), "h264|640|480\n") << process_->output();
        const std::size_t limit = open_descriptors(process_->pid()) + 150;
        ASSERT_TRUE(limit_descriptors(process_->pid(), limit));
        const auto began = std::chrono::steady_clock::now();
        Temporary_folder folder;
        auto viewers =
            stalled_viewers(folder, static_cast<int>(limit) + 50, {"--until", until, "--refused-too"});
        ASSERT_TRUE(viewers->wait_for_output("playing", std::chrono::seconds(180)))
            << viewers->output() << process_->output();
        int served = 0;
        int refused = 0;
        ASSERT_EQ(std::sscanf(viewers->output().c_str(), "playing %d refused %d", &served, &refused), 2)
            << viewers->output();
        std::cout << until << ": " << served << " viewers served, " << refused << " closed, at a limit of "
                  << limit << " descriptors\n";
        ASSERT_TRUE(process_->running()) << process_->output();
        EXPECT_GE(served, 10);
        EXPECT_GE(refused, 50);
        Control_requests control(service_.control(), 5000);
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE(control.request(v1::PING).has_response());
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        const auto closed = refusal_warnings(process_->output());
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        EXPECT_GE(closed, 1) << process_->output();
        EXPECT_LE(closed, 1 + seconds.count() / 10) << process_->output();

        viewers.reset();
        EXPECT_TRUE(wait_until([&] { return probe(uri()) == "h264|640|480\n"; }, std::chrono::seconds(60)))
            << probe(uri()) << process_->output();
        EXPECT_TRUE(process_->running());
    }
}

// A client that the RTSP server has let in, which speaks RTSP over its own
// socket with the stream's credentials: each request is answered, or the
// answer's absence told, within the time-out.
class Rtsp_request_client
{
  public:
    explicit Rtsp_request_client(int port) : socket_(io_)
    {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    }

    // The status line of the answer, or "" when none came whole in time.
    std::string request(const std::string& method, const std::string& uri, const std::string& headers = "")
    {
        const std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++sequence_) +
                                 "\r\nAuthorization: Basic " + basic_ + "\r\n" + headers + "\r\n";
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(text), ec);
        if (ec)
            return "";
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (received.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        {
            pollfd readable{socket_.native_handle(), POLLIN, 0};
            if (::poll(&readable, 1, 500) != 1)
                continue;
            std::array<char, 4096> buffer{};
            const std::size_t n = socket_.read_some(boost::asio::buffer(buffer), ec);
            if (ec)
                return "";
            received.append(buffer.data(), n);
        }
        const auto end = received.find("\r\n");
        return received.find("\r\n\r\n") == std::string::npos ? "" : received.substr(0, end);
    }

  private:
    // "viewer:s3cret pass" in Base64.
    const std::string basic_ = "dmlld2VyOnMzY3JldCBwYXNz";
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    int sequence_ = 0;
};

// Another server of the service has taken the descriptors: an RTSP client
// that the door let in (its OPTIONS answered), then more plain connections
// to the control port, or more MJPEG viewers that ask for the stream and do
// not read, than the service has descriptors, then the client's requests.
// The same with a limit of 256 open files and plain connections to a socket
// that libzmq accepts on for peers (the events port, a Network Writer's
// Publish port, a Network Reader's Pull port), with a STOP and a START over
// the control socket that was open before: a new control connection is
// served while they are held, libzmq's I/O thread does not spin at the
// limit, and the pipeline runs again.
// Every acceptor pauses below the process's reserve, ZeroMQ's connections
// beyond it are shut down, and the door hands the library no request below
// it that the library cannot refuse safely (its refusal of an OPTIONS frees
// an answer it does not own: OPTIONS, which makes no media, is answered, one
// or 200 a second): the service lives on (the library aborted it when it
// found no descriptor for the DESCRIBE's media), answers PING within 1 s
// once the fillers have gone, and plays to ffprobe. The limit is set on the
// running service (soft and hard), below the one it raised itself at start.
TEST_F(Rtsp_streamer_service, viewers_beyond_the_descriptors_that_another_server_holds_leave_the_service_up)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while the service has none left";
#endif
    const std::string mjpeg_type = "keldo::cmp::plg::streamer::Mjpeg_streamer";
    enum class Fillers
    {
        control_port,
        mjpeg_viewers,
        events_port,
        publish_port,
        pull_port,
    };
    struct Case
    {
        const char* what;
        Fillers fillers;
        // Sent on the client's connection while the fillers are held.
        const char* request;
        // That many a second for 2 s, or once.
        int per_second;
    };
    const auto zeromq = [](Fillers fillers)
    {
        return fillers == Fillers::events_port || fillers == Fillers::publish_port ||
               fillers == Fillers::pull_port;
    };
    for (const Case& c :
         {Case{"control-port connections, DESCRIBE", Fillers::control_port, "DESCRIBE", 0},
          Case{"MJPEG viewers, DESCRIBE", Fillers::mjpeg_viewers, "DESCRIBE", 0},
          Case{"control-port connections, OPTIONS", Fillers::control_port, "OPTIONS", 0},
          Case{"control-port connections, 200 OPTIONS a second", Fillers::control_port, "OPTIONS", 200},
          Case{"events-port connections, DESCRIBE", Fillers::events_port, "DESCRIBE", 0},
          Case{"Publish-port connections, DESCRIBE", Fillers::publish_port, "DESCRIBE", 0},
          Case{"Pull-port connections, DESCRIBE", Fillers::pull_port, "DESCRIBE", 0}})
    {
        SCOPED_TRACE(c.what);
        const bool mjpeg = c.fillers == Fillers::mjpeg_viewers;
        {
            // Started with a soft limit below the hard one, which it raises.
            rlimit mine{};
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &mine), 0);
            rlimit lowered = mine;
            lowered.rlim_cur = std::min<rlim_t>(mine.rlim_max / 2, 1024);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
            start_service();
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &mine), 0);
            ASSERT_FALSE(HasFatalFailure());
        }
        const int mjpeg_port = free_loopback_port();
        const int publish_port = free_loopback_port();
        const int pull_port = free_loopback_port();
        if (zeromq(c.fillers))
        {
            // A Network Writer that publishes and a Network Reader that
            // pulls, each bound on a port of its own, beside the stream.
            const auto bound = [](const std::string& behavior, int port)
            {
                return property("network_behavior", behavior) + property("protocol", "tcp") +
                       property("host", "127.0.0.1") + property("port", std::to_string(port));
            };
            client_->set_pipeline(parse_pipeline(
                v2_pipeline(gst_test_source(Test_video::h264, streamer_id) +
                            component(streamer_id, "rtsp", rtsp_type,
                                      property("host_override", "127.0.0.1") + property("port", port_) +
                                          property("username", user) + property("password", password)) +
                            component(30, "writer", "keldo::cmp::plg::network::writer::Network_writer",
                                      bound("Publish_subscribe_fast", publish_port)) +
                            component(31, "reader", "keldo::cmp::plg::network::reader::Network_reader",
                                      bound("pull", pull_port)))));
            ASSERT_NO_FATAL_FAILURE(start());
        }
        else if (mjpeg)
        {
            // The test source's JPEG frames go to both streamers.
            client_->set_pipeline(parse_pipeline(v2_pipeline(
                gst_test_source(Test_video::mjpeg, streamer_id) + connection(8, "src", 21, "vin") +
                component(streamer_id, "rtsp", rtsp_type,
                          property("host_override", "127.0.0.1") + property("port", port_) +
                              property("username", user) + property("password", password)) +
                component(21, "mjpeg", mjpeg_type,
                          property("host_override", "127.0.0.1") +
                              property("port", std::to_string(mjpeg_port)) + property("path", "/video")))));
            ASSERT_NO_FATAL_FAILURE(start());
        }
        else
            ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
        // The service raised its soft limit of open files to the hard one.
        rlimit own{};
        ASSERT_EQ(::prlimit(process_->pid(), RLIMIT_NOFILE, nullptr, &own), 0);
        EXPECT_EQ(own.rlim_cur, own.rlim_max);
        // GStreamer's plugins are loaded, as they are once anyone has played.
        ASSERT_EQ(probe(uri()).rfind(mjpeg ? "mjpeg|640|480" : "h264|640|480", 0), 0u) << process_->output();
        const std::size_t limit = zeromq(c.fillers) ? 256 : open_descriptors(process_->pid()) + 150;
        ASSERT_LT(open_descriptors(process_->pid()) + 100, limit);
        ASSERT_TRUE(limit_descriptors(process_->pid(), limit));
        Rtsp_request_client rtsp(std::stoi(port_));
        ASSERT_NE(rtsp.request("OPTIONS", uri(false)).find(" 200 "), std::string::npos) << process_->output();

        const std::string control = service_.control();
        const int control_port = std::stoi(control.substr(control.rfind(':') + 1));
        const int filled_port = c.fillers == Fillers::mjpeg_viewers  ? mjpeg_port
                                : c.fillers == Fillers::events_port  ? control_port + 1
                                : c.fillers == Fillers::publish_port ? publish_port
                                : c.fillers == Fillers::pull_port    ? pull_port
                                                                     : control_port;
        auto fillers = std::make_unique<Loopback_clients>(
            filled_port, limit + 50, mjpeg ? "GET /video HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" : "",
            mjpeg ? 4096 : 0);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::size_t held = open_descriptors(process_->pid());
        const std::string headers = std::string(c.request) == "DESCRIBE" ? "Accept: application/sdp\r\n" : "";
        std::string answer = rtsp.request(c.request, uri(false), headers);
        int answered = answer.find(" 200 ") != std::string::npos ? 1 : 0;
        const int requests = c.per_second > 0 ? 2 * c.per_second : 1;
        const auto began = std::chrono::steady_clock::now();
        for (int i = 1; i < requests && process_->running(); ++i)
        {
            std::this_thread::sleep_until(began + i * std::chrono::seconds(1) / c.per_second);
            answered +=
                rtsp.request(c.request, uri(false), headers).find(" 200 ") != std::string::npos ? 1 : 0;
        }
        std::cout << c.what << ": " << fillers->size() << " connected, the service held " << held << " of "
                  << limit << " descriptors; the first request was answered '" << answer << "', " << answered
                  << " of " << requests << " with 200\n";
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(process_->running()) << process_->output();
        if (std::string(c.request) == "OPTIONS")
        {
            EXPECT_EQ(answered, requests);
        }
        if (zeromq(c.fillers))
        {
            // A new control connection is served beside them.
            {
                Control_requests fresh(control, 5000);
                const auto asked = std::chrono::steady_clock::now();
                bool answered_fresh = false;
                try
                {
                    answered_fresh = fresh.request(v1::PING).has_response();
                }
                catch (const std::exception& e)
                {
                    ADD_FAILURE() << e.what();
                }
                EXPECT_TRUE(answered_fresh) << process_->output();
                EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
            }
            // The stream's encoder runs on beside the held connections.
            const double cpu_before = cpu_seconds(process_->pid());
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const double cpu = cpu_seconds(process_->pid()) - cpu_before;
            std::cout << c.what << ": " << cpu << " CPU seconds in 3 s while held\n";
            EXPECT_LT(cpu, 1.5) << "CPU seconds in 3 s";
            stop();
            client_->request(v1::START_PIPELINE);
            EXPECT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING))
                << process_->output();
            ASSERT_TRUE(process_->running()) << process_->output();
        }

        fillers.reset();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::size_t left = open_descriptors(process_->pid());
        Control_requests control_requests(control, 5000);
        const auto asked = std::chrono::steady_clock::now();
        bool pinged = false;
        try
        {
            pinged = control_requests.request(v1::PING).has_response();
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
        }
        EXPECT_TRUE(pinged) << left << " of " << limit << " descriptors held\n" << process_->output();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
        EXPECT_TRUE(
            wait_until([&] { return probe(uri()).rfind(mjpeg ? "mjpeg|640|480" : "h264|640|480", 0) == 0; },
                       std::chrono::seconds(60)))
            << probe(uri()) << process_->output();
        EXPECT_TRUE(process_->running());
    }
}

// Clients that stop are not held for ever: one that sends a whole request
// (DESCRIBE, with the credentials) and then nothing is closed by the RTSP
// library once its time-out for a connection without a session (60 s) has
// passed, and a viewer that PLAYs over TCP and never reads (4 KB receive
// buffer) once its connection has taken none of the bytes waiting for it for
// the write time-out (10 s), although no other viewer comes; as the README
// says.
TEST_F(Rtsp_streamer_service, clients_that_stop_are_closed_after_the_stated_time_outs)
{
    struct Case
    {
        const char* until;
        double at_least;
        double at_most;
    };
    const std::vector<Case> cases{{"describe", 55, 75}, {"play", 10, 25}};
    ASSERT_NO_FATAL_FAILURE(run(Test_video::h264));
    std::vector<std::unique_ptr<Temporary_folder>> folders;
    std::vector<std::unique_ptr<Service_process>> clients;
    for (const Case& c : cases)
    {
        folders.push_back(std::make_unique<Temporary_folder>());
        clients.push_back(stalled_viewers(*folders.back(), 1,
                                          {"--until", c.until, "--receive-buffer", "4096", "--tell-closed"}));
    }
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(std::string("a client that stops after ") + cases[i].until);
        ASSERT_TRUE(clients[i]->wait_for_output("closed 0 after", std::chrono::seconds(120)))
            << clients[i]->output();
        const auto output = clients[i]->output();
        const double after = std::stod(output.substr(output.find("closed 0 after ") + 15));
        std::cout << "a client that stops after " << cases[i].until << " is closed after " << after << " s\n";
        EXPECT_GE(after, cases[i].at_least);
        EXPECT_LE(after, cases[i].at_most);
    }
    Control_requests control(service_.control(), 5000);
    EXPECT_TRUE(control.request(v1::PING).has_response());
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
            << (after_first >> 20) << " MiB after the first cycle, " << (after_last >> 20)
            << " after the last";
    }
}

} // namespace
} // namespace keldo::test

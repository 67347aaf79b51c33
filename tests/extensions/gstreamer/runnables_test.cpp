// The launch runnable (quotes, RPC switching, lines that do not build) and
// the test RTSP server read by ffprobe.
#include "gst_runnable_launch.h"
#include "gst_runnable_rtsp.h"

#include "launch_lines.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/component_rpc.h"
#include "support/component/gst_test_support.h"
#include "support/peers/free_port.h"
#include "support/service/descriptor_limit.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;
namespace proto = keldo::pb::controlmessages::v1;
using keldo::xtn::gstreamer::Gst_runnable_launch;
using keldo::xtn::gstreamer::Gst_runnable_rtsp;

proto::RPCResponse rpc(Gst_runnable_launch& runnable, const std::string& method,
                       const std::vector<std::string>& args)
{
    auto message = keldo::test::rpc_request(runnable.rpc_id(), method, args);
    runnable.process_rpc(message);
    return keldo::test::single_rpc_response(message);
}

// The value texts of the answer's properties.
std::string values(const proto::RPCResponse& response)
{
    std::string text;
    for (const auto& property : response.propertyvalues())
        for (const auto& value : property.values())
            text += property.key() + "=" + value.stringvalue() + ";";
    return text;
}

TEST(Gst_runnable_launch, strips_one_quotation_mark_at_each_end)
{
    struct Case
    {
        const char* line;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{{"'a ! b'", "a ! b"},
                                           {"\"a ! b'", "a ! b"},
                                           {"'a ! b", "a ! b"},
                                           {"a name=\"x\"", "a name=\"x"},
                                           {"a ! 'b' ! c", "a ! 'b' ! c"},
                                           {"'", ""},
                                           {"", ""}})
        EXPECT_EQ(Gst_runnable_launch::strip_quotes(c.line), c.expected) << c.line;
}

TEST(Gst_runnable_launch, switches_lines_by_rpc)
{
    keldo::test::gst_init_once();
    keldo::test::Temporary_folder folder;
    const fs::path first = folder.path() / "first.raw";
    const fs::path second = folder.path() / "second.raw";
    Gst_runnable_launch runnable(
        {"'" + keldo::test::writer_line(first) + "'", keldo::test::writer_line(second)}, "");
    EXPECT_EQ(runnable.rpc_id(), "keldo::xtn::gstreamer::Gst_runnable_launch");
    EXPECT_EQ(runnable.type(), 1);
    EXPECT_TRUE(runnable.has_capability("pipeline_service"));
    EXPECT_TRUE(runnable.has_capability("rpc"));

    runnable.start();
    ASSERT_TRUE(keldo::test::wait_until([&] { return keldo::test::size_of(first) > 0; }));

    struct Case
    {
        std::vector<std::string> args;
        std::string answer;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"gst-launch-id"}, "", ""},
        {{"gst-launch-id", "x"}, "gst-launch-id=0;", "Cannot parse property value 'x'"},
        {{"gst-launch-id", "-1"}, "gst-launch-id=0;", ""},
        {{"gst-launch-id", "2"}, "gst-launch-id=0;", ""},
        {{"gst-launch-id", "1"}, "gst-launch-id=1;", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto response = rpc(runnable, "set", c.args);
        EXPECT_EQ(values(response), c.answer);
        if (c.error.empty())
            EXPECT_EQ(response.errors_size(), 0);
        else
        {
            ASSERT_EQ(response.errors_size(), 1);
            EXPECT_NE(response.errors(0).find(c.error), std::string::npos) << response.errors(0);
        }
    }
    EXPECT_EQ(runnable.current_index(), 1u);
    EXPECT_EQ(values(rpc(runnable, "get", {"gst-launch-id"})), "gst-launch-id=1;");

    // The second line plays, the first has stopped.
    const auto first_size = keldo::test::size_of(first);
    ASSERT_TRUE(keldo::test::wait_until([&] { return keldo::test::size_of(second) > 0; }));
    const auto second_size = keldo::test::size_of(second);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(keldo::test::size_of(first), first_size);
    EXPECT_GT(keldo::test::size_of(second), second_size);
    runnable.stop();
    const auto stopped = keldo::test::size_of(second);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(keldo::test::size_of(second), stopped);
}

TEST(Gst_runnable_launch, lines_that_do_not_build_leave_it_idle_or_keep_the_running_one)
{
    keldo::test::gst_init_once();
    keldo::test::Temporary_folder folder;
    const fs::path file = folder.path() / "out.raw";
    const keldo::test::Captured_log log(keldo::log::Severity::Error);
    Gst_runnable_launch idle({"nosuchelement"}, "0");
    EXPECT_TRUE(log.mentions("no element \"nosuchelement\"")) << testing::PrintToString(log.messages());
    EXPECT_EQ(idle.rpc_id(), "keldo::xtn::gstreamer::Gst_runnable_launch0");
    EXPECT_EQ(idle.pipeline(), nullptr);
    idle.start();
    idle.stop();

    Gst_runnable_launch running({keldo::test::writer_line(file), "nosuchelement"}, "");
    running.start();
    ASSERT_TRUE(keldo::test::wait_until([&] { return keldo::test::size_of(file) > 0; }));
    const auto response = rpc(running, "set", {"gst-launch-id", "1"});
    EXPECT_EQ(values(response), "gst-launch-id=0;");
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_NE(response.errors(0).find("Cannot build launch line 1"), std::string::npos) << response.errors(0);
    const auto size = keldo::test::size_of(file);
    EXPECT_TRUE(keldo::test::wait_until([&] { return keldo::test::size_of(file) > size; }));
    running.stop();

    // A single element goes into a pipeline of its own.
    const auto single = Gst_runnable_launch::build_pipeline("fakesink");
    ASSERT_TRUE(single);
    EXPECT_TRUE(GST_IS_PIPELINE(single.get()));
}

std::string ffprobe_codec(int port)
{
    const auto lines =
        keldo::test::command_output_lines("timeout 30 ffprobe -v error -rtsp_transport tcp -select_streams "
                                          "v:0 -show_entries stream=codec_name -of "
                                          "default=nw=1:nk=1 rtsp://127.0.0.1:" +
                                          std::to_string(port) + "/test 2>&1");
    return lines.empty() ? std::string() : lines.front();
}

const char* const rtsp_line =
    "( videotestsrc is-live=true ! video/x-raw,width=64,height=48 ! x264enc tune=zerolatency ! "
    "rtph264pay name=pay0 pt=96 )";

TEST(Gst_runnable_rtsp, serves_h264_to_clients_that_share_one_media)
{
    keldo::test::gst_init_once();
    const int port = keldo::test::free_loopback_port();
    Gst_runnable_rtsp server(rtsp_line, static_cast<std::uint32_t>(port));
    EXPECT_EQ(server.type(), 0);
    EXPECT_TRUE(server.has_capability("pipeline_service"));
    server.stop(); // before start: nothing

    keldo::test::Captured_log log;
    auto run = std::async(std::launch::async, [&] { server.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return keldo::test::loopback_port_open(port); }));
    // The clients come one after the other: Debian's gst-rtsp-server (1.22)
    // aborts on its own assertion in gst_rtsp_media_get_rates now and then
    // when two clients set up one shared media at the same moment.
    EXPECT_EQ(ffprobe_codec(port), "h264");
    EXPECT_EQ(ffprobe_codec(port), "h264");
    server.stop();
    EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::string output = log.take("");
    EXPECT_NE(output.find("stream ready at rtsp://127.0.0.1:" + std::to_string(port) + "/test\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("g_main_loop_run ended"), std::string::npos);
    EXPECT_FALSE(keldo::test::loopback_port_open(port)) << "the server is gone";
    server.stop(); // after start returned: nothing
}

// More viewers than this process has descriptors, each DESCRIBEing and then
// idling: the test server hands no client to the RTSP library while too few
// descriptors are free, closing the others, so the process lives on (the
// library would abort it when it found none for a client it took) and the
// server plays to ffprobe once the limit is back.
TEST(Gst_runnable_rtsp, viewers_beyond_the_descriptors_are_closed_and_the_server_serves_on)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own while this process has none left";
#endif
    keldo::test::gst_init_once();
    const int port = keldo::test::free_loopback_port();
    Gst_runnable_rtsp server(rtsp_line, static_cast<std::uint32_t>(port));
    auto run = std::async(std::launch::async, [&] { server.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return keldo::test::loopback_port_open(port); }));
    ASSERT_EQ(ffprobe_codec(port), "h264");

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::size_t lowered_to = keldo::test::open_descriptors(::getpid()) + 150;
    keldo::test::Temporary_folder folder;
    // Started before the limit is lowered, which it keeps.
    keldo::test::Service_process viewers(
        "/usr/bin/python3",
        {std::string(KELDO_TEST_SUPPORT_DIR) + "/peers/rtsp/stalled_viewers.py",
         "rtsp://127.0.0.1:" + std::to_string(port) + "/test", std::to_string(lowered_to + 50), "--until",
         "describe", "--refused-too"},
        folder.path());
    rlimit lowered = limit;
    lowered.rlim_cur = static_cast<rlim_t>(lowered_to);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool done = viewers.wait_for_output("playing", std::chrono::seconds(120));
    viewers.send(SIGKILL);
    viewers.wait_for_exit();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(done) << viewers.output();
    int served = 0;
    int refused = 0;
    ASSERT_EQ(std::sscanf(viewers.output().c_str(), "playing %d refused %d", &served, &refused), 2)
        << viewers.output();
    std::cout << served << " viewers served, " << refused << " closed, at a limit of " << lowered_to
              << " descriptors\n";
    EXPECT_GE(served, 10);
    EXPECT_GE(refused, 50);
    EXPECT_TRUE(
        keldo::test::wait_until([&] { return ffprobe_codec(port) == "h264"; }, std::chrono::seconds(60)));
    server.stop();
    EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

// Viewers that read slower than the stream comes (0.3 and 0.8 times its
// rate, default buffers) while a viewer joins 25 s later, on the example's
// line (a media that is not live, which the late viewer's PLAY seeks back):
// the library, left to itself, queues what the slow ones cannot take, meets
// the seek's earlier timestamps behind that queue and aborts the process on
// its own assertion. The door closes a viewer whose connection has had no
// room for what waits for it for the bound, so the process lives on, and
// the late viewer gets its frames.
TEST(Gst_runnable_rtsp, viewers_slower_than_the_stream_are_closed_and_a_late_viewer_plays)
{
    keldo::test::gst_init_once();
    const int port = keldo::test::free_loopback_port();
    Gst_runnable_rtsp server("( videotestsrc ! x264enc ! rtph264pay name=pay0 pt=96 )",
                             static_cast<std::uint32_t>(port));
    auto run = std::async(std::launch::async, [&] { server.start(); });
    ASSERT_TRUE(keldo::test::wait_until([&] { return keldo::test::loopback_port_open(port); }));
    const std::string uri = "rtsp://127.0.0.1:" + std::to_string(port) + "/test";
    keldo::test::Temporary_folder folder;
    keldo::test::Service_process slow(
        "/usr/bin/python3",
        {std::string(KELDO_TEST_SUPPORT_DIR) + "/peers/rtsp/throttled_viewers.py", uri, "0.3", "0.8"},
        folder.path());
    ASSERT_TRUE(slow.wait_for_output("playing", std::chrono::seconds(60))) << slow.output();
    std::this_thread::sleep_for(std::chrono::seconds(25));
    int frames = 0;
    for (const auto& line :
         keldo::test::command_output_lines("timeout 60 ffmpeg -nostdin -v error -rtsp_transport tcp -i '" +
                                           uri + "' -frames:v 60 -f framemd5 - 2>/dev/null"))
        frames += !line.empty() && line[0] != '#' ? 1 : 0;
    std::cout << "the viewer 25 s after the slow ones got " << frames << " of 60 frames; the slow ones:\n"
              << slow.output();
    EXPECT_EQ(frames, 60);
    server.stop();
    EXPECT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(Gst_runnable_rtsp, a_port_in_use_is_reported_and_nothing_announced)
{
    keldo::test::gst_init_once();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(fd, 1), 0);
    const int port = ntohs(address.sin_port);
    Gst_runnable_rtsp server(rtsp_line, static_cast<std::uint32_t>(port));
    const keldo::test::Captured_log log;
    auto run = std::async(std::launch::async, [&] { server.start(); });
    const bool returned = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned)
        server.stop();
    ::close(fd);
    EXPECT_TRUE(returned);
    EXPECT_FALSE(log.mentions("stream ready")) << testing::PrintToString(log.messages());
    EXPECT_TRUE(log.mentions("gstreamer rtsp-server: could not listen on port " + std::to_string(port)));
}

} // namespace

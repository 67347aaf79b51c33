// The UDP Streamer: RTP H.264 reaches a gst-launch-1.0 receiver on loopback
// and, inside a network namespace of the test's own, a receiver joined to a
// multicast group; the first media message holds the message thread for a
// second; a host that tries to add an element adds none.
#include "streamer_support.h"
#include "support/peers/free_udp_port.h"
#include "support/peers/namespace_self_run.h"
#include "support/wait.h"

#include <filesystem>

namespace keldo::test
{
namespace
{

// Sends raw frames to the host and port and gives what a receiver bound to
// the address got, as H.264 frames in a file.
int frames_received(const std::string& host, const std::string& receiver_address)
{
    Temporary_folder folder;
    const auto port = free_loopback_udp_port();
    const auto file = (folder.path() / "received.h264").string();
    auto receiver = gst_receiver(
        folder, "udpsrc address=" + receiver_address + " auto-multicast=true port=" + std::to_string(port) +
                    " caps=application/x-rtp,media=video,encoding-name=H264,payload=96,clock-rate=90000 ! "
                    "rtph264depay ! h264parse ! video/x-h264,stream-format=byte-stream ! filesink location=" +
                    file);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto streamer =
        running_streamer(udp_plugin, {{"host_override", host}, {"port", std::uint32_t(port)}});
    feed(*streamer, messages_of(test_frames(90, false), 14));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(streamer->stop_component());
    finish(*receiver);
    EXPECT_EQ(probe(file).front(), "h264|640|480");
    return frame_count(file);
}

TEST(Udp_streamer, sends_rtp_h264_that_a_receiver_decodes_and_the_first_message_takes_a_second)
{
    const auto streamer = running_streamer(udp_plugin, {{"host_override", std::string("127.0.0.1")},
                                                        {"port", std::uint32_t(free_loopback_udp_port())}});
    const auto started = std::chrono::steady_clock::now();
    feed(*streamer, {video_message(test_frames(1, false).front(), 14)}, std::chrono::milliseconds(0));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
    EXPECT_TRUE(streamer->stop_component());

    EXPECT_GT(frames_received("127.0.0.1", "127.0.0.1"), 30);
}

TEST(Udp_streamer, multicast_inside_a_namespace)
{
    if (inside_test_namespace())
        GTEST_SKIP() << "run by the namespace test";
    Network_namespace space;
    ASSERT_TRUE(space.available()) << space.error();
    const auto output = run_inside(space, "Udp_streamer_inside.multicast_group_receives_the_stream");
    EXPECT_TRUE(passed(output)) << output;
}

TEST(Udp_streamer_inside, multicast_group_receives_the_stream)
{
    if (!inside_test_namespace())
        GTEST_SKIP() << "runs inside the namespace of Udp_streamer.multicast_inside_a_namespace";
    EXPECT_GT(frames_received("239.255.42.42", "239.255.42.42"), 30);
}

TEST(Udp_streamer, a_host_that_tries_to_add_an_element_adds_none)
{
    Temporary_folder folder;
    const auto target = folder.path() / "injected";
    const auto streamer = running_streamer(
        udp_plugin, {{"host_override", std::string("x\" ! filesink location=" + target.string() + " x=\"")},
                     {"port", std::uint32_t(free_loopback_udp_port())}});
    feed(*streamer, messages_of(test_frames(10, false), 14), std::chrono::milliseconds(20));
    EXPECT_TRUE(streamer->stop_component());
    EXPECT_FALSE(std::filesystem::exists(target));
}

} // namespace
} // namespace keldo::test

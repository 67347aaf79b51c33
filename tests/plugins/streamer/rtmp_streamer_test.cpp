// The RTMP Streamer: H.264 input with sound from the default ALSA device (the
// null device behind ALSA's file plugin, which reads silence that the test
// writes into a FIFO at the real rate, through an ALSA configuration in the
// test's own home folder)
// published to ffmpeg as a one-shot RTMP server, which records an FLV with
// H.264 and AAC at 96000 Hz; a password with blanks and "!" stays one value
// and never reaches the log, nor GStreamer's print of the description; messages before start and after stop
// are ignored.
#include "keldo/auth/secret.h"

#include "streamer_support.h"
#include "support/captured_log.h"
#include "support/environment_variable.h"
#include "support/peers/free_port.h"
#include "support/peers/paced_silence.h"
#include "support/wait.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

namespace keldo::test
{
namespace
{

class Rtmp_streamer_test : public ::testing::Test
{
  protected:
    Rtmp_streamer_test() { write_paced_silence_asoundrc(folder_.path(), folder_.path() / "silence"); }

    Temporary_folder folder_;
    Environment_variable home_{"HOME", folder_.path().string()};
};

TEST_F(Rtmp_streamer_test, publishes_h264_and_aac_to_an_rtmp_server)
{
    Captured_log log;
    // GStreamer prints each description it parses at this level.
    Captured_gst_debug parsed("GST_PIPELINE", GST_LEVEL_INFO);
    Paced_silence silence(folder_.path() / "silence");
    const auto frames = test_frames(90, true);
    const std::string port = std::to_string(free_loopback_port());
    const std::string location = "rtmp://127.0.0.1:" + port + "/live/stream";
    const auto file = (folder_.path() / "published.flv").string();
    Service_process server(
        "/usr/bin/ffmpeg",
        {"-hide_banner", "-loglevel", "error", "-listen", "1", "-i", location, "-c", "copy", "-y", file},
        folder_.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(700));

    const std::string password = "pa ss! \"w0rd\"";
    auto streamer = create_plugin(rtmp_plugin, "rtmp");
    set_value(*streamer, "location", location);
    set_value(*streamer, "password", auth::Secret(password));
    // Before start, messages are ignored.
    EXPECT_TRUE(streamer->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(streamer->start_component());
    // Frames that come before the streamer has built its pipeline are
    // dropped, as for any live stream; on a loaded machine building it and
    // connecting to the server can take seconds. The counted frames go once
    // the server writes what it receives.
    const auto messages = messages_of(frames, 28);
    const auto ready_by = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::size_t i = 0; std::chrono::steady_clock::now() < ready_by; i = (i + 1) % messages.size())
    {
        std::error_code error;
        if (std::filesystem::file_size(file, error) > 0 && !error)
            break;
        feed(*streamer, {messages[i]});
    }
    ASSERT_GT(std::filesystem::file_size(file), 0u) << server.output();
    feed(*streamer, messages);
    EXPECT_TRUE(streamer->stop_component());
    EXPECT_EQ(server.wait_for_exit(std::chrono::seconds(15)), 0) << server.output();

    const auto streams = probe(file);
    EXPECT_THAT(streams, ::testing::Contains("h264|640|480"));
    EXPECT_THAT(streams, ::testing::Contains("aac|96000"));
    EXPECT_THAT(command_output_lines("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                     "stream=nb_read_packets -of csv=p=0 '" +
                                     file + "'"),
                ::testing::Not(::testing::Contains("0")));
    EXPECT_GT(frame_count(file), 45);
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("w0rd"), std::string::npos) << line;
    bool sink_parsed = false;
    for (const auto& text : parsed.texts())
    {
        sink_parsed |= text.find("rtmp2sink name=rtmpsink") != std::string::npos;
        EXPECT_EQ(text.find("w0rd"), std::string::npos) << text;
    }
    EXPECT_TRUE(sink_parsed);
}

TEST_F(Rtmp_streamer_test, messages_before_start_and_after_stop_are_ignored)
{
    auto streamer = create_plugin(rtmp_plugin, "rtmp");
    ASSERT_TRUE(streamer->initialize_component(cmp::Component_context()));
    auto message = video_message("abc", 28);
    EXPECT_FALSE(streamer->receive("input", base_type_message(message), cmp::Delivery_record{}));
    ASSERT_TRUE(streamer->start_component());
    EXPECT_TRUE(streamer->stop_component());
    EXPECT_FALSE(streamer->receive("input", base_type_message(message), cmp::Delivery_record{}));
    EXPECT_EQ(message->data(0).buffer(), "abc");
}

} // namespace
} // namespace keldo::test

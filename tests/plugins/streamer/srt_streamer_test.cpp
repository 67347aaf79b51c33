// The SRT Streamer: raw and H.264 input reach an ffprobe and a gst-launch-1.0
// receiver as an MPEG transport stream of H.264 through the SRT listener; the
// messages stay intact; a message builds and starts a pipeline per described
// item without streaming its own frames; streams that cannot be sent fail
// with their line; a viewer who joins late gets live frames; a port that is
// taken is logged once.
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/gst/impl/restart_delay_seam.h"

#include "streamer_support.h"
#include "support/captured_log.h"
#include "support/peers/free_udp_port.h"
#include "support/wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <sstream>

namespace keldo::test
{
namespace
{

TEST(Srt_streamer, streams_raw_and_h264_input_as_h264_in_mpeg_ts_to_two_receivers)
{
    struct Case
    {
        const char* what;
        bool h264;
        std::int32_t codec_id;
    };
    for (const Case& c : {Case{"raw, Other encoder chain", false, 14}, Case{"H.264", true, 28}})
    {
        SCOPED_TRACE(c.what);
        Temporary_folder folder;
        const auto frames = test_frames(150, c.h264);
        const auto messages = messages_of(frames, c.codec_id);
        const std::string port = std::to_string(free_loopback_udp_port());
        const auto streamer = running_streamer(srt_plugin, {{"host_override", std::string("127.0.0.1")},
                                                            {"port", std::uint32_t(std::stoul(port))}});
        feed(*streamer, {messages.front()});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        const std::string uri = "srt://127.0.0.1:" + port;
        const auto file = (folder.path() / "received.h264").string();
        auto receiver =
            gst_receiver(folder, "srtsrc uri=" + uri +
                                     " ! tsdemux ! h264parse ! "
                                     "video/x-h264,stream-format=byte-stream ! filesink location=" +
                                     file);
        auto probed = std::async(std::launch::async, [&] { return probe(uri, "-analyzeduration 2000000"); });
        // Both have joined before the first key frame is encoded.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        feed(*streamer, {messages.begin() + 1, messages.end()});
        finish(*receiver);
        EXPECT_TRUE(streamer->stop_component());
        const auto streams = probed.get();

        EXPECT_EQ(streams, (std::vector<std::string>{"h264|640|480", "mpegts"}));
        EXPECT_GT(frame_count(file), 60) << receiver->output();
        EXPECT_EQ(probe(file), (std::vector<std::string>{"h264|640|480", "h264"}));
        // Every receiver of the same messages still finds them whole.
        for (std::size_t i = 0; i < messages.size(); ++i)
            ASSERT_EQ(messages[i]->data(0).buffer(), frames[i]) << i;
    }
}

// The key that h264_receiver.py prints for an access unit: its first coded
// slice's length and first and last bytes.
std::string slice_key(const std::string& unit)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = unit.find(std::string("\0\0\1", 3)); at != std::string::npos;
         at = unit.find(std::string("\0\0\1", 3), at + 3))
        starts.push_back(at + 3);
    for (std::size_t i = 0; i < starts.size(); ++i)
    {
        const std::size_t begin = starts[i];
        if (begin >= unit.size())
            continue;
        const int type = static_cast<unsigned char>(unit[begin]) & 0x1F;
        if (type < 1 || type > 5)
            continue;
        std::size_t end = i + 1 < starts.size() ? starts[i + 1] - 3 : unit.size();
        while (end > begin && unit[end - 1] == '\0')
            --end;
        const std::string slice = unit.substr(begin, end - begin);
        const auto hex = [](const std::string& bytes)
        {
            static const char digits[] = "0123456789abcdef";
            std::string text;
            for (const char c : bytes)
            {
                text += digits[static_cast<unsigned char>(c) >> 4];
                text += digits[static_cast<unsigned char>(c) & 0xF];
            }
            return text;
        };
        return std::to_string(slice.size()) + ":" + hex(slice.substr(0, 48)) + ":" +
               hex(slice.substr(slice.size() < 16 ? 0 : slice.size() - 16));
    }
    return std::string();
}

// Nobody watches for the first seconds; a viewer who joins then gets what is
// live, not the frames of the time nobody watched. The listener once held the
// stream until a viewer came, so that the frames of that time queued up and
// a late viewer stayed that far behind for good.
TEST(Srt_streamer, a_viewer_who_joins_late_gets_live_frames)
{
    Temporary_folder folder;
    // Noise, so that no two frames are alike and each received one names the
    // frame it was.
    const auto frames =
        gst_buffers("videotestsrc pattern=snow num-buffers=240 ! "
                    "video/x-raw,format=I420,width=640,height=480,framerate=30/1 ! "
                    "x264enc tune=zerolatency key-int-max=15 ! "
                    "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=false");
    const auto messages = messages_of(frames, 28);
    std::map<std::string, std::size_t> index_of;
    for (std::size_t i = 1; i < frames.size(); ++i)
        ASSERT_TRUE(index_of.emplace(slice_key(frames[i]), i).second) << "frame " << i << " is not unique";
    const std::string port = std::to_string(free_loopback_udp_port());
    const auto streamer = running_streamer(
        srt_plugin, {{"host_override", std::string("127.0.0.1")}, {"port", std::uint32_t(std::stoul(port))}});

    std::vector<std::chrono::steady_clock::time_point> sent(messages.size());
    auto feeding = std::async(std::launch::async,
                              [&]
                              {
                                  for (std::size_t i = 0; i < messages.size(); ++i)
                                  {
                                      sent[i] = std::chrono::steady_clock::now();
                                      feed(*streamer, {messages[i]});
                                  }
                              });
    std::this_thread::sleep_for(std::chrono::seconds(4));
    Service_process receiver(KELDO_TEST_PYTHON, {KELDO_TEST_H264_RECEIVER, "srt://127.0.0.1:" + port, "3"},
                             folder.path());
    ASSERT_EQ(receiver.wait_for_exit(std::chrono::seconds(20)), 0) << receiver.output();
    feeding.get();
    EXPECT_TRUE(streamer->stop_component());

    std::size_t matched = 0;
    std::istringstream lines(receiver.output());
    for (std::string line; std::getline(lines, line);)
    {
        const auto space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const auto found = index_of.find(line.substr(space + 1));
        if (found == index_of.end())
            continue;
        ++matched;
        const std::chrono::steady_clock::time_point arrived{std::chrono::nanoseconds(std::stoll(line))};
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - sent[found->second]);
        EXPECT_LT(age.count(), 500) << "frame " << found->second;
    }
    EXPECT_GT(matched, 30u) << receiver.output().substr(0, 2000);
}

// A port that another socket holds: the listener's error reaches the log
// once, with the port, instead of GStreamer's debug output alone.
TEST(Srt_streamer, a_port_that_is_taken_logs_one_error_naming_it)
{
    const unsigned short port = free_loopback_udp_port();
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    Captured_log log;
    // The restarts after the error come at once and post it anew each time.
    ext::gst::impl::set_restart_delay_for_tests(std::chrono::milliseconds(100));
    const auto streamer = running_streamer(
        srt_plugin, {{"host_override", std::string("127.0.0.1")}, {"port", std::uint32_t(port)}});
    const auto frames = test_frames(2, true);
    feed(*streamer, messages_of(frames, 28));
    const std::string named = "127.0.0.1:" + std::to_string(port);
    const auto error_lines = [&]
    {
        std::size_t count = 0;
        for (const auto& line : log.lines())
            count += line.find("[Error]") != std::string::npos && line.find(named) != std::string::npos;
        return count;
    };
    EXPECT_TRUE(wait_until([&] { return error_lines() > 0; })) << testing::PrintToString(log.lines());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(error_lines(), 1u) << testing::PrintToString(log.lines());
    EXPECT_TRUE(streamer->stop_component());
    ext::gst::impl::set_restart_delay_for_tests(std::chrono::milliseconds(-1));
    ::close(holder);
}

TEST(Srt_streamer, each_described_item_builds_a_pipeline_and_its_own_frames_are_not_pushed)
{
    Captured_gst_debug base("kld_base", GST_LEVEL_DEBUG);
    Captured_log log;
    const std::string port = std::to_string(free_loopback_udp_port());
    const auto streamer = running_streamer(
        srt_plugin, {{"host_override", std::string("127.0.0.1")}, {"port", std::uint32_t(std::stoul(port))}});
    const auto frames = test_frames(1, false);
    auto message = video_message(frames.front(), 14);
    describe(*message->add_data(), 14, 640, 480);
    message->mutable_data(1)->set_buffer(frames.front());
    // An item without a time base is no description.
    describe(*message->add_data(), 14, 640, 480);
    message->mutable_data(2)->mutable_metadata()->clear_timebase();
    feed(*streamer, {message}, std::chrono::milliseconds(0));
    EXPECT_TRUE(wait_until([&] { return base.count("PIPELINE_BASE - start") == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(base.count("PIPELINE_BASE - start"), 2u);
    EXPECT_TRUE(streamer->stop_component());
    // A later start builds anew from the next described message.
    EXPECT_TRUE(streamer->start_component());
    feed(*streamer, {video_message(frames.front(), 14)}, std::chrono::milliseconds(0));
    EXPECT_TRUE(wait_until([&] { return base.count("PIPELINE_BASE - start") == 3; }));
    EXPECT_FALSE(log.mentions("Could not build"));
}

TEST(Srt_streamer, streams_it_cannot_send_fail_with_their_line)
{
    struct Case
    {
        const char* what;
        std::int32_t codec_id;
        bool clear_codec_id;
        std::string line;
    };
    const Case cases[] = {
        {"no codec id: the tail alone does not parse", 28, true,
         "Gst_pipeline:: Could not build the pipeline ' ! mpegtsmux"},
        {"JPEG", 8, false, "an MPEG transport stream cannot carry the codec CODEC_ID_MJPEG"},
    };
    for (const auto& c : cases)
    {
        Captured_log log;
        const auto streamer = running_streamer(srt_plugin, {{"host_override", std::string("127.0.0.1")}});
        auto message = video_message("abc", c.codec_id);
        if (c.clear_codec_id)
            message->mutable_data(0)
                ->mutable_metadata()
                ->mutable_codec()
                ->mutable_properties()
                ->MutableExtension(data::MediaCodecProperties::MediaProperties)
                ->clear_codecid();
        feed(*streamer, {message, video_message("def", c.codec_id)}, std::chrono::milliseconds(0));
        EXPECT_TRUE(wait_until([&] { return log.mentions(c.line); })) << c.what;
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) {
                                    return l.find("[Error]") != std::string::npos &&
                                           l.find(c.line) != std::string::npos;
                                }))
            << c.what;
        EXPECT_TRUE(streamer->stop_component());
    }
}

} // namespace
} // namespace keldo::test

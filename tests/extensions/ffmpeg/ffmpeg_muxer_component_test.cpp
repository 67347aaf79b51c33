// The Media Multiplexer in a pipeline of its own: packets of ffmpeg's clips
// and of the Media Encoder written into mp4, mkv and mpegts files that
// ffprobe, GStreamer and mediainfo read back; sync mode's time-stamped
// files; files that are never overwritten; and the refused set-ups.
#include "ffmpeg_fixture.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include "support/captured_log.h"
#include "support/ffmpeg_media.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>

namespace
{
using namespace keldo::test::ffmpeg;
using keldo::test::Captured_log;
using keldo::test::Temporary_folder;
namespace fs = std::filesystem;
namespace fx = keldo::ext::ffmpeg;

// A packet message of the clip with the input pipe it goes to.
struct Routed
{
    std::string pipe;
    std::shared_ptr<pbc::BaseType> message;
};

// Every packet of the clip in file order: stream 0 to "video1", stream 1 to "audio".
std::vector<Routed> routed_packets(const fs::path& path)
{
    std::vector<Routed> routed;
    const auto input = open_input(path);
    if (!input)
        return routed;
    fx::Packet_pointer packet(av_packet_alloc());
    std::uint64_t counts[2] = {0, 0};
    while (av_read_frame(input.get(), packet.get()) >= 0)
    {
        const int stream = packet->stream_index;
        if (stream < 2)
            routed.push_back(
                {stream == 0 ? "video1" : "audio",
                 fx::packet_to_message("src", std::to_string(stream), input, *packet, ++counts[stream])});
        av_packet_unref(packet.get());
    }
    return routed;
}

void set_grabbing_time(pbc::BaseType& message, std::uint64_t microseconds)
{
    auto& coordinates = *message.mutable_coordinates();
    for (int i = coordinates.size() - 1; i >= 0; --i)
        if (coordinates.Get(i).HasExtension(Time::coordinate) &&
            coordinates.Get(i).GetExtension(Time::coordinate).format() == Time::UtcEpoch)
            coordinates.DeleteSubrange(i, 1);
    fx::add_time_coordinate(coordinates, Time::Grabber, Time::UtcEpoch, microseconds);
}

std::shared_ptr<pbc::BaseType> sync_message(double value)
{
    auto message = std::make_shared<pbc::BaseType>();
    auto& sensor = *message->add_sensors();
    sensor.set_data(keldo::pb::container::v1::sensors::Sensor::DOUBLE);
    sensor.add_doublevalue(value);
    return message;
}

// A multiplexer whose listed input pipes are connected.
class Muxer : public Connected_component
{
  public:
    Muxer(const std::vector<std::string>& pipes,
          const std::vector<std::pair<std::string, keldo::cmp::Property_value>>& values)
        : Connected_component(muxer_type, pipes, values)
    {
    }
};

std::string probe(const fs::path& path, const std::string& arguments)
{
    return command_bytes("ffprobe -v error " + arguments + " '" + path.string() + "'");
}

// "codec_type,nb_read_frames" of every stream, one a line.
std::string stream_summary(const fs::path& path)
{
    return probe(path, "-count_frames -show_entries stream=codec_type,nb_read_frames -of csv=p=0");
}

// Per stream: the first packet's pts and dts, and the pts of its key frames.
struct Packets_of_stream
{
    std::string first_pts, first_dts;
    int keys = 0;
    int packets = 0;
};
std::map<int, Packets_of_stream> packet_summary(const fs::path& path)
{
    std::map<int, Packets_of_stream> streams;
    std::istringstream lines(probe(path, "-show_entries packet=stream_index,pts,dts,flags -of csv=p=0"));
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string index, pts, dts, flags;
        std::getline(fields, index, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        std::getline(fields, flags, ',');
        if (index.empty() || !std::isdigit(static_cast<unsigned char>(index[0])))
            continue;
        auto& stream = streams[std::stoi(index)];
        if (stream.packets++ == 0)
        {
            stream.first_pts = pts;
            stream.first_dts = dts;
        }
        if (flags.find('K') != std::string::npos)
            ++stream.keys;
    }
    return streams;
}

TEST(Media_multiplexer, remuxes_video_and_audio_into_containers_that_readers_accept)
{
    const auto packets = routed_packets(clip("av.mp4"));
    ASSERT_GT(packets.size(), 100u);
    const auto video_packets =
        std::count_if(packets.begin(), packets.end(), [](const Routed& r) { return r.pipe == "video1"; });
    Temporary_folder folder;
    for (const std::string format : {"mp4", "matroska", "mpegts"})
    {
        SCOPED_TRACE(format);
        const auto path = folder.path() / ("out." + format);
        Captured_log log;
        {
            Muxer muxer({"video1", "audio"}, {{"output_id", path.string()}, {"format_id", format}});
            ASSERT_TRUE(muxer.started);
            for (const auto& routed : packets)
                EXPECT_TRUE(muxer.receive(routed.pipe, routed.message));
        }
        // Pipe order: video1 then audio. The file opens at the first key
        // frame of video1 after both streams are known: the second one.
        const std::string summary = stream_summary(path);
        EXPECT_EQ(summary.substr(0, summary.find('\n')), "video," + std::to_string(video_packets - 25));
        EXPECT_NE(summary.find("\naudio,"), std::string::npos) << summary;
        const auto streams = packet_summary(path);
        ASSERT_EQ(streams.size(), 2u) << log_text(log);
        if (format != "mpegts")
            for (const auto& [index, stream] : streams)
            {
                EXPECT_EQ(stream.first_pts, "0") << index;
                EXPECT_EQ(stream.first_dts, "0") << index;
            }
        EXPECT_GE(streams.at(0).keys, 1);
    }
    // Other readers of the mp4.
    const auto mp4 = folder.path() / "out.mp4";
    EXPECT_EQ(std::system(("gst-launch-1.0 -q filesrc location='" + mp4.string() +
                           "' ! qtdemux ! h264parse ! avdec_h264 ! fakesink > /dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_NE(command_bytes("mediainfo --Inform='Video;%Format%' '" + mp4.string() + "'").find("AVC"),
              std::string::npos);
}

TEST(Media_multiplexer, writes_every_frame_that_the_encoder_gives_out_up_to_its_drained_stop)
{
    // Raw frames of the 110-frame clip.
    Messages frames;
    {
        // Grabbed at 25 frames per second: the encoder stamps frames with
        // their grabbing times.
        Running_component decoder(decoder_type, {{"auto_conversion_id", false}});
        std::uint64_t time = 1000000000ull * 1000000;
        for (const auto& message : packet_messages(clip("paced.mp4")))
        {
            set_grabbing_time(*message, time += 40000);
            decoder.receive(message);
        }
        for (const auto* sent : decoder.sent())
            frames.push_back(std::make_shared<pbc::BaseType>(*sent));
    }
    ASSERT_GE(frames.size(), 100u);
    Temporary_folder folder;
    const auto path = folder.path() / "encoded.mp4";
    Running_component encoder(encoder_type, {{"encoder_id", std::string("libx264")},
                                             {"bitrate_id", std::string("4")},
                                             {"gop_length_id", std::string("50")},
                                             {"global_header_id", true}});
    Muxer muxer({"video1"}, {{"output_id", path.string()}, {"format_id", std::string("mp4")}});
    ASSERT_TRUE(encoder.started && muxer.started);
    for (const auto& frame : frames)
        encoder.receive(frame);
    // The encoder stops first; what its stop sends still reaches the file.
    encoder.component->stop_component();
    for (const auto* sent : encoder.sent())
        muxer.receive("video1", std::make_shared<pbc::BaseType>(*sent));
    muxer.stop();
    EXPECT_EQ(stream_summary(path), "video," + std::to_string(frames.size()) + "\n");
    const auto streams = packet_summary(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams.at(0).first_pts, "0");
    EXPECT_EQ(streams.at(0).keys, static_cast<int>((frames.size() + 49) / 50));
    EXPECT_EQ(streams.at(0).first_dts, "-80000") << "two B-frames at 25 fps in microseconds";
}

TEST(Media_multiplexer, sync_messages_start_time_stamped_files_that_never_share_a_name)
{
    auto packets = packet_messages(clip("paced.mp4")); // key frames at 0, 25, 50, 75, 100
    ASSERT_GE(packets.size(), 100u);
    // Second 1000000000 of the epoch: 2001-09-09 01:46:40 UTC.
    const std::uint64_t base = 1000000000ull * 1000000;
    for (std::size_t i = 0; i < packets.size(); ++i)
        set_grabbing_time(*packets[i], base + (i < 25 ? i * 1000 : 1500000 + i * 1000));
    Temporary_folder folder;
    Muxer muxer({"sync", "video1"}, {{"output_id", (folder.path() / "cam.mp4").string()}});
    ASSERT_TRUE(muxer.started);
    for (std::size_t i = 0; i < 100; ++i)
    {
        if (i == 0 || i == 20 || i == 40)
            muxer.receive("sync", sync_message(1)); // on, new file (>1 s later), new file (same second)
        if (i == 70)
            muxer.receive("sync", sync_message(0)); // off at once
        muxer.receive("video1", packets[i]);
    }
    muxer.stop();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cam_20010909T014640.mp4", "cam_20010909T014641.mp4",
                                               "cam_20010909T014641_1.mp4"}));
    // Files start at key frames: 0-24, 25-49, 50-69.
    const char* counts[] = {"video,25\n", "video,25\n", "video,20\n"};
    for (std::size_t i = 0; i < names.size() && i < 3; ++i)
        EXPECT_EQ(stream_summary(folder.path() / names[i]), counts[i]) << names[i];
}

TEST(Media_multiplexer, a_second_start_keeps_the_first_file_beside_the_new_one)
{
    const auto packets = packet_messages(clip("paced.mp4"));
    Temporary_folder folder;
    const auto path = folder.path() / "keep.mkv";
    Captured_log log;
    Muxer muxer({"video1"}, {{"output_id", path.string()}});
    ASSERT_TRUE(muxer.started);
    for (std::size_t i = 0; i < 50; ++i)
        muxer.receive("video1", packets[i]);
    muxer.stop();
    ASSERT_TRUE(muxer.component->initialize_component(muxer.table.context()));
    ASSERT_TRUE(muxer.started = muxer.component->start_component());
    for (std::size_t i = 50; i < 75; ++i)
        muxer.receive("video1", packets[i]);
    muxer.stop();
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], path);
    EXPECT_EQ(stream_summary(files[0]), "video,50\n");
    EXPECT_TRUE(std::regex_match(files[1].filename().string(), std::regex(R"(keep_\d{8}T\d{6}\.mkv)")))
        << files[1];
    EXPECT_EQ(stream_summary(files[1]), "video,25\n");
    EXPECT_TRUE(log.mentions("writing '" + files[1].string() + "'"));
}

TEST(Media_multiplexer, refuses_set_ups_it_cannot_write)
{
    Temporary_folder folder;
    const struct
    {
        std::vector<std::string> pipes;
        std::string output, format, error;
    } cases[] = {
        {{"video1"}, "", "", "Output should not be empty."},
        {{"video1"}, (folder.path() / "x.unknown_extension").string(), "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output + " " + c.format);
        Captured_log log;
        Muxer muxer(c.pipes, {{"output_id", c.output}, {"format_id", c.format}});
        EXPECT_FALSE(muxer.initialized);
        if (!c.error.empty())
        {
            EXPECT_TRUE(log.mentions(c.error)) << log_text(log);
        }
    }
    // A folder where no file can be created (a file stands in its place:
    // the tests may run as root, whom permissions do not stop).
    const auto not_a_folder = folder.path() / "plain";
    std::ofstream(not_a_folder) << "x";
    const auto output = (not_a_folder / "cam.mp4").string();
    Captured_log log;
    Muxer muxer({"video1"}, {{"output_id", output}});
    ASSERT_TRUE(muxer.started);
    const auto packets = packet_messages(clip("paced.mp4"), 3);
    EXPECT_FALSE(muxer.receive("video1", packets[0]));
    EXPECT_TRUE(log.mentions("Could not open output: " + output)) << log_text(log);
}

} // namespace

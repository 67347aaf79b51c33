// The FFmpeg extension in the real keldo_system_service: its information
// option, its component types in the service's catalog, a pipeline that
// replays a recording of H.264 packets through the Media Decoder and the
// Media Converter into a File Writer, pipelines from the Media Grabber into
// Media Multiplexers (through decoder and encoder, and remuxed), and a
// multiplexer writing into the directories of a Recording Location, all
// driven by the independent Python client; the written frames are read back
// with Debian's Python protobuf, the media files with ffprobe and GStreamer.
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "ffmpeg_fixture.h"
#include "written_media.h"

#include "support/command_output.h"
#include "support/controlled_service_test.h"
#include "support/ffmpeg_media.h"
#include "support/pipeline_text.h"
#include "support/recording_files.h"
#include "support/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;

const std::string converter_type = "keldo::cmp::plg::ffmpeg::converter::FFmpeg_converter_plugin";
const std::string decoder_type = "keldo::cmp::plg::ffmpeg::decoder::FFmpeg_decoder_plugin";
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string reader_type = "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";

class Ffmpeg_service : public Controlled_service_test
{
  protected:
    Ffmpeg_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    std::unique_ptr<Service_process> start_service(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(),
                         {"--extensions-path", KELDO_TEST_EXTENSION_DIR, "--v2-cmp-search-path",
                          built_program("keldo_plugins").string()});
        return start(std::move(arguments));
    }
};

TEST_F(Ffmpeg_service, prints_ffmpegs_information_and_ends)
{
    const auto lines = command_output_lines(
        "APPDATA='" + folder_.path().string() + "' " + built_program("keldo_system_service").string() +
        " --extensions-path " + KELDO_TEST_EXTENSION_DIR + " --ffmpeg-info 2>/dev/null; echo status $?");
    ASSERT_GE(lines.size(), 15u) << testing::PrintToString(lines);
    const std::vector<std::string> block(lines.end() - 15, lines.end());
    const std::vector<std::string> labels = {"",
                                             "FFmpeg version ",
                                             "license        ",
                                             "configuration  ",
                                             "libavutil      57.",
                                             "libavcodec     59.",
                                             "libavformat    59.",
                                             "libavdevice    59.",
                                             "libavfilter    8.",
                                             "swscale        6.",
                                             "swresample     4.",
                                             "decoders       software, vdpau, cuda",
                                             "encoders       software, cuda, vaapi",
                                             "",
                                             "status 0"};
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(block[i].substr(0, labels[i].size()), labels[i]) << i << ": " << block[i];
    EXPECT_EQ(block[11], labels[11]);
    EXPECT_EQ(block[12], labels[12]);
    EXPECT_EQ(block[0], "");
    EXPECT_EQ(block[13], "");
}

TEST_F(Ffmpeg_service, lists_the_converter_and_the_decoder_among_its_components)
{
    auto service = start_service();
    // The first answers are empty while the service describes its components.
    std::string answer;
    EXPECT_TRUE(wait_until(
        [&]
        {
            answer = client({"request:55:1"})[0];
            return contains(answer, "PipelineComponentPlugins");
        },
        std::chrono::seconds(20)));
    for (const auto& text :
         {converter_type, decoder_type, std::string("Media Converter"), std::string("Media Decoder")})
        EXPECT_TRUE(contains(answer, text)) << text << " in " << answer.substr(0, 2000);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// The packets of the clip recorded as the Media Grabber would send them.
ffmpeg::Messages record_packets(const fs::path& directory, const std::string& stem)
{
    fs::create_directories(directory);
    const auto messages = ffmpeg::packet_messages(ffmpeg::clip("h264.mp4"));
    auto node =
        std::make_shared<keldo::msg::container::v1::Recording_location_writer_node<std::nullptr_t>>(stem);
    using keldo::util::rec::Recording_message;
    node->on_recording_message(
        std::make_shared<Recording_message>(Recording_message::Directory_created, directory));
    node->on_recording_message(std::make_shared<Recording_message>(Recording_message::Start));
    for (const auto& message : messages)
        node->write(std::make_shared<keldo::msg::container::v1::Base_type_safe>(
            std::make_shared<keldo::pb::container::v1::BaseType>(*message)));
    return messages;
}

std::string time_key(std::uint64_t grabbing, std::uint64_t pts, std::uint64_t count)
{
    return std::to_string(grabbing) + " " + std::to_string(pts) + " " + std::to_string(count);
}

TEST_F(Ffmpeg_service, replays_h264_packets_through_decoder_and_converter_into_rgb24_frames)
{
    const fs::path input_root = folder_.path() / "in";
    const fs::path output_root = folder_.path() / "out";
    fs::create_directories(output_root);
    const auto inputs = record_packets(input_root / "take", "h264");
    std::set<std::string> input_times;
    for (const auto& message : inputs)
        input_times.insert(
            time_key(keldo::ext::ffmpeg::message_grabbing_time(*message),
                     ffmpeg::stamps(message->data(0).coordinates(), ffmpeg::Time::Pts).at(0),
                     ffmpeg::stamps(message->data(0).coordinates(), ffmpeg::Time::Count).at(0)));

    const fs::path file = folder_.path() / "media.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "source", location_type,
                      property("recording_location_directory", input_root.string())) +
            component(2, "reader", reader_type,
                      property("filename_stem", "h264") + property("recording_directory", "take") +
                          property("loop", "1") + property("interval_duration", "0.01")) +
            component(3, "decoder", decoder_type) +
            component(4, "converter", converter_type,
                      property("format_id", "rgb24") + property("options_id", "width:640 height:360")) +
            component(5, "writer", writer_type, property("filename_stem", "frames")) +
            component(6, "target", location_type,
                      property("recording_location_directory", output_root.string()) +
                          property("maximum_disk_usage_fraction", "1")) +
            connection(1, "file_reader_output", 2, "recording_location_input") +
            connection(2, "output", 3, "input") + connection(3, "output", 4, "input") +
            connection(4, "output", 5, "input") +
            connection(5, "recording_location_output", 6, "file_writer_input"))),
        file));
    // The converter reads its properties again at every start.
    auto service = start_service({"--v2-reinitialize-component-id", converter_type});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();

    // Records at least three frames into a new recording directory; returns it.
    const auto record = [&](int id)
    {
        const auto before = subfolders(output_root);
        EXPECT_TRUE(contains(client({"request:50:" + std::to_string(id)})[0], R"("errors": [])"));
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")"));
        EXPECT_TRUE(contains(client({"request:63:" + std::to_string(id + 1)})[0], R"("errors": [])"));
        fs::path directory;
        EXPECT_TRUE(wait_until(
            [&]
            {
                for (const auto& found : subfolders(output_root))
                    if (std::find(before.begin(), before.end(), found) == before.end())
                        directory = found;
                return !directory.empty() && data_records(directory / "frames.dat").size() >= 3;
            },
            std::chrono::seconds(20)))
            << service->output();
        return directory;
    };
    const fs::path first = record(2);
    ASSERT_FALSE(first.empty());
    const auto rpc = client({"rpc:4:converter:set:format_id,bgr24"})[0];
    EXPECT_TRUE(contains(rpc, "\"bgr24\"")) << rpc;
    client({"request:64:5", "request:53:6"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    const fs::path second = record(7);
    ASSERT_FALSE(second.empty());
    client({"request:64:9", "request:53:10"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    // "<codec> <pixel format> <size> <streams> <time formats> <utc-equal> <bytes> <grabbing> <pts> <count>".
    for (const auto& [directory, format] :
         std::vector<std::pair<fs::path, std::string>>{{first, "PIX_FMT_RGB24"}, {second, "PIX_FMT_BGR24"}})
    {
        const auto lines = command_output_lines(
            std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_FRAME_SUMMARY + " --stamps " +
            KELDO_TEST_PROTO_ROOT + " " + (directory / "frames.dat").string() + " 2>&1");
        ASSERT_GE(lines.size(), 3u) << directory;
        for (const auto& line : lines)
        {
            std::istringstream fields(line);
            std::string codec, pixel, size, streams, formats, equal, bytes, grabbing, pts, count;
            fields >> codec >> pixel >> size >> streams >> formats >> equal >> bytes >> grabbing >> pts >>
                count;
            EXPECT_EQ(codec + " " + pixel + " " + size + " " + bytes,
                      "CODEC_ID_RAWVIDEO " + format + " 640x360 691200")
                << line;
            // Each frame carries the time coordinates of the packet it came from.
            EXPECT_EQ(input_times.count(grabbing + " " + pts + " " + count), 1u) << line;
        }
    }
}

// Media Grabbers play clips in real time: one into a Media Decoder, a Media
// Encoder and a Media Multiplexer writing mp4, the other into two
// multiplexers that remux its video and audio packets into Matroska and
// MPEG-TS.
TEST_F(Ffmpeg_service, grabs_encodes_and_remuxes_into_files_that_readers_accept)
{
    const fs::path out = folder_.path() / "out";
    fs::create_directories(out);
    const auto muxer = [&](int id, const std::string& name, const std::string& format)
    {
        return component(id, name, ffmpeg::muxer_type,
                         property("output_id", (out / name).string()) + property("format_id", format));
    };
    const auto grabber = [&](int id, const std::string& name, const std::string& clip)
    {
        return component(id, name, ffmpeg::grabber_type,
                         property("input_id", ffmpeg::clip(clip).string()) + property("realtime_id", "1"));
    };
    const fs::path file = folder_.path() / "media.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(
            v2_pipeline(grabber(1, "grabber", "paced.mp4") + component(2, "decoder", decoder_type) +
                        component(3, "encoder", ffmpeg::encoder_type,
                                  property("encoder_id", "libx264") + property("bitrate_id", "4") +
                                      property("gop_length_id", "50") + property("global_header_id", "1")) +
                        muxer(4, "encoded.mp4", "mp4") + grabber(5, "av", "av.mp4") +
                        muxer(6, "remuxed.mkv", "matroska") + muxer(7, "remuxed.ts", "mpegts") +
                        connection(1, "output_1", 2, "input") + connection(2, "output", 3, "input") +
                        connection(3, "output", 4, "video1") + connection(5, "output_1", 6, "video1") +
                        connection(5, "output_2", 6, "audio") + connection(5, "output_1", 7, "video1") +
                        connection(5, "output_2", 7, "audio"))),
        file));
    auto service = start_service();
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")"));
    // The clips (4.4 s and 2 s) played in real time, and a little more.
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    client({"request:53:3"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    // The encoded file: one video stream from pts 0, a key frame every 50
    // frames. The engine stops encoder and multiplexer side by side: what
    // the encoder's drain sends may come after the multiplexer's stop.
    const auto encoded = out / "encoded.mp4";
    const std::string summary = ffmpeg::stream_summary(encoded);
    ASSERT_EQ(summary.substr(0, 6), "video,") << summary << service->output();
    const int frames = std::stoi(summary.substr(6));
    EXPECT_GE(frames, 50);
    EXPECT_LE(frames, 110);
    std::cout << "frames in the encoded file after the engine's stop: " << frames << " of 110\n";
    const auto streams = ffmpeg::packet_summary(encoded);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams.at(0).first_pts, "0");
    EXPECT_EQ(streams.at(0).keys, (frames + 49) / 50);
    EXPECT_EQ(std::system(("gst-launch-1.0 -q filesrc location='" + encoded.string() +
                           "' ! qtdemux ! h264parse ! avdec_h264 ! fakesink > /dev/null 2>&1")
                              .c_str()),
              0);

    // The remuxed files: video then audio, in pipe order, from the second
    // key frame of the video (the first after both streams were known).
    for (const std::string name : {"remuxed.mkv", "remuxed.ts"})
    {
        SCOPED_TRACE(name);
        const auto streams_text = ffmpeg::stream_summary(out / name);
        EXPECT_EQ(streams_text.substr(0, 15), "video,25\naudio,") << streams_text << service->output();
        const auto remuxed = ffmpeg::packet_summary(out / name);
        ASSERT_EQ(remuxed.size(), 2u);
        EXPECT_EQ(remuxed.at(0).keys, 1);
        if (name == "remuxed.mkv") // MPEG-TS starts its clock at the muxer's delay
            for (const auto& [index, stream] : remuxed)
            {
                EXPECT_EQ(stream.first_pts, "0") << index;
                EXPECT_EQ(stream.first_dts, "0") << index;
            }
    }
}

// The multiplexer writes cam.mp4 into the recording directories of a
// Recording Location as recording starts, pauses, resumes and stops; its
// bytes, reported to the manager's size queries, make the manager move the
// recording into new directories.
TEST_F(Ffmpeg_service, records_into_the_directories_of_a_recording_location)
{
    const fs::path root = folder_.path() / "rec";
    fs::create_directories(root);
    const fs::path file = folder_.path() / "record.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(
            v2_pipeline(component(1, "grabber", ffmpeg::grabber_type,
                                  property("input_id", ffmpeg::clip("long.mp4").string()) +
                                      property("realtime_id", "1")) +
                        component(2, "muxer", ffmpeg::muxer_type, property("output_id", "cam.mp4")) +
                        component(3, "location", location_type,
                                  property("recording_location_directory", root.string()) +
                                      property("maximum_size_per_writer", "20000") +
                                      property("maximum_disk_usage_fraction", "1")) +
                        connection(1, "output_1", 2, "video1") +
                        connection(2, "recording_location_output", 3, "file_writer_input"))),
        file));
    auto service = start_service();
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")"));

    using Clock = std::chrono::steady_clock;
    const auto request = [&](const std::string& command)
    {
        const auto answer = client({command})[0];
        EXPECT_TRUE(contains(answer, R"("errors": [])")) << command << ": " << answer;
        return Clock::now();
    };
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto started = request("request:63:3");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto paused = request("request:65:4");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto resumed = request("request:63:5");
    // The manager checks the sizes every 5 s whatever the state; a span longer
    // than that holds a check while recording, wherever the pause fell, and
    // all of it stays within the 12 s clip.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    const auto stopped = request("request:64:6");
    client({"request:53:7"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    int frames = 0;
    const auto directories = subfolders(root);
    for (const auto& directory : directories)
    {
        SCOPED_TRACE(directory);
        // Every file is complete.
        const auto summary = ffmpeg::stream_summary(directory / "cam.mp4");
        ASSERT_EQ(summary.substr(0, 6), "video,") << summary << service->output();
        frames += std::stoi(summary.substr(6));
        const auto streams = ffmpeg::packet_summary(directory / "cam.mp4");
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams.at(0).first_pts, "0");
        EXPECT_EQ(streams.at(0).first_dts, "0");
    }
    EXPECT_GE(directories.size(), 2u) << "the size limit renews the recording directory";
    // The frames of the recorded spans (25 a second), without the paused one;
    // a file starts or resumes at a key frame (one every 5 frames).
    const double recorded = seconds(paused - started) + seconds(stopped - resumed);
    EXPECT_NEAR(frames, 25 * recorded, 15)
        << "spans " << seconds(paused - started) << " s and " << seconds(stopped - resumed) << " s";
    std::cout << "frames recorded: " << frames << " in " << directories.size() << " directories for "
              << recorded << " s recorded\n";
}

} // namespace
} // namespace keldo::test

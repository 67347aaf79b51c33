// The FFmpeg extension in the real keldo_system_service: its information
// option, its component types in the service's catalog, and a pipeline that
// replays a recording of H.264 packets through the Media Decoder and the
// Media Converter into a File Writer, driven by the independent Python
// client; the written frames are read back with Debian's Python protobuf.
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/util/rec/recording_location_writer_node.h"
#include "keldo/util/rec/recording_message.h"

#include "support/command_output.h"
#include "support/controlled_service_test.h"
#include "support/ffmpeg_media.h"
#include "support/pipeline_text.h"
#include "support/recording_files.h"
#include "support/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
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

} // namespace
} // namespace keldo::test

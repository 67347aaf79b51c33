// The main job's example pipeline pipelines/camera.kdp in the real
// keldo_system_service, started as scripts/main starts it (on a free SRT
// port here): while it records, ffprobe finds H.264 1280x720 in the SRT
// stream and a frame taken from it with ffmpeg holds a picture; the
// recording holds the H.264 frames of the seconds it ran, which decode from
// its first key frame on and which the shipped reader script prints, and the
// signal samples beside them.
// With an RTSP Streamer beside the SRT Streamer and the File Writer, a
// recording after every restart has all its frames from the start, and every
// drop Warning names the receiver that fell behind; STOP/START and
// SET_PIPELINE cycles, each with an RTSP viewer, keep the resident size level.
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "streamer_support.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/free_port.h"
#include "support/peers/free_udp_port.h"
#include "support/resident_memory.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/example_pipeline.h"
#include "support/wait.h"

#include <gmock/gmock.h>

#include <google/protobuf/text_format.h>

#include <csignal>
#include <iostream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace v1 = pb::controlmessages::v1;

// The example with its SRT port replaced, so that tests may run side by side.
fs::path camera_pipeline(const fs::path& folder, const std::string& port)
{
    return example_pipeline_copy("camera.kdp", folder, {{"srt", "port", "8890", port}});
}

// The number of colours of one frame taken from the stream, as RGB.
std::size_t colours_of_one_frame(const std::string& uri, const fs::path& folder)
{
    const fs::path frame = folder / "frame.rgb";
    command_output_lines("timeout 30 ffmpeg -v error -i '" + uri +
                         "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -y '" + frame.string() + "'");
    const std::string bytes = read_file(frame);
    std::set<std::uint32_t> colours;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        colours.insert(static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]));
    EXPECT_EQ(bytes.size(), 1280u * 720u * 3u);
    return colours.size();
}

TEST(Camera_example, streams_h264_over_srt_while_it_records_the_frames_and_the_signal)
{
    Temporary_folder folder;
    Temporary_folder receivers;
    fs::create_directory(folder.path() / "recordings");
    const std::string port = std::to_string(free_loopback_udp_port());
    Controlled_service service(folder.path());
    const auto process =
        service.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--v2-pipeline",
                       camera_pipeline(folder.path(), port).string(), "--v2-start-pipeline"});
    Checked_control_requests client(service.control(), 20000);
    const auto running = [&]
    {
        return client.request(v1::GET_RUNNING_STATE)
                   .response()
                   .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                   .state() == v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING;
    };
    ASSERT_TRUE(wait_until(running, std::chrono::seconds(20))) << process->output();
    client.request(v1::START_RECORDING);
    const auto recording_since = std::chrono::steady_clock::now();

    const std::string uri = "srt://127.0.0.1:" + port;
    EXPECT_EQ(probe(uri, "-analyzeduration 2000000"), (std::vector<std::string>{"h264|1280|720", "mpegts"}))
        << process->output();
    EXPECT_GT(colours_of_one_frame(uri, receivers.path()), 16u);
    std::this_thread::sleep_until(recording_since + std::chrono::seconds(6));
    process->send(SIGTERM);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_since).count();
    ASSERT_EQ(process->wait_for_exit(std::chrono::seconds(30)), 0) << process->output();

    const auto directories = subfolders(folder.path() / "recordings");
    ASSERT_EQ(directories.size(), 1u);
    const fs::path video = directories.front() / "camera.dat";
    const auto records = data_records(video);
    EXPECT_NEAR(static_cast<double>(records.size()), 30 * seconds, 3 * seconds) << process->output();
    EXPECT_NEAR(static_cast<double>(data_records(directories.front() / "signal.dat").size()), 10 * seconds,
                seconds);

    // The recorded frames, one after the other, are the H.264 stream. The
    // recording begins where START_RECORDING met the stream, which on a
    // loaded machine may be inside a group of pictures: the frames before
    // its first key frame cannot be decoded, every frame from it on is.
    std::string stream;
    std::optional<std::size_t> first_key;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        Base_type message;
        ASSERT_TRUE(message.ParseFromString(records[i].payload));
        ASSERT_EQ(message.data_size(), 1);
        stream += message.data(0).buffer();
        const auto& media = message.data(0).metadata().codec().properties().GetExtension(
            pb::container::v1::data::MediaCodecProperties::MediaProperties);
        if (!first_key &&
            media.GetExtension(pb::container::v1::data::VideoCodecProperties::VideoProperties).iskeyframe())
            first_key = i;
    }
    // The encoder gives a key frame every 30 frames.
    ASSERT_TRUE(first_key.has_value());
    EXPECT_LT(*first_key, 30u);
    const fs::path h264 = receivers.path() / "recorded.h264";
    write_file(h264, stream);
    EXPECT_EQ(probe(h264.string()), (std::vector<std::string>{"h264|1280|720", "h264"}));
    EXPECT_EQ(frame_count(h264.string()), static_cast<int>(records.size() - *first_key))
        << records.size() << " records, the first key frame at record " << *first_key;

    // The reader script prints every frame with its metadata and finds each index entry at its record.
    const auto printed = command_output_lines(std::string("/usr/bin/python3 ") + KELDO_TEST_PRINT_RECORDING +
                                              " '" + video.string() + "' 2>&1");
    ASSERT_EQ(printed.size(), records.size() + 1);
    EXPECT_EQ(printed.back(), "records " + std::to_string(records.size()) + " index " +
                                  std::to_string(records.size()) + " matching yes");
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(printed[i].rfind(std::to_string(records[i].offset) + " ", 0), 0u) << i;
        EXPECT_THAT(printed[i], ::testing::HasSubstr("CodecId: CODEC_ID_H264")) << i;
        EXPECT_THAT(printed[i], ::testing::HasSubstr("Width: 1280 Height: 720")) << i;
    }
}

// The example with an RTSP Streamer (no login) beside the SRT Streamer and
// the File Writer, on the application sink's output.
fs::path camera_pipeline_with_rtsp(const fs::path& folder, const std::string& srt_port, int rtsp_port)
{
    const fs::path file = camera_pipeline(folder, srt_port);
    auto pipeline = pb::controlmessages::read_pipeline_file(file);
    EXPECT_TRUE(pipeline);
    EXPECT_TRUE(google::protobuf::TextFormat::MergeFromString(
        component(30, "rtsp", "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer",
                  property("host_override", "127.0.0.1") + property("port", std::to_string(rtsp_port)) +
                      property("username", "")) +
            connection(8, "src", 30, "input"),
        pipeline->mutable_recordingsettings()));
    EXPECT_TRUE(pb::controlmessages::write_pipeline_file(*pipeline, file));
    return file;
}

// The longest step between the presentation time stamps of consecutive
// frames in the first seconds of a recording, in seconds.
double longest_step_at_the_start(const fs::path& video, double seconds)
{
    namespace coordinates = pb::container::v1::coordinates;
    std::uint64_t first = 0;
    std::uint64_t previous = 0;
    std::uint64_t longest = 0;
    for (const auto& record : data_records(video))
    {
        Base_type message;
        if (!message.ParseFromString(record.payload) || message.data_size() == 0)
            continue;
        for (const auto& coordinate : message.data(0).coordinates())
        {
            if (!coordinate.HasExtension(coordinates::Time::coordinate))
                continue;
            const auto& time = coordinate.GetExtension(coordinates::Time::coordinate);
            if (time.format() != coordinates::Time::Pts)
                continue;
            if (first == 0)
                first = time.stamp();
            if (static_cast<double>(time.stamp() - first) * 1e-9 > seconds)
                return static_cast<double>(longest) * 1e-9;
            if (previous != 0 && time.stamp() > previous)
                longest = std::max<std::uint64_t>(longest, time.stamp() - previous);
            previous = time.stamp();
        }
    }
    return static_cast<double>(longest) * 1e-9;
}

TEST(Camera_example, restarts_with_an_rtsp_streamer_lose_no_frame_of_the_recording)
{
    Temporary_folder folder;
    fs::create_directory(folder.path() / "recordings");
    const std::string srt_port = std::to_string(free_loopback_udp_port());
    const int rtsp_port = free_loopback_port();
    Controlled_service service(folder.path());
    const auto process =
        service.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--v2-pipeline",
                       camera_pipeline_with_rtsp(folder.path(), srt_port, rtsp_port).string(),
                       "--v2-asynchronous-stopping", "off"});
    Checked_control_requests client(service.control(), 20000);
    const auto state_is = [&](v1::GetRunningStateResponseMessage::RunningState state)
    {
        return client.request(v1::GET_RUNNING_STATE)
                   .response()
                   .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                   .state() == state;
    };
    constexpr int cycles = 5;
    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        client.request(v1::START_PIPELINE);
        ASSERT_TRUE(wait_until([&]
                               { return state_is(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING); },
                               std::chrono::seconds(20)))
            << process->output();
        client.request(v1::START_RECORDING);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        client.request(v1::STOP_PIPELINE);
        ASSERT_TRUE(wait_until([&]
                               { return state_is(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED); },
                               std::chrono::seconds(30)))
            << process->output();
        // A new Recording Directory for the next start.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    const auto directories = subfolders(folder.path() / "recordings");
    ASSERT_EQ(directories.size(), static_cast<std::size_t>(cycles)) << process->output();
    for (const auto& directory : directories)
    {
        const fs::path video = directory / "camera.dat";
        EXPECT_GT(data_records(video).size(), 60u) << directory;
        EXPECT_LE(longest_step_at_the_start(video, 3.0), 0.1) << directory;
    }
    // A drop line says whose input fell behind.
    const std::regex drop("dropped.*message");
    const std::regex named("that input pipe '[^']+' of component '[^']+' could not take");
    std::istringstream lines(process->output());
    for (std::string line; std::getline(lines, line);)
    {
        if (std::regex_search(line, drop) && line.find("Output pipe") != std::string::npos)
        {
            EXPECT_TRUE(std::regex_search(line, named)) << line;
        }
    }
}

// Eight cycles of STOP then START (or STOP, SET_PIPELINE with the same
// pipeline, START), each with one RTSP viewer that decodes two seconds of
// the stream: from the second cycle to the last the resident size, read once
// the pipeline has stopped and again after the viewer, grows less than a
// memory kept by every cycle would add. Before the allocator's thresholds
// were fixed, each start's threads left about 4 MiB in one more arena (the
// level after the stops rose by that much per cycle; 10 MiB a cycle was
// seen after the starts in a long run).
TEST(Camera_example, stop_start_and_set_pipeline_cycles_with_an_rtsp_viewer_keep_the_resident_size_level)
{
    struct Case
    {
        const char* what;
        bool set_again;
    };
    constexpr int cycles = 8;
    constexpr double stopped_bound_mib = 16;
    constexpr double running_bound_mib = 40;
    for (const Case& c : {Case{"STOP/START", false}, Case{"SET_PIPELINE", true}})
    {
        SCOPED_TRACE(c.what);
        Temporary_folder folder;
        fs::create_directory(folder.path() / "recordings");
        const int rtsp_port = free_loopback_port();
        const fs::path file =
            camera_pipeline_with_rtsp(folder.path(), std::to_string(free_loopback_udp_port()), rtsp_port);
        const auto pipeline = pb::controlmessages::read_pipeline_file(file);
        ASSERT_TRUE(pipeline);
        Controlled_service service(folder.path());
        const auto process =
            service.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--v2-pipeline",
                           file.string(), "--v2-asynchronous-stopping", "off"});
        Checked_control_requests client(service.control(), 20000);
        const auto reaches = [&](v1::GetRunningStateResponseMessage::RunningState state)
        {
            return wait_until(
                [&]
                {
                    return client.request(v1::GET_RUNNING_STATE)
                               .response()
                               .GetExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
                               .state() == state;
                },
                std::chrono::seconds(30));
        };
        const auto mib = [&]
        { return static_cast<double>(resident_bytes(std::to_string(process->pid()))) / (1 << 20); };
        const std::string viewer = "timeout 40 ffmpeg -v error -rtsp_transport tcp -i 'rtsp://127.0.0.1:" +
                                   std::to_string(rtsp_port) + "/0' -t 2 -f framemd5 - 2>/dev/null";
        ASSERT_TRUE(reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_INITIALIZED))
            << process->output();
        std::vector<double> stopped;
        std::vector<double> running;
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            if (cycle > 1)
            {
                client.request(v1::STOP_PIPELINE);
                ASSERT_TRUE(reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED))
                    << process->output();
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                stopped.push_back(mib());
                if (c.set_again)
                {
                    client.set_pipeline(*pipeline);
                    ASSERT_TRUE(reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_INITIALIZED))
                        << process->output();
                }
            }
            client.request(v1::START_PIPELINE);
            ASSERT_TRUE(reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING))
                << process->output();
            int frames = 0;
            for (int attempt = 0; attempt < 10 && frames == 0; ++attempt)
            {
                if (attempt > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                for (const auto& line : command_output_lines(viewer))
                    if (!line.empty() && line[0] != '#')
                        ++frames;
            }
            EXPECT_GT(frames, 0) << "cycle " << cycle << process->output();
            running.push_back(mib());
        }
        std::ostringstream figures;
        figures << c.what << ", resident MiB after each start:";
        for (const double value : running)
            figures << " " << static_cast<int>(value);
        figures << "; after each stop:";
        for (const double value : stopped)
            figures << " " << static_cast<int>(value);
        std::cout << figures.str() << std::endl;
        if (resident_memory_tells)
        {
            EXPECT_LT(stopped.back() - stopped.front(), stopped_bound_mib) << figures.str();
            EXPECT_LT(running.back() - running[1], running_bound_mib) << figures.str();
        }
    }
}

} // namespace
} // namespace keldo::test

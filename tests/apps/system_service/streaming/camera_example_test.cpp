// The main job's example pipeline pipelines/camera.kdp in the real
// keldo_system_service, started as scripts/main starts it (on a free SRT
// port here): while it records, ffprobe finds H.264 1280x720 in the SRT
// stream and a frame taken from it with ffmpeg holds a picture; the
// recording holds the H.264 frames of the seconds it ran, which decode and
// which the shipped reader script prints, and the signal samples beside them.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "streamer_support.h"
#include "support/control_requests.h"
#include "support/controlled_service.h"
#include "support/example_pipeline.h"
#include "support/free_udp_port.h"
#include "support/recording_files.h"
#include "support/wait.h"

#include <gmock/gmock.h>

#include <csignal>
#include <set>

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

    // The recorded frames, one after the other, are the H.264 stream.
    std::string stream;
    for (const auto& record : records)
    {
        Base_type message;
        ASSERT_TRUE(message.ParseFromString(record.payload));
        ASSERT_EQ(message.data_size(), 1);
        stream += message.data(0).buffer();
    }
    const fs::path h264 = receivers.path() / "recorded.h264";
    write_file(h264, stream);
    EXPECT_EQ(probe(h264.string()), (std::vector<std::string>{"h264|1280|720", "h264"}));
    EXPECT_EQ(frame_count(h264.string()), static_cast<int>(records.size()));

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

} // namespace
} // namespace keldo::test

// The service records an ffmpeg camera end to end: a pipeline of the HTTP
// Grabber (its host a plain address), a File Writer and a Recording Location,
// set and started by the independent Python control client; the recorded
// frames are read back with Python's protobuf and decoded by ffprobe.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/free_port.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using Http_grabber_service = With_built_client<Recorded_camera_test>;

// One recorded frame as read_frames.py prints it.
struct Frame
{
    std::uint64_t count = 0;
    int count_format = 0;
    std::uint64_t utc = 0;
    int utc_format = 0;
    std::uint64_t taken = 0;
    std::string time_base;
    int codec_id = 0;
    int pixel_format = 0;
    int key_frame = 0;
    std::string stream_indices;
    std::size_t length = 0;
};

std::vector<Frame> read_frames(const fs::path& data_file, const fs::path& out)
{
    std::vector<Frame> frames;
    for (const auto& line : command_output_lines(
             std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_RECORDING_READER + " " + KELDO_TEST_PROTOC +
             " " + KELDO_TEST_PROTO_ROOT + " '" + data_file.string() + "' '" + out.string() + "'"))
    {
        std::istringstream in(line);
        Frame f;
        in >> f.count >> f.count_format >> f.utc >> f.utc_format >> f.taken >> f.time_base >> f.codec_id >>
            f.pixel_format >> f.key_frame >> f.stream_indices >> f.length;
        EXPECT_TRUE(in) << line;
        frames.push_back(f);
    }
    return frames;
}

double value_of(const std::string& fraction)
{
    const auto slash = fraction.find('/');
    return std::stod(fraction.substr(0, slash)) / std::stod(fraction.substr(slash + 1));
}

TEST_F(Http_grabber_service, records_an_mjpeg_camera_with_its_count_time_and_measured_time_base)
{
    const int camera_port = free_loopback_port();
    const fs::path pipeline = write_camera_pipeline(
        component(1, "camera", "keldo::cmp::plg::httpvid::Http_video_grabber",
                  property("host_override", "127.0.0.1") + property("port", std::to_string(camera_port)) +
                      property("path", "video.mjpg")));
    ASSERT_FALSE(HasFailure());

    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    EXPECT_TRUE(accepted("set_pipeline:1:" + pipeline.string())) << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(accepted("request:50:2")) << service->output();
    EXPECT_TRUE(accepted("request:63:3")) << service->output();
    // The camera starts once the recording runs: the grabber, refused at
    // first, tries again 2 s later, and the recording holds its first frame.
    Service_process camera("/usr/bin/ffmpeg",
                           {"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f",
                            "mpjpeg", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-listen",
                            "1", "http://127.0.0.1:" + std::to_string(camera_port) + "/video.mjpg"},
                           folder_.path());
    // More than the first time base window of 5 s.
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 170; }, 30s)) << service->output();
    EXPECT_TRUE(accepted("request:64:4")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    const fs::path jpegs = folder_.path() / "jpegs";
    fs::create_directory(jpegs);
    const auto frames = read_frames(data_file(), jpegs);
    ASSERT_GE(frames.size(), 170u) << service->output();

    // The frames recorded from the recording's start on: counted on, stamped
    // in order, labelled MJPEG video.
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const Frame& f = frames[i];
        EXPECT_EQ(f.count, frames.front().count + i) << i;
        EXPECT_EQ(f.count_format, 3) << i; // Count
        EXPECT_EQ(f.utc_format, 1) << i;   // UtcEpoch
        EXPECT_EQ(f.taken, f.utc) << i;
        EXPECT_EQ(f.codec_id, 8) << i;      // CODEC_ID_MJPEG
        EXPECT_EQ(f.pixel_format, 12) << i; // PIX_FMT_YUVJ420P
        EXPECT_EQ(f.key_frame, 1) << i;
        EXPECT_EQ(f.stream_indices, "1") << i;
        if (i > 0)
        {
            EXPECT_GE(f.utc, frames[i - 1].utc) << i;
        }
    }
    // 1/1 until the frame that comes more than 5 s after the first one; from
    // it on, the mean period of that window's frames: its elapsed time in
    // whole hundredths of a second over the frame intervals, as the nearest
    // fraction. That is 1/25 exactly only when the closing frame came 5.04 s
    // after the first to the hundredth; the network's delays shift it a
    // little.
    ASSERT_EQ(frames.front().count, 1u);
    const auto closing = std::find_if(frames.begin(), frames.end(),
                                      [&](const Frame& f) { return f.utc - frames.front().utc > 5000000; });
    ASSERT_NE(closing, frames.end());
    for (auto f = frames.begin(); f != closing; ++f)
        EXPECT_EQ(f->time_base, "1/1") << f->count;
    const double hundredths = std::floor(static_cast<double>(closing->utc - frames.front().utc) * 1e-4);
    const double period = hundredths / 100.0 / static_cast<double>(closing->count - 1);
    const auto next_window = std::find_if(
        closing + 1, frames.end(), [&](const Frame& f) { return f.utc - (closing + 1)->utc > 5000000; });
    for (auto f = closing; f != next_window; ++f)
    {
        EXPECT_NEAR(value_of(f->time_base), period, 1e-9) << f->count << ": " << f->time_base;
        // Near 1/25: a camera that stalls on a busy machine and then catches up
        // shortens the window's mean period by a few per cent.
        EXPECT_NEAR(value_of(f->time_base), 0.04, 0.004) << f->count << ": " << f->time_base;
    }
    std::cout << "time base from frame " << closing->count << ": " << closing->time_base << "\n";

    // Every Buffer is a picture that ffprobe decodes.
    const auto probed = command_output_lines(
        "ffprobe -v error -f image2 -i '" + (jpegs / "frame%d.jpg").string() +
        "' -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 2>&1");
    EXPECT_EQ(probed, std::vector<std::string>{"mjpeg,320,240," + std::to_string(frames.size())});
}

} // namespace
} // namespace keldo::test

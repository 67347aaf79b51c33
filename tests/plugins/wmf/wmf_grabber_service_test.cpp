// The service end to end over its control socket, driven by the independent
// Python client: discovery of the test cameras, a grabber made from an entry
// recording through a File Writer (read back with Python's protobuf), clips
// replayed frame by frame against ffmpeg, the idle cost of an ended stream
// and the stop of a pipeline whose camera stalls.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/environment_variable.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string grabber_type = "keldo::cmp::plg::wmf::Wmf_grabber";
const std::string discoverer_id = "keldo::cmp::plg::wmf::Wmf_grabber_discoverer";

// One output line of the recording reader. The members stand in the order in which read_frames
// extracts them, so a new one has to be added in both places and in the reader. Extraction splits
// at blanks, so no field may be empty or contain one.
struct Frame
{
    std::string data_id;
    int codec_id = 0;
    int pixel_format = 0;
    unsigned width = 0;
    unsigned height = 0;
    int key_frame = 0;
    std::string stream_indices;
    double frame_rate = 0;
    // Kept as text because a frame without strides has "-" here, as the MJPG test expects.
    std::string line_stride;
    std::size_t length = 0;
    std::string source_id;
};

// Seconds of CPU that the process has used.
double cpu_seconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field of the stat line is the command name in parentheses, which may itself hold
    // blanks or parentheses. Parsing therefore starts behind the last ')' and the blank after it.
    // The process must still exist: with an empty text, substr throws.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string skip;
    // What follows the name starts at field 3, the state. Skipping 11 fields passes 3 to 13, which
    // leaves field 14, the user time, and field 15, the system time, as the next two.
    for (int i = 0; i < 11; ++i)
        fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    // Both times are in clock ticks. With 100 ticks per second, 20 user and 10 system ticks make
    // 0.3 seconds.
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A file that cannot be opened gives an empty string and no error, so callers check the size
// before they index into the result.
std::string read_bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The tests share one course: write a pipeline file, start the service, run the pipeline, wait
// until enough is recorded, end the service and only then read the recording back.
class Wmf_service : public With_built_client<Recorded_camera_test>
{
  protected:
    // Call this from a test body: by then the fixture has set the camera list in the environment.
    std::unique_ptr<Service_process> start_service()
    {
        return start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR});
    }

    // A grabber of the properties feeding a File Writer. The grabber has
    // properties only when made from a discovered entry, which the device id
    // and discoverer id name.
    fs::path write_pipeline(const std::string& grabber_properties, const std::string& device_id = "Device#1")
    {
        // The ids are appended behind the properties, inside the same component. The default
        // device id names none of the cameras in cameras_; the clip test uses it and still gets
        // its properties applied.
        const std::string ids = "DeviceId: \"" + device_id + "\" DiscovererId: \"" + discoverer_id + "\" ";
        return write_camera_pipeline(
            grabber_component("camera", grabber_type, grabber_properties + " " + ids));
    }

    // Sets and starts the pipeline and its recording.
    void run_pipeline(const fs::path& pipeline, Service_process& service)
    {
        EXPECT_TRUE(accepted("set_pipeline:1:" + pipeline.string())) << service.output();
        // An accepted pipeline need not be initialised yet, so the start requests wait until the
        // service reports that state.
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service.output();
        // The recording first: a clip plays out as fast as it decodes.
        EXPECT_TRUE(accepted("request:63:3")) << service.output();
        // Now the pipeline itself. Were it started before the recording, the first frames of a
        // clip could be gone and the exact frame count of the clip test would fail.
        EXPECT_TRUE(accepted("request:50:2")) << service.output();
    }

    // Stops the pipeline, then asks the process to end and expects exit code 0, so every test that
    // uses this also checks an orderly shutdown. The pointer is not reset; the output stays
    // available for messages.
    void end_service(std::unique_ptr<Service_process>& service)
    {
        client({"request:64:4"});
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    }

    // Runs the Python reader on the recorded file. It prints one line per frame and puts each
    // frame's bytes into a file in the folder, which the tests open as frame1, frame2 and so on,
    // counting from 1.
    std::vector<Frame> read_frames(const fs::path& out)
    {
        fs::create_directories(out);
        std::vector<Frame> frames;
        for (const auto& line : command_output_lines(std::string(KELDO_TEST_PYTHON) + " " +
                                                     KELDO_TEST_RECORDING_READER + " " + KELDO_TEST_PROTOC + " " +
                                                     KELDO_TEST_PROTO_ROOT + " '" + data_file().string() + "' '" +
                                                     out.string() + "'"))
        {
            std::istringstream in(line);
            Frame f;
            in >> f.data_id >> f.codec_id >> f.pixel_format >> f.width >> f.height >> f.key_frame >>
                f.stream_indices >> f.frame_rate >> f.line_stride >> f.length >> f.source_id;
            // A line that does not parse fails the test but is still added, so that index k keeps
            // matching line k and file k + 1.
            EXPECT_TRUE(in) << line;
            frames.push_back(f);
        }
        return frames;
    }

    // Set as a member, so the list is in place before a test body starts a service. The last
    // camera has a fourth field, stall, and the stall test expects no frame from it.
    Environment_variable cameras_{"KELDO_WMF_TEST_CAMERAS",
                                  std::string("Test Camera|usb#test1|MJPG 1280x720 30/1,MJPG 1280x720 15/1;"
                                              "Test Camera|usb#test2|YUY2 640x480 30/1;"
                                              "Stalled Camera|usb#stall|MJPG 320x240 30/1|stall")};
};

TEST_F(Wmf_service, discovery_lists_the_test_cameras_with_their_modes)
{
    auto service = start_service();
    // Each command gives one line, so the events are in the third. The sleep leaves the service
    // time to find the cameras before it is asked.
    const auto lines = client({"sleep:2", "request:54:1", "events:52:5"});
    ASSERT_EQ(lines.size(), 3u);
    const auto& devices = lines[2];
    // The quotes belong to the searched text, so a value has to match as a whole. In the raw
    // strings \n is a backslash and an n, the way JSON writes a line break inside a string.
    for (const std::string& text : std::vector<std::string>{
             "\"Test Camera#1\"", "\"Test Camera#2\"", "\"Stalled Camera#1\"", discoverer_id, grabber_type,
          "\"framerate\"", "\"resolution\"", "\"video_type\"", "\"usb#test1\"", "\"1280x720\"", "\"MJPG\"",
          "\"YUY2\"", "\"640x480\"", "\"15.000000\"", "\"30.000000\"",
          R"(Supported video modes:\nMJPG 15.000000 1280x720\nMJPG 30.000000 1280x720\n)",
          R"(Supported video modes:\nYUY2 30.000000 640x480\n)"})
        EXPECT_TRUE(contains(devices, text)) << text << "\n" << devices;
    end_service(service);
}

TEST_F(Wmf_service, a_grabber_from_the_first_entry_records_mjpeg_frames)
{
    // The first entry's values: its link and its first choices.
    const auto pipeline = write_pipeline(
        property("device_name", "usb#test1") + property("video_type", "MJPG") + property("branch", "0") +
            property("stream_index", "1") + property("framerate", "15") + property("resolution", "1280x720"),
        "Test Camera#1");
    auto service = start_service();
    run_pipeline(pipeline, *service);
    // Returns as soon as ten frames are there; the 30 seconds are only the limit for a slow
    // machine.
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 10; }, 30s)) << service->output();
    end_service(service);

    const fs::path out = folder_.path() / "frames";
    const auto frames = read_frames(out);
    // More than ten is normal, since frames go on arriving until the service has handled the stop.
    ASSERT_GE(frames.size(), 10u);
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        const auto& f = frames[i];
        // The id repeats values checked below: codec 8, pixel format -1, width 1280 and height
        // 720. The double dash is a separator followed by the minus sign of -1.
        EXPECT_EQ(f.data_id, "3-8--1-1280-720") << i;
        EXPECT_EQ(f.codec_id, 8) << i;
        EXPECT_EQ(f.pixel_format, -1) << i;
        EXPECT_EQ(f.width, 1280u) << i;
        // Each MJPEG picture is complete in itself, so every frame can be decoded without another
        // one.
        EXPECT_EQ(f.key_frame, 1) << i;
        EXPECT_EQ(f.stream_indices, "1") << i;
        EXPECT_EQ(f.frame_rate, 15.0) << i;
        EXPECT_EQ(f.line_stride, "-") << i;
        EXPECT_EQ(f.source_id, "camera") << i;
    }
    // Every Buffer is a JPEG picture that ffprobe decodes.
    const auto probed = command_output_lines(
        "ffprobe -v error -f image2 -i '" + (out / "frame%d.jpg").string() +
        "' -count_frames -show_entries stream=codec_name,width,height,nb_read_frames -of csv=p=0 2>&1");
    EXPECT_EQ(probed, std::vector<std::string>{"mjpeg,1280,720," + std::to_string(frames.size())});
}

TEST_F(Wmf_service, nv12_asked_of_a_yuy2_mode_is_converted_and_labelled)
{
    // The camera offers only YUY2 at 30/1. The request differs from it in format and rate, yet the
    // mode has to be found and its frames converted.
    const auto pipeline = write_pipeline(property("device_name", "usb#test2") + property("video_type", "NV12") +
                                             property("branch", "0") + property("stream_index", "1,2") +
                                             property("framerate", "29.97") + property("resolution", "640x480"),
                                         "Test Camera#2");
    auto service = start_service();
    run_pipeline(pipeline, *service);
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 5; }, 30s)) << service->output();
    end_service(service);
    const auto frames = read_frames(folder_.path() / "frames");
    ASSERT_GE(frames.size(), 5u);
    for (const auto& f : frames)
    {
        EXPECT_EQ(f.data_id, "3-14-25-640-480");
        EXPECT_EQ(f.codec_id, 14);
        EXPECT_EQ(f.pixel_format, 25);
        // The two numbers stay one text with a comma; they are not split into two entries.
        EXPECT_EQ(f.stream_indices, "1,2");
        EXPECT_EQ(f.frame_rate, 29.0); // the whole part of 29.97
        EXPECT_EQ(f.line_stride, "640");
        // NV12 has a full plane of brightness bytes and half as many colour bytes: 307200 + 153600
        // = 460800. The stride of 640 above is that of the brightness plane, one byte per pixel.
        EXPECT_EQ(f.length, 640u * 480u * 3u / 2u);
    }
}

// A clip that ffmpeg generates for the test. The extension of the name also chooses the container
// that ffmpeg writes.
struct Clip
{
    std::string name;
    std::string encoding; // ffmpeg output options
};

TEST_F(Wmf_service, clips_replay_every_frame_as_ffmpeg_converts_it_and_then_idle)
{
    // Two compressed and two raw formats. The H.264 clip has a key frame at least every five
    // frames, so it also needs frames that are decoded with the help of others.
    const Clip clips[] = {
        {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p -g 5"},
        {"mjpeg.avi", "-c:v mjpeg -q:v 3"},
        {"yuy2.avi", "-c:v rawvideo -pix_fmt yuyv422"},
        {"nv12.avi", "-c:v rawvideo -pix_fmt nv12"},
    };
    for (const auto& clip : clips)
    {
        SCOPED_TRACE(clip.name);
        const fs::path file = folder_.path() / clip.name;
        ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=10 -t 1.5 " + clip.encoding +
                               " -y '" + file.string() + "'")
                                  .c_str()),
                  0);
        // 1.5 seconds at 10 frames per second should give about 15 frames, but the count is taken
        // from the written file, so the test does not depend on how ffmpeg rounds the duration.
        const auto counted = command_output_lines("ffprobe -v error -count_frames -select_streams v:0 "
                                                  "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                                  file.string() + "'");
        ASSERT_EQ(counted.size(), 1u);
        const std::size_t expected = std::stoul(counted[0]);
        // Guards against a nearly empty clip, for which the comparison loop below would prove
        // little.
        ASSERT_GT(expected, 5u);

        // The four clips share the fixture's folder. Frames left from the previous clip would
        // otherwise satisfy the wait below before this one has played.
        fs::remove_all(folder_.path() / "recordings");
        const auto pipeline = write_pipeline(property("device_name", "file://" + file.string()) +
                                             property("video_type", "RGB32") + property("stream_index", "1"));
        auto service = start_service();
        run_pipeline(pipeline, *service);
        EXPECT_TRUE(wait_until([&] { return recorded().size() >= expected; }, 30s)) << service->output();
        // The stream has ended: the grabber waits between its calls and costs
        // almost nothing.
        std::this_thread::sleep_for(500ms);
        // The half second before this reading keeps the work on the last frames out of the
        // measurement.
        const double before = cpu_seconds(service->pid());
        std::this_thread::sleep_for(2s);
        const double idle = cpu_seconds(service->pid()) - before;
        // 0.3 seconds of CPU within 2 seconds is 15 percent of one core. A loop that asked for the
        // next frame without waiting would come close to the full 2 seconds.
        EXPECT_LT(idle, 0.3) << idle;
        end_service(service);

        // One folder per clip, so that no frame file of an earlier clip can be compared by
        // mistake.
        const fs::path out = folder_.path() / ("frames-" + clip.name);
        const auto frames = read_frames(out);
        // Exactly equal: no frame may be dropped or repeated, at the end of the stream either.
        ASSERT_EQ(frames.size(), expected);
        const std::size_t frame_size = 160 * 120 * 4;
        // ffmpeg writes all frames into one file without headers, so frame k starts at byte k *
        // 76800. The same file is overwritten for each clip.
        ASSERT_EQ(std::system(("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt bgra -y '" +
                               (folder_.path() / "reference.bgra").string() + "'")
                                  .c_str()),
                  0);
        const std::string converted = read_bytes(folder_.path() / "reference.bgra");
        ASSERT_EQ(converted.size(), frame_size * expected);
        for (std::size_t k = 0; k < frames.size(); ++k)
        {
            EXPECT_EQ(frames[k].data_id, "3-14-298-160-120") << k;
            // 160 pixels of four bytes make a row of 640 bytes, without padding.
            EXPECT_EQ(frames[k].line_stride, "640") << k;
            const std::string bytes = read_bytes(out / ("frame" + std::to_string(k + 1) + ".bin"));
            ASSERT_EQ(bytes.size(), frame_size) << k;
            // Sums the differences of the colour bytes. They go through unsigned char first: where
            // char is signed, 255 would count as -1 and differ from 0 by only 1.
            double total = 0;
            for (std::size_t i = 0; i < frame_size; ++i)
                if (i % 4 != 3) // BGRX against BGRA: the fourth byte is not compared
                    total += std::abs(static_cast<int>(static_cast<unsigned char>(bytes[i])) -
                                      static_cast<int>(static_cast<unsigned char>(converted[k * frame_size + i])));
            // The mean over the 57600 compared bytes of a frame, on a scale of 0 to 255. The
            // margin allows for two converters that round differently; a swap of colour channels
            // would exceed it by far.
            EXPECT_LT(total / (frame_size * 3 / 4), 2.0) << "frame " << k;
        }
    }
}

TEST_F(Wmf_service, a_pipeline_whose_camera_stalls_stops_promptly)
{
    const auto pipeline = write_pipeline(property("device_name", "usb#stall") + property("video_type", "MJPG") +
                                         property("stream_index", "1"));
    auto service = start_service();
    run_pipeline(pipeline, *service);
    // Gives the grabber time to get into the wait for a frame that does not come, so that the stop
    // meets it there.
    std::this_thread::sleep_for(1s);
    const auto begin = std::chrono::steady_clock::now();
    // The third line tells whether the stopped state was seen. The elapsed time covers the whole
    // run of the client, not just the stop.
    const auto lines = client({"request:64:5", "request:53:6", pipeline_state_event(Pipeline_state::stopped, 20)});
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[2], R"("found": true)")) << lines[2] << service->output();
    EXPECT_LT(elapsed, 8s) << service->output();
    // Confirms that the camera did stall; with frames arriving, the stop would not have been
    // tested against a blocked read.
    EXPECT_EQ(recorded().size(), 0u);
    // end_service is not used here because the stop request has already been sent above.
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test

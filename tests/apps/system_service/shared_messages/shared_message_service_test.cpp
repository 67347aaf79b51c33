// One emission, two receivers, in the real service: a camera recorded raw by
// one File Writer and, beside it, coded by a component that changes messages
// in place ("replace", "append", the GPU Jpeg Encoder) into a second File
// Writer; the fake GigE camera through the Aravis grabber, whose frames fill
// buffers that earlier frames gave back, beside the two JPEG encoders; and
// the Ladybug Grabber's frames beside the PGR Decoder appending their
// rendering. Whichever of the two is linked first, every record of the raw
// file is the camera's frame as the camera sent it. And a receiver that
// falls behind beside the raw File Writer: the raw file still holds every
// frame sent, while the slow one loses its own, counted.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/cuda_test_machine.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/fake_gv_camera.h"
#include "support/peers/ladybug_bus.h"
#include "support/peers/namespace_self_run.h"
#include "support/service/built_client.h"
#include "support/service/controlled_service_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;

const std::string test_source_type = "keldo::cmp::plg::ffmpeg::test::FFmpeg_decoder_plugin";
const std::string ladybug_type = "keldo::cmp::plg::pgr::grabber::Ladybug_grabber";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string pgr_decoder_type = "Pgr_decoder";
const std::string aravis_type = "keldo::xtn::aravis::Aravis_component";

enum class Camera
{
    test_source, // the Media Test Source's pattern: RGB24 320 x 240
    ladybug,     // the Ladybug Grabber on the simulated bus
    aravis,      // the fake GigE camera through the Aravis grabber: RGB8 512 x 512
};

struct Coder
{
    const char* name;
    Camera camera;
    std::string type;
    std::string properties;
    std::string input = "input";
    std::string output = "output";
    // Whether the coded records keep the camera's item first (append).
    bool keeps_item = false;
    // The coder's property that names the Ladybug calibration file, if it
    // renders Ladybug frames.
    std::string calibration_property = {};
    // Records that both files hold at least before the row is checked.
    std::size_t records = 40;
};

const std::vector<Coder>& coders()
{
    static const std::vector<Coder> table = {
        {"JPEG Encoder, replace", Camera::test_source, "keldo::cmp::plg::jpg::encoder::Jpeg_encoder",
         property("data_processing_policy", "replace") + property("quality", "80"), "Safe input",
         "Safe output"},
        {"JPEG Encoder, append", Camera::test_source, "keldo::cmp::plg::jpg::encoder::Jpeg_encoder",
         property("data_processing_policy", "append") + property("quality", "80"), "Safe input",
         "Safe output", true},
        {"GPU Jpeg Encoder", Camera::test_source, "keldo::cmp::plg::cuda::Cuda_jpeg_encoder",
         property("quality_id", "80")},
        {"PGR Decoder, append", Camera::ladybug, pgr_decoder_type,
         property("data_processing_policy", "append"), "input", "output", true, "configuration_path"},
        // Many frames of the fake GigE camera, so that an interleaving that
        // one frame in a few hundred meets shows.
        {"GPU Jpeg Encoder, GigE camera", Camera::aravis, "keldo::cmp::plg::cuda::Cuda_jpeg_encoder",
         property("quality_id", "80"), "input", "output", false, std::string(), 400},
        {"JPEG Encoder, replace, GigE camera", Camera::aravis, "keldo::cmp::plg::jpg::encoder::Jpeg_encoder",
         property("data_processing_policy", "replace") + property("quality", "80"), "Safe input",
         "Safe output", false, std::string(), 200},
    };
    return table;
}

std::string camera_component(Camera camera)
{
    if (camera == Camera::ladybug)
        return component(1, "camera", ladybug_type);
    if (camera == Camera::aravis)
        return component(1, "camera", aravis_type,
                         property("hardware_id", Fake_gv_camera::device_id) +
                             property("grabber_mode_policy", "capture") + property("pixel_format", "-1") +
                             property("media_codec", "0") + property("stream_index", "1"));
    return component(1, "camera", test_source_type);
}

// camera -> raw writer ("raw") and camera -> coder -> writer ("coded"), the
// camera's two links in the order asked for.
std::string settings(const Coder& coder, bool coder_first, const fs::path& recordings,
                     const fs::path& calibration)
{
    const std::string to_raw = connection(1, "output", 2, "input");
    const std::string to_coder = connection(1, "output", 3, coder.input);
    const std::string coder_properties =
        coder.properties + (coder.calibration_property.empty()
                                ? std::string()
                                : property(coder.calibration_property, calibration.string()));
    return camera_component(coder.camera) +
           component(2, "raw", writer_type, property("filename_stem", "raw")) +
           component(3, "coder", coder.type, coder_properties) +
           component(4, "coded", writer_type, property("filename_stem", "coded")) +
           component(5, "raw_location", location_type,
                     property("recording_location_directory", (recordings / "raw").string()) +
                         property("maximum_disk_usage_fraction", "1")) +
           component(6, "coded_location", location_type,
                     property("recording_location_directory", (recordings / "coded").string()) +
                         property("maximum_disk_usage_fraction", "1")) +
           (coder_first ? to_coder + to_raw : to_raw + to_coder) + connection(3, coder.output, 4, "input") +
           connection(2, "recording_location_output", 5, "file_writer_input") +
           connection(4, "recording_location_output", 6, "file_writer_input");
}

// The records of a writer's files of that name in every recording directory
// below the root, in the order of the directories' names (their times): a
// recording moves on to a new directory once a writer's file outgrows the
// location's size per writer, which a slow run of the service meets.
std::vector<Data_record> records_below(const fs::path& root, const std::string& name)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root, error))
        if (entry.path().filename() == name)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Data_record> records;
    for (const fs::path& file : files)
        for (auto& record : data_records(file))
            records.push_back(std::move(record));
    return records;
}

std::vector<pbc::BaseType> containers(const std::vector<Data_record>& records)
{
    std::vector<pbc::BaseType> parsed;
    for (const auto& record : records)
    {
        parsed.emplace_back();
        EXPECT_TRUE(parsed.back().ParseFromString(record.payload)) << "at " << record.offset;
    }
    return parsed;
}

int codec_of(const pbd::Data& item)
{
    return item.metadata()
        .codec()
        .properties()
        .GetExtension(pbd::MediaCodecProperties::MediaProperties)
        .codecid();
}

// How many of the camera's messages the engine dropped on their way to the
// coder because it could not take them (the stop's "in all" report, or the
// last count it gave).
std::size_t drops_to_coder(const std::string& output)
{
    static const std::regex report(
        "component 'camera' dropped (?:([0-9]+) message\\(s\\) in all that input pipe "
        "'[^']*' of component 'coder'|a message that input pipe '[^']*' of component "
        "'coder' could not take \\(([0-9]+) so far\\))");
    std::size_t most = 0;
    for (std::sregex_iterator it(output.begin(), output.end(), report), end; it != end; ++it)
    {
        const auto& count = (*it)[1].matched ? (*it)[1] : (*it)[2];
        most = std::max<std::size_t>(most, std::stoul(count.str()));
    }
    return most;
}

struct Recorded
{
    std::vector<pbc::BaseType> raw;
    std::vector<pbc::BaseType> coded;
    // Messages the coder could not take (a slow machine): their frames are
    // in the raw file only.
    std::size_t dropped_to_coder = 0;
};

class Shared_message_service : public With_built_client<Controlled_service_test>
{
  protected:
    // Records the pipeline until both files hold `records` records.
    Recorded record(const std::string& body, const fs::path& recordings, std::size_t records, Camera camera)
    {
        const fs::path pipeline = folder_.path() / "shared.kdp";
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(body)), pipeline));
        fs::create_directories(recordings / "raw");
        fs::create_directories(recordings / "coded");
        std::vector<std::string> arguments = {"--extensions-path", KELDO_TEST_EXTENSION_DIR,
                                              "--v2-cmp-search-path",
                                              built_program("keldo_plugins").string()};
        if (camera == Camera::aravis)
            arguments.insert(arguments.begin() + 2, KELDO_TEST_ARAVIS_EXTENSION_DIR);
        auto service = start(arguments);
        const auto set = client({"set_pipeline:1:" + pipeline.string()})[0];
        EXPECT_TRUE(contains(set, R"("errors": [])")) << set;
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
        EXPECT_TRUE(contains(client({"request:63:2"})[0], R"("errors": [])"));
        const auto started = client({"request:50:3"})[0];
        EXPECT_TRUE(contains(started, R"("errors": [])")) << started;
        EXPECT_TRUE(wait_until(
            [&]
            {
                return records_below(recordings, "raw.dat").size() >= records &&
                       records_below(recordings, "coded.dat").size() >= records;
            },
            std::chrono::seconds(30 + records / 10)))
            << service->output();
        client({"request:64:4", "request:53:5"});
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
        return {containers(records_below(recordings, "raw.dat")),
                containers(records_below(recordings, "coded.dat")), drops_to_coder(service->output())};
    }

    // One row: every raw record is one item of the camera's codec and frame
    // size; beside an appending coder, the bytes of the camera's item there.
    void check(const Coder& coder, bool coder_first, const fs::path& recordings)
    {
        const fs::path calibration = folder_.path() / "ladybug.cal";
        if (!coder.calibration_property.empty())
        {
            ASSERT_EQ(ladybugSimWriteCalibration(calibration.string().c_str()), LADYBUG_OK);
        }
        const auto [raw, coded, dropped_to_coder] = record(
            settings(coder, coder_first, recordings, calibration), recordings, coder.records, coder.camera);
        ASSERT_GE(raw.size(), coder.records);
        ASSERT_GE(coded.size(), coder.records);

        // What the camera sends: the pattern's raw RGB24 frame, or the
        // Ladybug's raw frame, which the decoder's appending keeps first.
        int codec = pbd::MediaCodecProperties::CODEC_ID_RAWVIDEO;
        std::size_t size = 320 * 240 * 3;
        if (coder.camera == Camera::ladybug)
        {
            ASSERT_GE(coded.front().data_size(), 2);
            codec = pbd::MediaCodecProperties::CODEC_ID_LADYBUG_RAW;
            size = coded.front().data(0).buffer().size();
        }
        if (coder.camera == Camera::aravis)
            size = 512 * 512 * 3;
        std::set<std::string> sent;
        if (coder.keeps_item)
        {
            for (const auto& container : coded)
            {
                ASSERT_GE(container.data_size(), 2) << "the coder appends an item";
                sent.insert(container.data(0).buffer());
            }
        }
        std::size_t wrong = 0, unmatched = 0;
        std::string why;
        for (std::size_t i = 0; i < raw.size(); ++i)
        {
            const auto& container = raw[i];
            const bool camera_frame = container.data_size() == 1 && codec_of(container.data(0)) == codec &&
                                      container.data(0).buffer().size() == size;
            // The same bytes as the camera's item in the coded file, but for
            // the last few, which the coder may not have passed on before
            // the stop, and for those the engine dropped on the coder's way.
            const bool same_bytes = !coder.keeps_item || i + 5 > raw.size() ||
                                    (container.data_size() > 0 && sent.count(container.data(0).buffer()) > 0);
            if (camera_frame && same_bytes)
                continue;
            ++(camera_frame ? unmatched : wrong);
            why +=
                "\n  record " + std::to_string(i) + ": " + std::to_string(container.data_size()) +
                " item(s)" +
                (container.data_size() > 0 ? ", codec " + std::to_string(codec_of(container.data(0))) + ", " +
                                                 std::to_string(container.data(0).buffer().size()) + " bytes"
                                           : std::string()) +
                (same_bytes ? "" : ", not the camera's item of any coded record");
        }
        checked_ += raw.size();
        bad_ += wrong;
        EXPECT_EQ(wrong, 0u) << "of " << raw.size() << " raw records (" << coded.size() << " coded):" << why;
        EXPECT_LE(unmatched, dropped_to_coder)
            << "of " << raw.size() << " raw records (" << coded.size() << " coded), " << dropped_to_coder
            << " dropped on the coder's way:" << why;
    }

    // The rows of the table that the filter takes, each with the coder
    // linked after the raw writer and before it; the records checked and
    // those that were not the camera's frame are printed.
    template <typename Filter> void check_rows(Filter take)
    {
        int run = 0;
        for (const Coder& coder : coders())
        {
            if (!take(coder))
                continue;
            for (const bool coder_first : {false, true})
            {
                SCOPED_TRACE(std::string(coder.name) +
                             (coder_first ? ", coder linked first" : ", raw writer first"));
                check(coder, coder_first, folder_.path() / ("recordings" + std::to_string(run++)));
            }
        }
        std::cout << "raw records checked: " << checked_ << ", not the camera's frame: " << bad_ << std::endl;
    }

    // Raw records checked, and those that were not the camera's frame.
    std::size_t checked_ = 0;
    std::size_t bad_ = 0;
};

// How many of the source's messages the engine dropped in all on their way to
// the component's input (the stop's report), and whether any drop on that way
// was told at all.
struct Drop_report
{
    bool told = false;
    std::size_t total = 0;
};

Drop_report drops_to(const std::string& output, const std::string& component_name)
{
    const std::regex told("component 'source' dropped [^\n]*input pipe '[^']*' of component '" +
                          component_name + "'");
    const std::regex total(
        "component 'source' dropped ([0-9]+) message\\(s\\) in all that input pipe '[^']*' "
        "of component '" +
        component_name + "'");
    Drop_report report;
    report.told = std::regex_search(output, told);
    std::smatch match;
    if (std::regex_search(output, match, total))
        report.total = std::stoul(match[1].str());
    return report;
}

// The records of a file of the counting sink: each a 32-bit length, little
// end first, and that many bytes.
std::size_t counted_records(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++count)
    {
        const auto byte = [&](std::size_t i)
        { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
        at += 4 + (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        if (at > bytes.size())
            break;
    }
    return count;
}

// The first value of the sensor "counter" that the frame source gives each
// frame, or -1.
long frame_counter(const pbc::BaseType& container)
{
    for (const auto& sensor : container.sensors())
        if (sensor.name() == "counter" && sensor.doublevalue_size() == 1)
            return static_cast<long>(sensor.doublevalue(0));
    return -1;
}

// The places of waiting deliveries are the receiver's own: one that falls
// behind (a sink taking 50 ms over each frame, where the frames come four at
// a time every 40 ms, as a camera's burst) loses its own frames, counted and
// told, and never the raw File Writer's beside it, whichever of the two is
// linked first and whatever the engine.
TEST_F(Shared_message_service, a_raw_recording_beside_a_slow_receiver_holds_every_frame_sent)
{
    struct Row
    {
        const char* name;
        std::vector<std::string> options;
        bool slow_first;
        // Only a deferring engine drops; a synchronous one makes the source wait.
        bool drops;
    };
    const std::vector<Row> rows = {
        {"executor with statistics, slow sink linked first", {}, true, true},
        {"executor with statistics, raw writer first", {}, false, true},
        {"executor, slow sink linked first", {"--v2-compute-statistics", "off"}, true, true},
        {"executor, raw writer first", {"--v2-compute-statistics", "off"}, false, true},
        {"synchronous, slow sink linked first", {"--v2-synchronous-scheduler-engine"}, true, false},
    };
    const fs::path plugins = folder_.path() / "fixtures";
    fs::create_directories(plugins);
    for (const std::string name : {"test_frame_source", "test_counting_sink"})
        fs::copy_file(fs::path(KELDO_TEST_FIXTURE_PLUGIN_DIR) / ("keldo_cmp_plg_" + name + ".so"),
                      plugins / ("keldo_cmp_plg_" + name + ".so"));
    constexpr int sent = 120;
    int run = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const fs::path recordings = folder_.path() / ("slow" + std::to_string(run));
        const fs::path slow_file = folder_.path() / ("slow" + std::to_string(run++) + ".bin");
        fs::create_directories(recordings);
        const std::string to_raw = connection(1, "output", 2, "input");
        const std::string to_slow = connection(1, "output", 4, "input");
        const fs::path pipeline = folder_.path() / "slow.kdp";
        ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
            parse_pipeline(
                v2_pipeline(component(1, "source", "keldo::test::plg::Frame_source",
                                      property("frames", std::to_string(sent)) + property("burst", "4") +
                                          property("period_ms", "40")) +
                            component(2, "raw", writer_type, property("filename_stem", "raw")) +
                            component(3, "raw_location", location_type,
                                      property("recording_location_directory", recordings.string()) +
                                          property("maximum_disk_usage_fraction", "1")) +
                            component(4, "slow", "keldo::test::plg::Counting_sink",
                                      property("path", slow_file.string()) + property("delay_ms", "50")) +
                            (row.slow_first ? to_slow + to_raw : to_raw + to_slow) +
                            connection(2, "recording_location_output", 3, "file_writer_input"))),
            pipeline));
        std::vector<std::string> arguments = {"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                              "--v2-cmp-search-path", plugins.string()};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        auto service = start(arguments);
        const auto set = client({"set_pipeline:1:" + pipeline.string()})[0];
        ASSERT_TRUE(contains(set, R"("errors": [])")) << set << service->output();
        ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
        EXPECT_TRUE(contains(client({"request:63:2"})[0], R"("errors": [])"));
        const auto started = client({"request:50:3"})[0];
        ASSERT_TRUE(contains(started, R"("errors": [])")) << started;
        // Until the raw file holds every frame, or has stopped growing for
        // two seconds once the source has sent them all.
        std::size_t last = 0;
        auto still_since = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_until(
            [&]
            {
                const std::size_t now = records_below(recordings, "raw.dat").size();
                if (now != last)
                    still_since = std::chrono::steady_clock::now();
                last = now;
                return now >= std::size_t(sent) ||
                       std::chrono::steady_clock::now() - still_since > std::chrono::seconds(2);
            },
            std::chrono::seconds(60)));
        client({"request:64:4", "request:53:5"});
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
        const std::string output = service->output();

        // The fixture's frames lack fields that the schema requires.
        std::vector<long> counters;
        for (const auto& record : records_below(recordings, "raw.dat"))
        {
            pbc::BaseType container;
            EXPECT_TRUE(container.ParsePartialFromString(record.payload)) << "at " << record.offset;
            counters.push_back(frame_counter(container));
        }
        std::vector<long> every(sent);
        for (int n = 0; n < sent; ++n)
            every[n] = n;
        EXPECT_EQ(counters, every) << "the raw file holds " << counters.size() << " of " << sent << " frames";
        EXPECT_FALSE(drops_to(output, "raw").told) << output;

        const std::size_t slow_received = counted_records(slow_file);
        const Drop_report slow = drops_to(output, "slow");
        if (!row.drops)
        {
            EXPECT_EQ(slow_received, std::size_t(sent));
            EXPECT_FALSE(slow.told) << output;
            continue;
        }
        EXPECT_TRUE(slow.told) << output;
        EXPECT_GT(slow.total, 0u) << output;
        EXPECT_EQ(slow_received + slow.total, std::size_t(sent)) << output;
    }
}

TEST_F(Shared_message_service, a_raw_recording_beside_an_in_place_coder_holds_only_the_cameras_frames)
{
    const Cuda_test_machine machine;
    const Ladybug_bus bus(
        "camera serial=42 kind=3 columns=32 rows=24 rate=20 cycle_seconds=10 cycle_count=4000 "
        "cycle_offset=1536\n");
    check_rows([](const Coder& coder) { return coder.camera != Camera::aravis; });
}

// The fake GigE camera listens on a fixed port: its rows run inside a network
// namespace of their own. Its frames fill buffers that the frames before
// them gave back once their last holder let go of them.
TEST(Shared_message_gige,
     a_raw_recording_of_the_fake_gige_camera_beside_an_in_place_coder_holds_only_its_frames)
{
    run_in_own_namespace("Shared_message_service.inside_a_raw_recording_of_the_fake_gige_camera");
}

TEST_F(Shared_message_service, inside_a_raw_recording_of_the_fake_gige_camera)
{
    INSIDE_ONLY();
    const Cuda_test_machine machine;
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    // Set through the camera's own tool: RGB8 512 x 512, 100 frames a second.
    const auto set = command_output_lines("arv-tool-0.8 -n " + std::string(Fake_gv_camera::device_id) +
                                          " control PixelFormat=RGB8 Width=512 Height=512 "
                                          "AcquisitionFrameRate=100 2>&1");
    ASSERT_EQ(set.size(), 4u);
    ASSERT_EQ(set[0], "PixelFormat = RGB8");
    check_rows([](const Coder& coder) { return coder.camera == Camera::aravis; });
}

} // namespace
} // namespace keldo::test

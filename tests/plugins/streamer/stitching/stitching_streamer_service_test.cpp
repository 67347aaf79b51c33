// The Tarsier and Pangolin streamers in the real keldo_system_service,
// driven over its ZeroMQ control socket: with the test stitching elements on
// the service's GStreamer plugin path, File Writers record "out1" and "out2";
// an independent reader (python3-protobuf) gives every message's fields and
// the concatenated stream, whose key frames ffprobe finds. Without the
// elements, or when they give no pad, the streamers log why and send nothing.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/environment_variable.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string tarsier_type = "keldo::cmp::plg::rtsp::streamer::Tarsier_streamer";
const std::string pangolin_type = "keldo::cmp::plg::rtsp::streamer::Pangolin_streamer";

using Fields = std::map<std::string, std::string>;

// Counts matches that do not overlap, since each search resumes behind the last match: "aa" occurs
// twice in "aaaa", at 0 and 2. The part must not be empty, because the search would then never
// move on and the loop never end.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Each test sets the environment first, builds the pipeline text, and hands it to run(), which
// drives one service from start to exit. What was recorded is then read back from out_root_, and
// what the elements noted from report_file_. Both lie in the fixture's own folder, so tests do not
// see each other's files.
class Stitching_streamer_service : public Controlled_service_test
{
  protected:
    Stitching_streamer_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // Has to be called before run(), because a process receives its environment when it starts.
    // The setting is held in plugin_path_ and so stays in force for later runs of the same test
    // until that is reset.
    void use_stitching_elements() { plugin_path_.emplace("GST_PLUGIN_PATH", std::string(KELDO_TEST_STITCHING_PLUGIN_DIR)); }

    // The streamer (component 1, "stitcher") with a File Writer per output,
    // each into a recording location of its own (out/out1, out/out2).
    static std::string pipeline_text(const std::string& type, const std::string& properties, int outputs,
                                     const fs::path& out_root)
    {
        const std::string writer = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
        const std::string location = "keldo::cmp::plg::diskio::recording_location::Recording_location";
        std::string text = component(1, "stitcher", type, properties);
        for (int i = 1; i <= outputs; ++i)
        {
            // Output i gets the component IDs 2i and 2i + 1 next to the streamer's 1: writer 2 and
            // location 3 for "out1", writer 4 and location 5 for "out2". No ID is used twice, and
            // the connections below rely on the same sums.
            const std::string n = std::to_string(i);
            fs::create_directories(out_root / ("out" + n));
            text += component(2 * i, "writer" + n, writer, property("filename_stem", "out" + n)) +
                    component(2 * i + 1, "location" + n, location,
                              property("recording_location_directory", (out_root / ("out" + n)).string()) +
                                  property("maximum_disk_usage_fraction", "1")) +
                    connection(1, "out" + n, 2 * i, "input") +
                    connection(2 * i, "recording_location_output", 2 * i + 1, "file_writer_input");
        }
        return text;
    }

    // Starts the service with the pipeline, recording and the pipeline; waits
    // until `ready` holds (given the service) or the time is up; then stops
    // recording and the pipeline and ends the service (exit code 0).
    std::string run(const std::string& settings, const std::function<bool(const Service_process&)>& ready,
                    std::chrono::seconds wait)
    {
        const fs::path pipeline = folder_.path() / "stitching.kdp";
        if (!pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline))
        {
            // The function returns a string, so the fatal ASSERT macros, which need a void
            // function, cannot be used. The failure is recorded and an empty output returned.
            ADD_FAILURE() << "cannot write " << pipeline;
            return {};
        }
        auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
        const auto set = client({"set_pipeline:1:" + pipeline.string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service->output();
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
        EXPECT_TRUE(contains(client({"request:63:2"})[0], R"("errors": [])")) << service->output();
        // Declared outside the lambda so that the last reply is still there for the check after
        // the wait.
        std::string started;
        // The start request is sent again for as long as the engine answers that it is still
        // changing state, for at most 20 seconds. Any other reply ends the wait, an error
        // included. The result of the wait is not looked at; the expectation on the last reply
        // decides.
        wait_until(
            [&]
            {
                started = client({"request:50:3"})[0];
                return !contains(started, "the engine is already changing state");
            },
            20s);
        EXPECT_TRUE(contains(started, R"("errors": [])")) << started << service->output();
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")")) << service->output();
        // A timeout is recorded without leaving the function, so the pipeline is still stopped and
        // the service still ended in order.
        const bool done = wait_until([&] { return ready(*service); }, wait);
        EXPECT_TRUE(done) << service->output();
        client({"request:64:4", "request:53:5"});
        // SIGTERM would kill a process that does not handle it, and no exit code would result.
        // Code 0 therefore shows that the service caught the signal and shut down by itself.
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
        // Read after the exit, so the text also covers what was logged while stopping. Tests that
        // count messages depend on this.
        return service->output();
    }

    // Finds the recording one folder below the output's own, as in out/out1/<folder>/out1.dat, and
    // returns the first match. An empty path means there is none yet, which is normal while a test
    // polls.
    fs::path data_file(const std::string& stem) const
    {
        // The output folder may not exist at all, for instance for "out2" in a pipeline with one
        // output, so this is settled before its subfolders are listed.
        if (!fs::exists(out_root_ / stem))
            return {};
        for (const auto& directory : subfolders(out_root_ / stem))
            if (fs::exists(directory / (stem + ".dat")))
                return directory / (stem + ".dat");
        return {};
    }

    // Zero stands both for no file yet and for a file without records, so ready conditions can
    // call this from the first poll on, while the service is still writing.
    std::size_t recorded(const std::string& stem) const
    {
        const auto file = data_file(stem);
        return file.empty() ? 0 : data_records(file).size();
    }

    // The reader's fields of every message, and the stream in `dump`.
    std::vector<Fields> read_messages(const fs::path& data, const fs::path& dump) const
    {
        std::vector<Fields> messages;
        // The reader prints one line per message and writes the joined stream to `dump` in the
        // same run, so key_packets can be used on `dump` only after this call. The single quotes
        // keep paths with spaces in one piece.
        for (const auto& line :
             command_output_lines(std::string(KELDO_TEST_PYTHON) + " '" + KELDO_TEST_STITCHED_RECORDS + "' '" +
                                  KELDO_TEST_PROTO_ROOT + "' '" + KELDO_TEST_PROTOC + "' '" + data.string() + "' '" +
                                  dump.string() + "'"))
        {
            Fields fields;
            std::istringstream words(line);
            std::string word;
            // Words are split at their first "=", so "a=b=c" gives the field "a" with the value
            // "b=c". Words without one are passed over, and a repeated name keeps its last value.
            while (words >> word)
                if (const auto equals = word.find('='); equals != std::string::npos)
                    fields[word.substr(0, equals)] = word.substr(equals + 1);
            messages.push_back(std::move(fields));
        }
        return messages;
    }

    // ffprobe's key-frame flag of every packet of the stream.
    static std::vector<std::string> key_packets(const fs::path& dump, const std::string& format)
    {
        // The flags are given as the texts "1" and "0", the form of the reader's "key" field, so
        // the two lists can be compared directly. The format is forced with -f because the dump is
        // a bare stream whose type ffprobe would otherwise have to guess.
        std::vector<std::string> keys;
        for (const auto& flags : command_output_lines("ffprobe -v error -f " + format +
                                                      " -show_entries packet=flags -of csv=p=0 '" + dump.string() +
                                                      "'"))
            keys.push_back(flags.find('K') != std::string::npos ? "1" : "0");
        return keys;
    }

    std::string report() const { return read_file(report_file_); }

    fs::path out_root_ = folder_.path() / "out";
    // Must stay declared above report_, whose initializer uses this path: members are initialized
    // in the order of their declaration.
    fs::path report_file_ = folder_.path() / "element_report.txt";
    // Gives GStreamer a registry cache of its own for each test. With the user's cache, the
    // plugins found could depend on earlier runs, and the tests write to files outside their
    // folder.
    Environment_variable registry_{"GST_REGISTRY", (folder_.path() / "gst_registry.bin").string()};
    Environment_variable report_{"KELDO_TEST_STITCHING_REPORT", report_file_.string()};
    // Empty means the service does not get the test elements' folder, which the test of missing
    // elements needs.
    std::optional<Environment_variable> plugin_path_;
    // Holds at most one switch for the test elements at a time; a new emplace replaces the former
    // one.
    std::optional<Environment_variable> knob_;
};

// What one output must carry. The four numbers are compared as text with the message fields and
// also make up its data ID, while probe_format is the name ffprobe needs to read the stream.
struct Output_case
{
    int codec;
    int pixel_format;
    int width;
    int height;
    std::string probe_format;
};

// One streamer set-up and its results. The number of entries in `outputs` also decides how many
// writers the pipeline gets, so it has to agree with the number_of_streams set in `properties`, or
// with its default of one.
struct Streamer_case
{
    std::string name;
    std::string type;
    std::string properties;
    std::vector<Output_case> outputs;
    // The rate expected in the messages, which need not be the one set: the Tarsier file case sets
    // 25 and expects 15.
    std::string frame_rate;
    // The element's line in the report: the properties in the order set.
    std::string element_line;
};

TEST_F(Stitching_streamer_service, records_every_output_with_its_codec_size_counts_and_key_frames)
{
    fs::create_directories(out_root_);
    // Kept outside out_root_, because that folder is wiped before each case.
    const fs::path pgr_file = folder_.path() / "take.pgr";
    write_file(pgr_file, "PGR stand-in");
    // The element lines list which properties were set on the element, then their values. In the
    // Tarsier file case neither the JPEG format nor the frame rate is among those set, so the line
    // shows frame_rate=20 although the pipeline asks for 25.
    const Streamer_case cases[] = {
        {"Pangolin H.264 and MJPEG",
         pangolin_type,
         property("number_of_streams", "2") + property("frame_rate", "25") + property("stream_index", "7,8") +
             property("resolutionStream 1", "800x600") + property("gop_sizeStream 1", "10") +
             property("encoding_type_Stream 2", "MJPEG") + property("resolutionStream 2", "640x360"),
         {{28, 0, 800, 600, "h264"}, {8, 4, 640, 360, "mjpeg"}},
         "25",
         "vrpangolin set=jpeg-data-format,frame_rate jpeg-data-format=jpeg8 frame_rate=25 "},
        {"Pangolin H.265",
         pangolin_type,
         property("frame_rate", "20") + property("encoding_type_Stream 1", "HEVC") +
             property("rate_control_type_Stream 1", "VBR") + property("bitrate_value_Stream 1", "2") +
             property("peak_bitrate_value_Stream 1", "3") + property("gop_sizeStream 1", "8") +
             property("jpeg_data_fomat", "Color_sep_half_height_jpeg8"),
         {{1211250229, 0, 640, 360, "hevc"}},
         "20",
         "vrpangolin set=jpeg-data-format,frame_rate jpeg-data-format=jpeg_half_height8 frame_rate=20"},
        {"Tarsier camera, two streams",
         tarsier_type,
         property("number_of_streams", "2") + property("frame_rate", "25") + property("stream_index", "3,4") +
             property("gop_size1", "10") + property("encoding_type_2", "HEVC") +
             property("rate_control_type_2", "CONSTQP") + property("gop_size2", "12") +
             property("stitching_radius", "7.5") + property("flip_image", "1"),
         {{28, 0, 640, 360, "h264"}, {1211250229, 0, 640, 360, "hevc"}},
         "25",
         "vrtarsier set=jpeg-data-format,frame_rate,pgr-write-file-location,use-camera-clock,stitch-radiu,flip-image,"
         "nadir-file-location jpeg-data-format=jpeg8 frame_rate=25 pgr-write-file-location= pgr-read-file-location= "
         "use-camera-clock=false stitch-radiu=7.5 flip-image=true"},
        {"Tarsier file, one stream",
         tarsier_type,
         property("source", "Pgr_file") + property("pgr_read_file_location", pgr_file.string()) +
             property("frame_rate", "25") + property("resolution1", "800x600") + property("gop_size1", "5"),
         {{28, 0, 800, 600, "h264"}},
         "15",
         "vrtarsier set=pgr-read-file-location,use-camera-clock,stitch-radiu,flip-image,nadir-file-location "
         "jpeg-data-format= frame_rate=20 pgr-write-file-location= pgr-read-file-location=" +
             pgr_file.string() + " use-camera-clock=true stitch-radiu=20"},
    };
    use_stitching_elements();
    // Twice the longest gop_size set in the cases, which is 12, so a recording reaches beyond its
    // first group of pictures and holds both key and other frames.
    constexpr std::size_t frames = 24;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Recordings and report of the previous case have to go: data_file takes the first match
        // it finds, and the report is searched as a whole, so old content could satisfy the
        // checks.
        fs::remove_all(out_root_);
        fs::create_directories(out_root_);
        fs::remove(report_file_);
        const int outputs = static_cast<int>(c.outputs.size());
        // Ready once each output has its 24 records; the first one that falls short ends the poll.
        const auto output = run(
            pipeline_text(c.type, c.properties, outputs, out_root_),
            [&](const Service_process&)
            {
                for (int i = 1; i <= outputs; ++i)
                    if (recorded("out" + std::to_string(i)) < frames)
                        return false;
                return true;
            },
            90s);
        EXPECT_NE(report().find(c.element_line), std::string::npos) << report();
        EXPECT_NE(report().find(" outputs=" + std::to_string(outputs)), std::string::npos) << report();
        // One output only: nothing reaches a second writer.
        for (int i = 0; i < outputs; ++i)
        {
            const auto& expected = c.outputs[i];
            const fs::path data = data_file("out" + std::to_string(i + 1));
            ASSERT_FALSE(data.empty()) << output;
            const fs::path dump = folder_.path() / ("stream" + std::to_string(i + 1) + ".bin");
            const auto messages = read_messages(data, dump);
            // More than 24 messages are normal, since recording goes on between the poll that
            // succeeds and the stop.
            ASSERT_GE(messages.size(), frames) << output;
            // Built from the expected numbers, for example "3-28-0-800-600" for the first Pangolin
            // output and "3-8-4-640-360" for its second.
            const std::string data_id = "3-" + std::to_string(expected.codec) + "-" +
                                        std::to_string(expected.pixel_format) + "-" + std::to_string(expected.width) +
                                        "-" + std::to_string(expected.height);
            std::vector<std::string> keys;
            for (std::size_t n = 0; n < messages.size(); ++n)
            {
                // A copy, because operator[] on a map inserts missing names and so needs a map it
                // may change. A field the reader did not print then reads as an empty text and
                // fails its comparison instead of throwing.
                auto m = messages[n];
                EXPECT_EQ(m["source"], "stitcher");
                // The counter runs from 0 without a gap and separately for each output, so a
                // message lost at the start or in between shows up here.
                EXPECT_EQ(m["count"], std::to_string(n)) << "output " << i + 1;
                EXPECT_EQ(m["data_id"], data_id);
                EXPECT_EQ(m["codec"], std::to_string(expected.codec));
                EXPECT_EQ(m["width"], std::to_string(expected.width));
                EXPECT_EQ(m["height"], std::to_string(expected.height));
                EXPECT_EQ(m["pixel_format"], std::to_string(expected.pixel_format));
                EXPECT_EQ(m["frame_rate"], c.frame_rate);
                EXPECT_NE(m["utc"], "none");
                keys.push_back(m["key"]);
            }
            // Compares the flags in the messages with what ffprobe finds in the stream itself.
            // Equal vectors also have equal length, so each message holds exactly one packet.
            EXPECT_EQ(key_packets(dump, expected.probe_format), keys) << "output " << i + 1;
            EXPECT_EQ(keys.front(), "1");
            // Each MJPEG picture stands alone and counts as a key frame, so no "0" can be asked
            // for there. For the other codecs at least one is needed, or the comparison above
            // would hold for streams made of key frames alone.
            if (expected.probe_format != "mjpeg")
            {
                EXPECT_NE(std::count(keys.begin(), keys.end(), "0"), 0);
            }
            const auto first = messages.front();
            // The stream_index list is dealt out by position: "7,8" gives 7 to out1 and 8 to out2,
            // "3,4" likewise, and cases that leave it unset expect the default 1. The choice hangs
            // on words in the case name, so renaming a case can change the expected index.
            const std::string index = c.name.find("H.264 and") != std::string::npos ? (i ? "8" : "7")
                                      : c.name.find("two") != std::string::npos  ? (i ? "4" : "3")
                                                                                  : "1";
            EXPECT_EQ(messages.front().at("index"), index);
        }
        if (outputs == 1)
        {
            EXPECT_EQ(recorded("out2"), 0u);
        }
    }
}

TEST_F(Stitching_streamer_service, without_the_element_or_its_pads_logs_the_failure_and_sends_nothing)
{
    struct Case
    {
        std::string name;
        std::string type;
        bool elements;
        std::string warning;
        // True where the streamer goes on to check a built pipeline and so must also log its
        // retry. Where it is false, that message must not appear at all.
        bool retries;
    };
    const Case cases[] = {
        {"Pangolin without element", pangolin_type, false,
         "Could not create vrpangolin pipeline: failed to initialize vrpangolin plugin.", false},
        {"Tarsier without element", tarsier_type, false,
         "Could not create pipeline: failed to initialize vrpangolin plugin.", false},
        // A failed link leaves the pipeline built but not started; the first
        // check then sets it to PLAYING.
        {"Pangolin without pads", pangolin_type, true, "Failed to link sink appsink and source vrpangolin.", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(out_root_);
        fs::create_directories(out_root_);
        // The last case sets both variables and the earlier ones need them absent, so they are
        // cleared each time and the order of the cases does not matter.
        plugin_path_.reset();
        knob_.reset();
        if (c.elements)
        {
            use_stitching_elements();
            knob_.emplace("KELDO_TEST_STITCHING_NO_PADS", std::string("1"));
        }
        // Both messages are waited for where a retry is due, because stopping at the first could
        // end the service before the second is logged.
        const auto output =
            run(pipeline_text(c.type, "", 1, out_root_),
                [&](const Service_process& service)
                {
                    const auto text = service.output();
                    return contains(text, c.warning) &&
                           (!c.retries || contains(text, "No response from camera, retrying."));
                },
                30s);
        // Exactly one: the failure must not be logged again by later checks or by the stop.
        EXPECT_EQ(occurrences(output, c.warning), 1u) << output;
        EXPECT_EQ(recorded("out1"), 0u);
        if (!c.retries)
        {
            EXPECT_FALSE(contains(output, "No response from camera")) << output;
        }
    }
}

TEST_F(Stitching_streamer_service, restarts_a_stalled_element_once_and_receives_frames_again)
{
    fs::create_directories(out_root_);
    use_stitching_elements();
    knob_.emplace("KELDO_TEST_STITCHING_STALL", std::string("10"));
    // The number of records at the moment the retry was logged, with 0 meaning not logged yet. It
    // is raised to at least 1 so that a retry before the first record still counts as seen.
    std::size_t at_retry = 0;
    const auto output = run(pipeline_text(pangolin_type, property("frame_rate", "25"), 1, out_root_),
                            [&](const Service_process& service)
                            {
                                // The count is taken only once. If it were renewed on each poll,
                                // the mark would move along with the recording and the ten further
                                // records would never be reached.
                                if (!at_retry && contains(service.output(), "No response from camera, retrying."))
                                    at_retry = std::max<std::size_t>(recorded("out1"), 1);
                                // Ten records beyond the mark show that frames flow again: with 10
                                // at the retry, the wait ends at 20, the number the check below
                                // asks for.
                                return at_retry && recorded("out1") >= at_retry + 10;
                            },
                            90s);
    EXPECT_EQ(occurrences(output, "No response from camera, retrying."), 1u) << output;
    EXPECT_GE(recorded("out1"), 20u);
    // The restart went through READY: the element started twice.
    EXPECT_EQ(occurrences(report(), "vrpangolin set="), 2u) << report();
}

} // namespace
} // namespace keldo::test

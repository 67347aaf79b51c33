// Frames out of and into shared GStreamer pipelines in the real
// keldo_system_service: a test source joined by pad components through
// identity to the application sink, whose messages a File Writer records; the
// same messages into an application source of a second shared pipeline that
// encodes them into an MP4 file. Set, started, recorded and stopped by the
// independent Python client; the graph that the service dumps of the first
// pipeline shows what the pads inserted.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/gst_pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

using namespace message_type;
using namespace running_states;

const std::string identity_type = "keldo::cmp::plg::gst::identity::Identity";
const std::string appsrc_type = "keldo::cmp::plg::gst::appsink::App_src";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";

// Shared pipeline A: videotestsrc -> [I420 320x240, queue] -> identity -> appsink -> File Writer.
// Shared pipeline B: the same messages -> appsrc -> videoconvert -> x264enc -> mp4mux -> filesink.
std::string pipeline_text(const fs::path& movie)
{
    // Pipeline A takes ids 1 to 10 and pipeline B goes on from 11. Both end up in one v2_pipeline
    // text where links name components by number, so an id must stay unique over both halves, and
    // renumbering one means changing the links too.
    const std::string a =
        component(1, "ctx", gst_context_type) +
        gst_element(2, "src", "videotestsrc/videotestsrc", property("is-live", "True")) +
        gst_pad(3, "p1", gst_srcpad_type, "videotestsrc/videotestsrc/src", "gst_always_pads", "src",
                property("add_queue_id", "1") + property("Capability", "video/x-raw") +
                    property("format", "I420") + property("width", "320") + property("height", "240")) +
        gst_pad(4, "p2", gst_sinkpad_type, "coreelements/identity/sink", "gst_always_pads", "sink") +
        discovered(5, "ident", identity_type, "") +
        gst_pad(6, "p3", gst_srcpad_type, "coreelements/identity/src", "gst_always_pads", "src",
                property("add_queue_id", "0")) +
        gst_pad(7, "p4", gst_sinkpad_type, "app/appsink/sink", "gst_always_pads", "sink") +
        discovered(8, "frames", gst_appsink_type, "") +
        component(9, "writer", writer_type, property("filename_stem", "frames")) +
        component(10, "location", location_type,
                  property("recording_location_directory", "recordings") +
                      property("maximum_disk_usage_fraction", "0.99"));
    // This half has its own context, 11, and so forms a second GStreamer pipeline. The encoder
    // reaches the muxer through a pair of pad components because mp4mux has no fixed video pad:
    // its video_%u pad has to be requested.
    const std::string b =
        component(11, "ctx2", gst_context_type) +
        discovered(12, "feed", appsrc_type, property("format", "time")) +
        gst_element(13, "convert", "videoconvertscale/videoconvert") +
        gst_element(14, "encode", "x264/x264enc") +
        gst_pad(15, "q1", gst_srcpad_type, "x264/x264enc/src", "gst_always_pads", "src",
                property("add_queue_id", "0")) +
        gst_pad(16, "q2", gst_sinkpad_type, "isomp4/mp4mux/video_%u", "__gst_on_request_pad__", "video_%u") +
        gst_element(17, "mux", "isomp4/mp4mux") +
        gst_element(18, "file", "coreelements/filesink", property("location", movie.string()));
    // Component 8, the application sink, has two outgoing links: to the writer's input and to the
    // application source 12. The second is the only path from A to B, so the recorded file and the
    // movie come from the same messages.
    const std::string links = connection(1, "src", 2, "sink") + connection(2, "src", 3, "sink") +
                              connection(3, "src", 4, "sink") + connection(4, "src", 5, "sink") +
                              connection(5, "src", 6, "sink") + connection(6, "src", 7, "sink") +
                              connection(7, "src", 8, "sink") + connection(8, "src", 9, "input") +
                              connection(9, "recording_location_output", 10, "file_writer_input") +
                              connection(11, "src", 12, "ctx") + connection(8, "src", 12, "sink") +
                              connection(12, "src", 13, "sink") + connection(13, "src", 14, "sink") +
                              connection(14, "src", 15, "sink") + connection(15, "src", 16, "sink") +
                              connection(16, "src", 17, "sink") + connection(17, "src", 18, "sink");
    return v2_pipeline(a + b + links);
}

// The elements of a GStreamer dot dump (cluster id -> type name, such as
// GstQueue, and the whole label with the set properties) and the pad links
// between them, as pairs of element ids.
struct Dot_graph
{
    std::map<std::string, std::string> types;
    // Holds the dump's label line unparsed, so a property is checked by searching for its text.
    std::map<std::string, std::string> labels;
    // Either id is empty when no known element matches the pad.
    std::vector<std::pair<std::string, std::string>> links;

    // Works in two steps: the lines are read into elements and raw pad links, then the pads are
    // mapped to their elements. The mapping needs the complete set of element ids, so it waits
    // until the last line is read.
    static Dot_graph parse(const std::string& text)
    {
        static const std::regex cluster(R"(^\s*subgraph cluster_(\S+) \{)");
        // The dump holds a backslash and the letter n as two characters, not a line break, and the
        // pattern matches them as such. From label="GstQueue\nqueue0 it captures GstQueue.
        static const std::regex label(R"xx(^\s*label="(\w+)\\n)xx");
        static const std::regex edge(R"(^\s*(\S+) -> (\S+) \[)");
        Dot_graph graph;
        std::vector<std::pair<std::string, std::string>> pad_links;
        // The cluster still waiting for its type label. A cluster without such a label never
        // enters the maps, as the next cluster line replaces its id.
        std::string open_cluster;
        std::istringstream lines(text);
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
        {
            if (std::regex_search(line, match, cluster))
                open_cluster = match[1];
            else if (!open_cluster.empty() && std::regex_search(line, match, label))
            {
                graph.types[open_cluster] = match[1];
                graph.labels[open_cluster] = line;
                // Only the first matching label belongs to the element; clearing the id keeps a
                // later one from overwriting it.
                open_cluster.clear();
            }
            else if (std::regex_search(line, match, edge) && !contains(line, "invis"))
                pad_links.emplace_back(match[1], match[2]);
        }
        // A pad's node id is its element's cluster id, "_", the pad's name and its address.
        const auto element_of = [&](const std::string& pad)
        {
            // The longest matching id wins, since one id may begin another. With elements "a" and
            // "a_b", the pad "a_b_src_0x1" starts with both "a_" and "a_b_", and "a_b" is the
            // right owner.
            std::string best;
            for (const auto& [id, type] : graph.types)
                if (pad.rfind(id + "_", 0) == 0 && id.size() > best.size())
                    best = id;
            return best;
        };
        for (const auto& [from, to] : pad_links)
            graph.links.emplace_back(element_of(from), element_of(to));
        return graph;
    }

    // The element of the type that a link leads to from the element.
    std::optional<std::string> next(const std::string& element, const std::string& type) const
    {
        // Takes the first match in the order of the dump and follows links downstream only. The
        // count check comes before at(), which would throw for an end that has no known element.
        for (const auto& [from, to] : links)
            if (from == element && types.count(to) && types.at(to) == type)
                return to;
        return std::nullopt;
    }
    std::optional<std::string> first(const std::string& type) const
    {
        // The map is sorted by id, so with several elements of the type this gives the smallest
        // id, not the one furthest upstream.
        for (const auto& [id, t] : types)
            if (t == type)
                return id;
        return std::nullopt;
    }
};

// The dump in the folder that holds an element of that type.
std::optional<std::string> dump_with(const fs::path& folder, const std::string& type)
{
    // With the error code, a folder that cannot be opened yields no entries instead of an
    // exception, and the caller can simply try again.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".dot")
            if (const std::string text = file_text(entry.path()); contains(text, "label=\"" + type + "\\n"))
                return text;
    return std::nullopt;
}

using Gst_app_service = With_built_client<Controlled_service_test>;

TEST_F(Gst_app_service, records_the_appsink_frames_and_encodes_them_again_through_an_appsrc)
{
    fs::create_directory(folder_.path() / "recordings");
    const fs::path movie = folder_.path() / "again.mp4";
    const fs::path dumps = folder_.path() / "dot";
    fs::create_directory(dumps);
    // Must be set before the service starts: the child process inherits the environment, and
    // GStreamer reads this variable when it initializes.
    const Environment_variable dump_folder("GST_DEBUG_DUMP_DOT_DIR", dumps.string());
    const auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                "--v2-asynchronous-stopping", "off"});
    const fs::path file = folder_.path() / "frames.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(pipeline_text(movie)), file));
    const auto set = client({"set_pipeline:1:" + file.string()});
    ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
    ASSERT_TRUE(reaches(initialized));
    const auto started = client({request(start_pipeline, 2)});
    ASSERT_TRUE(contains(started[0], R"("errors": [])")) << started[0] << service->output();
    ASSERT_TRUE(reaches(running));
    ASSERT_TRUE(contains(client({request(start_recording, 3)})[0], R"("errors": [])"));
    ASSERT_TRUE(wait_until([&] { return subfolders(folder_.path() / "recordings").size() == 1; }))
        << service->output();
    const auto directories = subfolders(folder_.path() / "recordings");
    const fs::path frames = directories.front() / "frames.dat";
    // The existence check comes first so that no records are read from a file not yet created. Ten
    // records are awaited because the frame summary below must give at least ten lines.
    ASSERT_TRUE(wait_until([&] { return fs::exists(frames) && data_records(frames).size() >= 10; },
                           std::chrono::seconds(20)))
        << service->output();
    // The stop has to precede the ffprobe check, because mp4mux writes the index that makes an
    // ordinary MP4 file readable only at the end of the stream.
    ASSERT_TRUE(contains(client({request(stop_pipeline, 4)})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches(stopped));

    // Pipeline A as it played: videotestsrc -> the capsfilter -> the queue.
    std::optional<std::string> dump;
    // The condition also stores the text it finds, so the dump that ended the wait is the one
    // parsed. Only pipeline A has a test source, which tells its dumps from those of B.
    ASSERT_TRUE(wait_until([&] { return (dump = dump_with(dumps, "GstVideoTestSrc")).has_value(); }))
        << service->output();
    const Dot_graph graph = Dot_graph::parse(*dump);
    const auto source = graph.first("GstVideoTestSrc");
    ASSERT_TRUE(source);
    const auto filter = graph.next(*source, "GstCapsFilter");
    ASSERT_TRUE(filter) << *dump;
    // These are the values set on pad p1, in the notation GStreamer uses to print caps.
    for (const std::string field :
         {"caps=video/x-raw,", "format=(string)I420", "width=(int)320", "height=(int)240"})
        EXPECT_TRUE(contains(graph.labels.at(*filter), field)) << graph.labels.at(*filter);
    EXPECT_TRUE(graph.next(*filter, "GstQueue")) << *dump;

    // Error output is merged in, so a failing script shows up as a line that differs from the
    // expected one.
    const auto lines = command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_FRAME_SUMMARY +
                                            " " + KELDO_TEST_PROTO_ROOT + " " + frames.string() + " 2>&1");
    ASSERT_GE(lines.size(), 10u);
    // An I420 frame has a full luma plane of 320 * 240 = 76800 bytes and two chroma planes of a
    // quarter of that, 19200 each, together 115200.
    for (const auto& line : lines)
        EXPECT_EQ(line, "CODEC_ID_RAWVIDEO PIX_FMT_YUV420P 320x240 1 Pts,Dts,UtcEpoch yes " +
                            std::to_string(320 * 240 * 3 / 2));

    const auto probed =
        command_output_lines("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                             "stream=codec_name,width,height,nb_read_frames -of csv=p=0 " +
                             movie.string() + " 2>&1");
    // One line for the one video stream; an ffprobe error message would add to it or replace it.
    ASSERT_EQ(probed.size(), 1u) << testing::PrintToString(probed);
    // The number of decoded frames follows the last comma and depends on how long the pipeline
    // ran, so only the codec and size are compared.
    EXPECT_EQ(probed[0].rfind("h264,320,240,", 0), 0u) << probed[0];
}

} // namespace
} // namespace keldo::test

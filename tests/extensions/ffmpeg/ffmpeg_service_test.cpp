// The FFmpeg extension in the real keldo_system_service: its information
// option, its component types in the service's catalog, a pipeline that
// replays a recording of H.264 packets through the Media Decoder and the
// Media Converter into a File Writer, pipelines from the Media Grabber into
// Media Multiplexers (through decoder and encoder, and remuxed), a
// multiplexer writing into the directories of a Recording Location, and the
// Media Test Source through Media Filters (one drawing a grid, one refused), a
// flood of items that the Media Converter refuses told in a few lines,
// picture items that also carry audio refused by the Media Encoder and the
// Media Filter without the service holding them, all driven by the
// independent Python client; the written frames are read back with Debian's
// Python protobuf, the media files with ffprobe and GStreamer.
#include "keldo/ext/ffmpeg/message_conversions.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "ffmpeg_fixture.h"
#include "written_media.h"

#include "support/address_space.h"
#include "support/command_output.h"
#include "support/component/pipeline_text.h"
#include "support/data/ffmpeg_media.h"
#include "support/data/raw_video.h"
#include "support/data/recording_files.h"
#include "support/file_text.h"
#include "support/peers/free_port.h"
#include "support/process_cpu.h"
#include "support/resident_memory.h"
#include "support/service/built_client.h"
#include "support/service/controlled_service_test.h"
#include "support/service/replayed_chain.h"
#include "support/service/service_process.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <regex>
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

class Ffmpeg_service : public With_built_client<Controlled_service_test>
{
  protected:
    std::unique_ptr<Service_process> start_service(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.begin(),
                         {"--extensions-path", KELDO_TEST_EXTENSION_DIR, "--v2-cmp-search-path",
                          built_program("keldo_plugins").string()});
        return start(std::move(arguments));
    }

    // Sets the pipeline of the file on the service and starts it.
    void run_pipeline(const fs::path& file, const Service_process& service)
    {
        ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
            << service.output();
        ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service.output();
        EXPECT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")"));
    }

    // Runs the pipeline of the file for the time, stops it and ends the service.
    void run_for(const fs::path& file, std::chrono::milliseconds time, Service_process& service)
    {
        ASSERT_NO_FATAL_FAILURE(run_pipeline(file, service));
        std::this_thread::sleep_for(time);
        client({"request:53:3"});
        ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service.output();
        service.send(SIGTERM);
        EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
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
    const std::string answer = component_plugins(std::chrono::seconds(20));
    EXPECT_TRUE(contains(answer, "PipelineComponentPlugins")) << answer.substr(0, 2000);
    for (const auto& text :
         {converter_type, decoder_type, std::string("Media Converter"), std::string("Media Decoder")})
        EXPECT_TRUE(contains(answer, text)) << text << " in " << answer.substr(0, 2000);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

// The packets of the clip recorded as the Media Grabber would send them.
ffmpeg::Messages record_packets(const fs::path& directory, const std::string& stem)
{
    const auto messages = ffmpeg::packet_messages(ffmpeg::clip("h264.mp4"));
    write_take(directory, stem, static_cast<int>(messages.size()),
               [&](int i)
               { return std::make_shared<keldo::pb::container::v1::BaseType>(*messages[std::size_t(i)]); });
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

// The Media Test Source's pattern through a Media Filter drawing its grid
// into a File Writer, beside a Media Filter whose graph would read a file:
// that one logs the refusal and sends nothing, and a control client cannot
// set such a graph on the running grid either. The recorded pictures, read
// with Python, equal ffmpeg's grid on the same pattern frames.
TEST_F(Ffmpeg_service, draws_the_grid_on_the_test_pattern_and_refuses_graphs_that_reach_outside)
{
    const fs::path root = folder_.path() / "rec";
    fs::create_directories(root);
    const fs::path file = folder_.path() / "grid.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "source", ffmpeg::test_source_type) +
            component(2, "grid", ffmpeg::filter_type, property("filter_id", "video_draw_grid")) +
            component(3, "reader", ffmpeg::filter_type,
                      property("filter_id", "filter_graph") + property("args_id", "movie;/etc/passwd")) +
            component(4, "frames", writer_type, property("filename_stem", "frames")) +
            component(5, "read", writer_type, property("filename_stem", "read")) +
            component(6, "location", location_type,
                      property("recording_location_directory", root.string()) +
                          property("maximum_disk_usage_fraction", "1")) +
            connection(1, "output", 2, "input") + connection(1, "output", 3, "input") +
            connection(2, "output", 4, "input") + connection(3, "output", 5, "input") +
            connection(4, "recording_location_output", 6, "file_writer_input") +
            connection(5, "recording_location_output", 6, "file_writer_input"))),
        file));
    auto service = start_service();
    ASSERT_NO_FATAL_FAILURE(run_pipeline(file, *service));
    EXPECT_TRUE(contains(client({"request:63:3"})[0], R"("errors": [])"));
    fs::path directory;
    EXPECT_TRUE(wait_until(
        [&]
        {
            const auto found = subfolders(root);
            directory = found.empty() ? fs::path() : found.front();
            return !directory.empty() && data_records(directory / "frames.dat").size() >= 10;
        },
        std::chrono::seconds(20)))
        << service->output();
    EXPECT_TRUE(service->wait_for_output("Filter 'movie' is refused")) << service->output();

    // The arguments follow the preset's text: "&" begins a filter of their own.
    for (const std::string graph : {"&zmq;", "&sendcmd;f=cmds.txt", "&movie;/etc/passwd", "&ladspa;file=amp"})
    {
        const auto answer = client({"sets:4:grid:args_id=" + graph})[0];
        EXPECT_TRUE(contains(answer, "is refused")) << graph << ": " << answer;
    }
    const auto kept = client({"rpc:5:grid:get:args_id"})[0];
    EXPECT_TRUE(contains(kept, R"({"Key": "args_id", "Values": [{"StringValue": ""}])")) << kept;
    // The grid goes on being drawn after the refused requests.
    const auto recorded = data_records(directory / "frames.dat").size();
    EXPECT_TRUE(wait_until([&] { return data_records(directory / "frames.dat").size() >= recorded + 5; },
                           std::chrono::seconds(20)));
    client({"request:64:6", "request:53:7"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_TRUE(data_records(directory / "read.dat").empty());

    const fs::path pictures = folder_.path() / "pictures";
    fs::create_directories(pictures);
    const auto lines =
        command_output_lines(std::string(KELDO_TEST_PYTHON) + " " + KELDO_TEST_RECORDED_PICTURES + " " +
                             KELDO_TEST_PROTOC + " " + KELDO_TEST_PROTO_ROOT + " " +
                             (directory / "frames.dat").string() + " " + pictures.string() + " 2>&1");
    ASSERT_GE(lines.size(), 15u) << testing::PrintToString(lines);
    int last = 0;
    for (const auto& line : lines)
    {
        std::istringstream fields(line);
        int count = 0;
        std::string pixel, size, bytes;
        fields >> count >> pixel >> size >> bytes;
        EXPECT_EQ(pixel + " " + size + " " + bytes, "PIX_FMT_RGB24 320x240 230400") << line;
        last = std::max(last, count);
    }
    // The same pattern frames from ffmpeg, with and without the grid that
    // the preset completes for 320x240.
    const auto reference = [&](const std::string& name, const std::string& filters)
    {
        const fs::path out = folder_.path() / name;
        EXPECT_EQ(std::system(
                      ("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=30:decimals=2 -frames:v " +
                       std::to_string(last) + " -vf " + filters + " -f rawvideo '" + out.string() + "' 2>&1")
                          .c_str()),
                  0);
        return file_text(out);
    };
    const std::string grid =
        reference("grid.rgb", "drawgrid=width=40:height=30:thickness=2:color=white@0.7,format=rgb24");
    const std::string plain = reference("plain.rgb", "format=rgb24");
    constexpr std::size_t picture = 320 * 240 * 3;
    ASSERT_EQ(grid.size(), picture * last);
    for (const auto& line : lines)
    {
        const int count = std::stoi(line);
        SCOPED_TRACE(count);
        ASSERT_GE(count, 1);
        const std::string bytes = file_text(pictures / (std::to_string(count) + ".raw"));
        EXPECT_TRUE(bytes == grid.substr(picture * (count - 1), picture));
        EXPECT_FALSE(bytes == plain.substr(picture * (count - 1), picture));
    }
}

// Opening an input reads; it never writes: lavfi graphs that would print
// metadata into a file, store statistics in one or listen for commands are
// refused when the pipeline is set, whatever letters name the format, and
// the files are left as they were.
TEST_F(Ffmpeg_service, refuses_lavfi_inputs_that_would_write_files)
{
    const fs::path victim = folder_.path() / "victim.txt";
    const fs::path stats = folder_.path() / "stats.log";
    {
        std::ofstream(victim) << "keep these bytes";
    }
    const int commands_port = free_loopback_port();
    auto service = start_service();
    const std::string writes = " is refused: it names a file that the filter writes";
    const std::tuple<std::string, std::string, std::string> graphs[] = {
        {"testsrc=d=1,metadata=mode=print:file=" + victim.string(), "lavfi",
         "Option 'file' of filter 'metadata'" + writes},
        {"testsrc=d=1[a];testsrc=d=1[b];[a][b]psnr=stats_file=" + stats.string(), "lavfi",
         "Option 'stats_file' of filter 'psnr'" + writes},
        // FFmpeg finds its formats by name in any letter case.
        {"testsrc=d=1,metadata=mode=print:file=" + victim.string(), "LAVFI",
         "Option 'file' of filter 'metadata'" + writes},
        {"testsrc=d=1[a];testsrc=d=1[b];[a][b]psnr=stats_file=" + stats.string(), "Lavfi",
         "Option 'stats_file' of filter 'psnr'" + writes},
        {"testsrc=d=1,zmq=bind_address=\\'tcp\\://127.0.0.1\\:" + std::to_string(commands_port) + "\\'",
         "Lavfi", "Filter 'zmq' is refused: it takes commands"},
        // The graph of a lavfi input that a movie source opens.
        {"movie=filename=\\'testsrc=d=1\\,metadata=mode=print:file=" + victim.string() + "\\':f=LAVFI",
         "lavfi", "Option 'file' of filter 'metadata'" + writes},
    };
    int id = 1;
    for (const auto& [graph, format, refusal] : graphs)
    {
        SCOPED_TRACE(format + " " + graph);
        const fs::path file = folder_.path() / ("lavfi" + std::to_string(id) + ".kdp");
        // The pipeline's text format takes a backslash doubled.
        std::string quoted;
        for (const char c : graph)
            quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
        ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
            parse_pipeline(
                v2_pipeline(component(1, "grabber", ffmpeg::grabber_type,
                                      property("input_id", quoted) + property("format_id", format)))),
            file));
        client({"set_pipeline:" + std::to_string(id++) + ":" + file.string()});
        EXPECT_TRUE(service->wait_for_output(refusal)) << service->output();
        EXPECT_FALSE(loopback_port_open(commands_port));
        client({"request:53:" + std::to_string(id++)});
    }
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_EQ(file_text(victim), "keep these bytes");
    EXPECT_FALSE(fs::exists(stats));
}

// The pipeline's text format takes a backslash doubled.
std::string in_pipeline_text(const std::string& text)
{
    std::string quoted;
    for (const char c : text)
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted;
}

// Client texts that FFmpeg reads otherwise than a plain reading would (a key
// twice in other letters, a graph inside a movie source's format options, a
// tee leg's keys in capitals), a loop without bound in an expression of the
// grabber's graph or of the Media Filter's, and a loop that would hold
// gigabytes of pictures (as many frames as a few seconds of small ones, of
// 4000x4000), also where FFmpeg reads the text once more (drawtext's
// functions, the scaler's options before a graph) or nests its root
// searches: each is refused with its Error (at initialize, the Media
// Filter's when it sets up its graph for the first frame), the STOP is
// answered at once, no core is busy after it, the planted files keep their
// bytes and the service ends on SIGTERM.
TEST_F(Ffmpeg_service, refuses_client_texts_that_ffmpeg_reads_otherwise_or_that_never_end)
{
    const fs::path victim = folder_.path() / "victim.txt";
    const fs::path leg_victim = folder_.path() / "leg_victim";
    for (const auto& planted : {victim, leg_victim})
        std::ofstream(planted) << "keep these bytes";
    const std::string writes = "testsrc=d=1,metadata=mode=print:file=" + victim.string();
    const auto grabber = [](const std::string& input, const std::string& options = std::string())
    {
        return component(1, "grabber", ffmpeg::grabber_type,
                         property("input_id", in_pipeline_text(input)) + property("format_id", "lavfi") +
                             property("options_id", options));
    };
    const struct
    {
        std::string components, refusal;
        bool starts = false;
    } rows[] = {
        {grabber(writes, "graph:testsrc GRAPH:testsrc"), "Option 'GRAPH' is given twice"},
        {grabber("movie=filename=testsrc:f=lavfi:format_opts=" +
                 ffmpeg::escaped_token(ffmpeg::escaped_token("graph=" + ffmpeg::escaped_token(writes)))),
         "Option 'file' of filter 'metadata'"},
        {grabber("testsrc=s=4000x4000,loop=loop=-1:size=32767"), "Option 'size' of filter 'loop' is refused"},
        {grabber("testsrc,crop=w='while(1,0)'"), "Option 'w' of filter 'crop' is refused"},
        {grabber("testsrc=s=4000x4000,loop=loop=-1:size=300"),
         "it holds up to 300 pictures of 16000000 pixels"},
        {grabber("testsrc,drawtext=text=%{e\\\\:wh\\\\\\\\ile(1\\,0)}"),
         "Option 'text' of filter 'drawtext' is refused"},
        {grabber("sws_flags=bicubic:param0=while(1,0);testsrc,format=yuv420p"),
         "Option 'param0' of filter 'scale' is refused"},
        {grabber("testsrc,hflip=enable='root(root(root(ld(0)-1,2)-1,2)-1,2)'"),
         "Option 'enable' of filter 'hflip' is refused"},
        {component(1, "source", ffmpeg::test_source_type) +
             component(2, "filter", ffmpeg::filter_type,
                       property("filter_id", "filter_graph") +
                           property("args_id", in_pipeline_text(
                                                   "drawtext;fontcolor_expr=%{e\\:wh\\\\ile(1,0)}:text=x"))) +
             connection(1, "output", 2, "input"),
         "Option 'fontcolor_expr' of filter 'drawtext' is refused", true},
        {component(1, "source", ffmpeg::test_source_type) +
             component(2, "filter", ffmpeg::filter_type,
                       property("filter_id", "filter_graph") + property("args_id", "select;while(1,0)")) +
             connection(1, "output", 2, "input"),
         "Option 'expr' of filter 'select' is refused", true},
        {component(1, "grabber", ffmpeg::grabber_type,
                   property("input_id", ffmpeg::clip("paced.mp4").string())) +
             component(2, "muxer", ffmpeg::muxer_type,
                       property("output_id", "[F=mp4]" + leg_victim.string()) +
                           property("format_id", "tee")) +
             connection(1, "output_1", 2, "video1"),
         "leg_victim' exists"},
    };
    auto service = start_service();
    // Should a loop run after all, it ends in the service's allocation
    // failures and not in the machine's memory.
    cap_address_space(std::size_t(2) << 30, service->pid());
    int id = 1;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.refusal);
        const fs::path file = folder_.path() / ("refused" + std::to_string(id) + ".kdp");
        ASSERT_TRUE(
            pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(row.components)), file));
        client({"set_pipeline:" + std::to_string(id++) + ":" + file.string()});
        // The Media Filter sets its graph up for its first frame.
        if (row.starts)
        {
            EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
            client({"request:50:" + std::to_string(id++)});
        }
        EXPECT_TRUE(service->wait_for_output(row.refusal, std::chrono::seconds(10))) << service->output();
        const auto started = std::chrono::steady_clock::now();
        const auto stopped = client({"request:53:" + std::to_string(id++)})[0];
        EXPECT_TRUE(contains(stopped, R"("errors": [])")) << stopped;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
    // A refused expression never ran: over the 10 s after the last STOP the
    // service idles (one SET that ran it kept a core busy: 8 CPU-s in 8 s).
    const double before = cpu_seconds(service->pid());
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_LT(cpu_seconds(service->pid()) - before, 2.0);
    EXPECT_TRUE(contains(client({"ping:" + std::to_string(id)})[0], R"("has_response": true)"));
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(std::chrono::seconds(10)), 0) << service->output();
    EXPECT_EQ(file_text(victim), "keep these bytes");
    EXPECT_EQ(file_text(leg_victim), "keep these bytes");
}

// A source that sends items the converter refuses, as fast as the graph
// gives them: thousands of refusals leave a few lines of the service's
// output, the last (at the pipeline's stop) with their count.
TEST_F(Ffmpeg_service, a_flood_of_refused_items_is_told_in_a_few_lines_with_its_count)
{
    const fs::path file = folder_.path() / "refused.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "grabber", ffmpeg::grabber_type,
                      property("input_id", "testsrc=size=64x48:rate=1000:d=3,format=rgb24") +
                          property("format_id", "lavfi")) +
            component(2, "decoder", decoder_type) +
            component(3, "converter", converter_type,
                      property("format_id", "rgb24") + property("options_id", "width:-5 height:-5")) +
            connection(1, "output_1", 2, "input") + connection(2, "output", 3, "input"))),
        file));
    auto service = start_service();
    ASSERT_NO_FATAL_FAILURE(run_pipeline(file, *service));
    std::this_thread::sleep_for(std::chrono::seconds(6));
    client({"request:53:3"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    const std::string output = service->output();
    std::size_t lines = 0;
    std::string last;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find("invalid scaling dimension") != std::string::npos ||
            line.find("Could not provide pixel conversion.") != std::string::npos)
        {
            ++lines;
            last = line;
        }
    EXPECT_GE(lines, 1u) << output;
    EXPECT_LE(lines, 8u) << output;
    const std::regex total(R"(\(the last of \d+ like it; (\d+) in all\))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(last, match, total)) << output;
    EXPECT_GE(std::stoul(match[1].str()), 1000u) << output;
}

// A picture item whose media properties also carry audio (as a Network
// Reader may deliver it) is no frame: the Media Encoder and the Media Filter
// (which share the frame conversion) refuse 200 of them at 1280x720, the
// service tells it once and stays up, and it holds no more than the same
// pipeline holds for 200 pictures alone (a fill of each item as both kinds
// would lose its picture's 1.4 MB). Each run has a service of its own; its
// growth is read from the pipeline's start to a second after the File
// Reader's end of the take.
TEST_F(Ffmpeg_service, refuses_picture_items_that_also_carry_audio_and_keeps_nothing_of_them)
{
    constexpr int count = 200;
    constexpr std::uint32_t width = 1280;
    constexpr std::uint32_t height = 720;
    struct Run
    {
        long long growth = 0;
        std::size_t sent = 0;
        std::string ended; // how the service ended during the run, if it did
        std::string output;
    };
    const auto replay = [&](const std::string& name, const std::string& stage, bool with_audio)
    {
        Run run;
        const fs::path in_root = folder_.path() / name / "in";
        const fs::path out_root = folder_.path() / name / "out";
        fs::create_directories(out_root);
        const std::string picture(width * height * 3 / 2, '\x40');
        write_take(in_root / "take", "cam", count,
                   [&](int i)
                   {
                       auto message = stamped_message("cam", 1000 + std::uint64_t(i) * 40000);
                       auto& item = *message->add_data();
                       // Full range, which the encoder's default (mjpeg) takes as it is.
                       set_raw_video(item, ffmpeg::pbd::VideoCodecProperties::PIX_FMT_YUVJ420P, width,
                                     height);
                       item.set_buffer(picture);
                       if (with_audio)
                       {
                           auto& audio = *ffmpeg::media_of(item).MutableExtension(
                               ffmpeg::pbd::AudioCodecProperties::AudioProperties);
                           audio.set_channels(2);
                           audio.set_samplerate(48000);
                           audio.set_sampleformat(ffmpeg::pbd::AudioCodecProperties::SAMPLE_FMT_FLTP);
                       }
                       return message;
                   });
        const fs::path file = folder_.path() / (name + ".kdp");
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(
            parse_pipeline(v2_pipeline(
                component(1, "source", location_type,
                          property("recording_location_directory", in_root.string())) +
                component(2, "reader", reader_type,
                          property("filename_stem", "cam") + property("recording_directory", "take") +
                              property("loop", "0") + property("interval_duration", "0.01")) +
                stage + component(4, "sent", writer_type, property("filename_stem", "sent")) +
                component(5, "end", writer_type, property("filename_stem", "eof")) +
                component(6, "target", location_type,
                          property("recording_location_directory", out_root.string()) +
                              property("maximum_disk_usage_fraction", "1")) +
                connection(1, "file_reader_output", 2, "recording_location_input") +
                connection(2, "output", 3, "input") + connection(3, "output", 4, "input") +
                connection(2, "eof", 5, "input") +
                connection(4, "recording_location_output", 6, "file_writer_input") +
                connection(5, "recording_location_output", 6, "file_writer_input"))),
            file));
        auto service = start_service();
        const std::string pid = std::to_string(service->pid());
        // How the service ended, empty while it runs (its owner reaps it).
        const auto ended = [&]() -> std::string
        {
            siginfo_t info{};
            if (::waitid(P_PID, service->pid(), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
                return "";
            return info.si_code == CLD_EXITED ? "exit status " + std::to_string(info.si_status)
                                              : std::string("signal ") + ::strsignal(info.si_status);
        };
        EXPECT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
            << service->output();
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
        const std::size_t before = resident_bytes(pid);
        EXPECT_TRUE(contains(client({"request:50:2", "request:63:3"})[0], R"("errors": [])"));
        fs::path directory;
        EXPECT_TRUE(wait_until(
            [&]
            {
                const auto found = subfolders(out_root);
                directory = found.empty() ? fs::path() : found.front();
                return !ended().empty() ||
                       (!directory.empty() && !data_records(directory / "eof.dat").empty());
            },
            std::chrono::seconds(60)))
            << "no end of the take in " << out_root << ": " << service->output();
        // What the reader sent last leaves the stage's queue.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        run.ended = ended();
        run.output = service->output();
        if (!run.ended.empty())
        {
            fs::remove_all(in_root);
            return run;
        }
        run.growth = static_cast<long long>(resident_bytes(pid)) - static_cast<long long>(before);
        EXPECT_TRUE(contains(client({"ping:4"})[0], R"("has_response": true)")) << service->output();
        client({"request:64:5", "request:53:6"});
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
        if (!directory.empty() && fs::exists(directory / "sent.dat"))
            run.sent = data_records(directory / "sent.dat").size();
        run.output = service->output();
        fs::remove_all(in_root);
        return run;
    };
    // The filter scales its frames down, so that what it sends is small.
    const std::pair<std::string, std::string> stages[] = {
        {"encoder", component(3, "encoder", ffmpeg::encoder_type)},
        {"filter", component(3, "filter", ffmpeg::filter_type,
                             property("filter_id", "filter_graph") + property("args_id", "scale;w=64:h=36"))},
    };
    for (const auto& [name, stage] : stages)
    {
        SCOPED_TRACE(name);
        const Run pictures = replay(name + "_pictures", stage, false);
        EXPECT_EQ(pictures.ended, "") << pictures.output;
        // Recording starts just after the pipeline: the first may be sent before it.
        EXPECT_GE(pictures.sent, std::size_t(count - 5)) << pictures.output;
        const Run refused = replay(name + "_both", stage, true);
        EXPECT_EQ(refused.ended, "") << "the service ended during the run: " << refused.output;
        if (!pictures.ended.empty() || !refused.ended.empty())
            continue;
        EXPECT_EQ(refused.sent, 0u) << refused.output;
        std::size_t told = 0;
        std::size_t lines = 0;
        std::istringstream in(refused.output);
        for (std::string line; std::getline(in, line);)
            if (contains(line, "Item carries both video and audio properties; a frame is one kind"))
            {
                ++lines;
                told +=
                    contains(line, "FFmpeg: Proto conversion: Item carries both video and audio properties; "
                                   "a frame is one kind: refused.");
            }
        EXPECT_EQ(told, 1u) << refused.output;
        EXPECT_LE(lines, 2u) << refused.output;
        std::cout << name << ": resident growth over " << count << " items: pictures "
                  << pictures.growth / 1024 << " KiB, pictures with audio properties "
                  << refused.growth / 1024 << " KiB" << std::endl;
        if (resident_memory_tells)
        {
            EXPECT_LT(refused.growth, pictures.growth + 8 * 1024 * 1024)
                << refused.growth << " " << pictures.growth;
        }
    }
}

// An input graph runs only the filters of the inputs' allowlist: a
// stabiliser that would abort the service on these frames (and write its
// motions beside it) is refused with one Error at initialize, and the
// service answers after it.
TEST_F(Ffmpeg_service, refuses_input_filters_outside_the_allowlist_and_stays_up)
{
    const fs::path transforms = folder_.path() / "transforms.trf";
    ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48:d=1 -vf "
                           "format=yuv420p,vidstabdetect=result='" +
                           transforms.string() + "' -f null - 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(fs::exists(transforms));
    auto service = start_service();
    const fs::path file = folder_.path() / "stabilised.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "grabber", ffmpeg::grabber_type,
                      property("input_id", "testsrc=size=64x48:d=1,format=rgb24,vidstabtransform=input=" +
                                               transforms.string() + ":debug=1") +
                          property("format_id", "lavfi")))),
        file));
    client({"set_pipeline:1:" + file.string()});
    const std::string refusal =
        "Filter 'vidstabtransform' is refused: it is not among the filters that an input graph may use.";
    EXPECT_TRUE(service->wait_for_output(refusal)) << service->output();
    EXPECT_TRUE(contains(client({"ping:2"})[0], R"("has_response": true)")) << service->output();
    const std::string output = service->output();
    std::size_t refusals = 0;
    for (auto at = output.find(refusal); at != std::string::npos; at = output.find(refusal, at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 1u) << output;
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_FALSE(fs::exists(folder_.path() / "global_motions.trf"));
}

// The test source's sine through the Media Encoder's AAC into ADTS,
// Matroska and MP4 files: each carries the codec's set-up from its first
// packet on, so that ffprobe decodes every frame of each, and the three
// hold the same frames.
TEST_F(Ffmpeg_service, encodes_aac_that_every_container_carries_whole)
{
    const fs::path out = folder_.path() / "out";
    fs::create_directories(out);
    const std::pair<std::string, std::string> containers[] = {
        {"adts", "sine.aac"}, {"matroska", "sine.mkv"}, {"mp4", "sine.mp4"}};
    std::string components =
        component(1, "sine", ffmpeg::test_source_type, property("input_id", "sine=samples_per_frame=2048")) +
        component(2, "aac", ffmpeg::encoder_type, property("encoder_id", "aac"));
    int id = 3;
    for (const auto& [format, name] : containers)
    {
        components +=
            component(id, name, ffmpeg::muxer_type,
                      property("output_id", (out / name).string()) + property("format_id", format)) +
            connection(2, "output", id, "audio");
        ++id;
    }
    const fs::path file = folder_.path() / "aac.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(components + connection(1, "output", 2, "input"))), file));
    auto service = start_service();
    ASSERT_NO_FATAL_FAILURE(run_for(file, std::chrono::milliseconds(3000), *service));
    EXPECT_EQ(service->output().find("Error muxing packet"), std::string::npos) << service->output();

    std::set<std::string> frame_counts;
    for (const auto& [format, name] : containers)
    {
        SCOPED_TRACE(name);
        // "codec,packets,frames", and nothing on ffprobe's error output.
        const std::string probed =
            ffmpeg::command_bytes("ffprobe -v error -count_frames -count_packets -show_entries "
                                  "stream=codec_name,nb_read_packets,nb_read_frames -of csv=p=0 '" +
                                  (out / name).string() + "' 2>&1");
        std::istringstream fields(probed);
        std::string codec, frames, packets;
        std::getline(fields, codec, ',');
        std::getline(fields, frames, ',');
        std::getline(fields, packets);
        EXPECT_EQ(codec, "aac") << probed;
        ASSERT_FALSE(frames.empty()) << probed;
        EXPECT_GT(std::stoi(frames), 100) << probed;
        EXPECT_EQ(frames, packets) << probed;
        frame_counts.insert(frames);
    }
    EXPECT_EQ(frame_counts.size(), 1u) << testing::PrintToString(frame_counts);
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
    // The clips (4.4 s and 2 s) played in real time, and a little more.
    ASSERT_NO_FATAL_FAILURE(run_for(file, std::chrono::milliseconds(5000), *service));

    // The encoded file: one video stream from pts 0, a key frame every 50
    // frames. The engine stops the decoder before the encoder and the
    // encoder before the multiplexer, each taking what the one before sends
    // from its drain: every frame of the clip's 110 is in the file, and
    // nothing was dropped.
    const auto encoded = out / "encoded.mp4";
    const std::string summary = ffmpeg::stream_summary(encoded);
    ASSERT_EQ(summary.substr(0, 6), "video,") << summary << service->output();
    const int frames = std::stoi(summary.substr(6));
    EXPECT_EQ(frames, 110) << service->output();
    EXPECT_EQ(service->output().find("could not take"), std::string::npos) << service->output();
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

// Frames that a decoder holds (B-frames) are its input's last ones: the
// Media Decoder gives them out at stop, the Media Grabber at the end of each
// input of a folder; every frame of each clip reaches the file.
TEST_F(Ffmpeg_service, every_frame_leaves_the_decoders_at_the_end_of_each_input_and_at_stop)
{
    const fs::path out = folder_.path() / "out";
    const fs::path clips = folder_.path() / "clips";
    fs::create_directories(out);
    fs::create_directories(clips);
    fs::copy_file(ffmpeg::clip("bframes50a.mp4"), clips / "a.mp4");
    fs::copy_file(ffmpeg::clip("bframes50b.mp4"), clips / "b.mp4");
    const auto encoder = [](int id)
    {
        return component(id, "encoder" + std::to_string(id), ffmpeg::encoder_type,
                         property("encoder_id", "libx264") + property("gop_length_id", "25") +
                             property("global_header_id", "1"));
    };
    const auto muxer = [&](int id, const std::string& name)
    {
        return component(id, name, ffmpeg::muxer_type,
                         property("output_id", (out / name).string()) + property("format_id", "mp4"));
    };
    const fs::path file = folder_.path() / "drain.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(
            v2_pipeline(component(1, "clip", ffmpeg::grabber_type,
                                  property("input_id", ffmpeg::clip("bframes100.mp4").string()) +
                                      property("realtime_id", "1")) +
                        component(2, "decoder", decoder_type, property("auto_conversion_id", "0")) +
                        encoder(3) + muxer(4, "decoded.mp4") +
                        component(5, "folder", ffmpeg::grabber_type,
                                  property("input_id", clips.string()) + property("realtime_id", "1") +
                                      property("decode_id", "1")) +
                        encoder(6) + muxer(7, "grabbed.mp4") + connection(1, "output_1", 2, "input") +
                        connection(2, "output", 3, "input") + connection(3, "output", 4, "video1") +
                        connection(5, "output_1", 6, "input") + connection(6, "output", 7, "video1"))),
        file));
    auto service = start_service();
    // Both play 4 s in real time.
    ASSERT_NO_FATAL_FAILURE(run_for(file, std::chrono::milliseconds(5000), *service));
    for (const std::string name : {"decoded.mp4", "grabbed.mp4"})
        EXPECT_EQ(ffmpeg::stream_summary(out / name), "video,100\n") << name << service->output();
}

// Recorded media read faster than real time through a decoder, a filter, an
// encoder and a multiplexer: the grabber waits for the engine, so that every
// frame reaches the file and nothing is dropped.
TEST_F(Ffmpeg_service, a_file_read_faster_than_real_time_loses_no_frame)
{
    const fs::path out = folder_.path() / "out";
    fs::create_directories(out);
    const fs::path file = folder_.path() / "fast.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "grabber", ffmpeg::grabber_type,
                      property("input_id", ffmpeg::clip("bframes100.mp4").string())) +
            component(2, "decoder", decoder_type) +
            component(3, "filter", ffmpeg::filter_type,
                      property("filter_id", "filter_graph") + property("args_id", "hflip;")) +
            component(4, "encoder", ffmpeg::encoder_type,
                      property("encoder_id", "libx264") + property("global_header_id", "1")) +
            component(5, "muxer", ffmpeg::muxer_type,
                      property("output_id", (out / "fast.mp4").string()) + property("format_id", "mp4")) +
            connection(1, "output_1", 2, "input") + connection(2, "output", 3, "input") +
            connection(3, "output", 4, "input") + connection(4, "output", 5, "video1"))),
        file));
    auto service = start_service();
    ASSERT_NO_FATAL_FAILURE(run_for(file, std::chrono::milliseconds(3000), *service));
    EXPECT_EQ(ffmpeg::stream_summary(out / "fast.mp4"), "video,100\n") << service->output();
    EXPECT_EQ(service->output().find("could not take"), std::string::npos) << service->output();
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
    ASSERT_NO_FATAL_FAILURE(run_pipeline(file, *service));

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
    // than that holds a check while recording, wherever the pause fell.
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

// Formats that name their own files (segments, numbered pictures, the legs
// of a tee, a segment list) write them into the folder of the recording
// that runs, as a plain file does: two recordings leave two folders, each
// with all its files, the first one's kept as they were, and nothing lands
// in the service's working folder, whose config.ini keeps its bytes.
TEST_F(Ffmpeg_service, records_every_file_of_formats_that_name_their_own_into_the_recordings_folder)
{
    const fs::path root = folder_.path() / "rec";
    fs::create_directories(root);
    const fs::path config = folder_.path() / "config.ini";
    const std::string config_text = "# the service's own settings\n";
    std::ofstream(config) << config_text;
    const struct
    {
        std::string output, format, options;
    } outputs[] = {
        {"rec.mkv", "matroska", ""},
        {"seg%03d.ts", "segment", "segment_time:1"},
        {"list%03d.ts", "segment", "segment_time:1 segment_list:list.csv"},
        {"img%04d.m2v", "image2", ""},
        {"[f=matroska]a.mkv|[f=mpegts]b.ts", "tee", ""},
        {"[f=segment:segment_time=1:segment_list=leg.csv]leg%03d.ts|[f=mpegts]c.ts", "tee", ""},
        {"config.ini", "image2", "update:1"},
        // A tee is judged by its legs: a leg's option may hold a '/'.
        {"[f=mpegts:bsfs/v=dump_extra]d.ts|[f=mp4]e.mp4", "tee", ""},
    };
    std::string settings =
        component(1, "source", ffmpeg::test_source_type) +
        component(2, "encoder", ffmpeg::encoder_type, property("encoder_id", "mpeg2video")) +
        component(20, "location", location_type,
                  property("recording_location_directory", root.string()) +
                      property("maximum_disk_usage_fraction", "1")) +
        connection(1, "output", 2, "input");
    int id = 3;
    for (const auto& o : outputs)
    {
        settings += component(id, "muxer" + std::to_string(id), ffmpeg::muxer_type,
                              property("output_id", o.output) + property("format_id", o.format) +
                                  property("options_id", o.options)) +
                    connection(2, "output", id, "video1") +
                    connection(id, "recording_location_output", 20, "file_writer_input");
        ++id;
    }
    const fs::path file = folder_.path() / "own_files.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), file));
    const auto working_names = [&]
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            names.insert(entry.path().filename().string());
        return names;
    };
    auto service = start_service();
    ASSERT_NO_FATAL_FAILURE(run_pipeline(file, *service));
    const auto before = working_names();

    // The files of a folder, by name.
    const auto files_of = [](const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = file_text(entry.path());
        return files;
    };
    std::map<std::string, std::string> first;
    for (int recording = 0; recording < 2; ++recording)
    {
        SCOPED_TRACE(recording);
        EXPECT_TRUE(contains(client({"request:63:" + std::to_string(10 + recording)})[0], R"("errors": [])"));
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        EXPECT_TRUE(contains(client({"request:64:" + std::to_string(20 + recording)})[0], R"("errors": [])"));
        // The folder names go by the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        if (recording == 0)
        {
            const auto folders = subfolders(root);
            ASSERT_EQ(folders.size(), 1u) << service->output();
            first = files_of(folders.front());
        }
    }
    client({"request:53:30"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    EXPECT_EQ(file_text(config), config_text);
    EXPECT_EQ(working_names(), before) << service->output();
    const auto folders = subfolders(root);
    ASSERT_EQ(folders.size(), 2u) << service->output();
    EXPECT_EQ(files_of(folders.front()), first) << "the first recording's files are kept as they were";
    for (const auto& folder : folders)
    {
        SCOPED_TRACE(folder);
        const auto files = files_of(folder);
        std::set<std::string> names;
        for (const auto& [name, bytes] : files)
        {
            names.insert(std::regex_replace(name, std::regex(R"(\d{3,})"), "N"));
            EXPECT_FALSE(bytes.empty()) << name;
        }
        EXPECT_EQ(names, (std::set<std::string>{"rec.mkv", "segN.ts", "listN.ts", "list.csv", "imgN.m2v",
                                                "a.mkv", "b.ts", "legN.ts", "leg.csv", "c.ts", "config.ini",
                                                "d.ts", "e.mp4"}))
            << testing::PrintToString(files.size()) << service->output();
        // About 3 s of 30 frames a second in each.
        EXPECT_GE(files.count("seg002.ts"), 1u);
        EXPECT_GE(files.count("img0060.m2v"), 1u);
        for (const std::string name :
             {"rec.mkv", "a.mkv", "b.ts", "seg000.ts", "leg000.ts", "c.ts", "d.ts", "e.mp4"})
        {
            const auto summary = ffmpeg::stream_summary(folder / name);
            EXPECT_EQ(summary.substr(0, 6), "video,") << name << ": " << summary;
        }
        EXPECT_NE(files.count("list.csv") ? files.at("list.csv").find("list000.ts") : std::string::npos,
                  std::string::npos);
        EXPECT_NE(files.count("leg.csv") ? files.at("leg.csv").find("leg000.ts") : std::string::npos,
                  std::string::npos);
    }
}

// Two cameras, each into a Media Multiplexer, with one Output per format
// (a matroska file, segments, pictures, the legs of a tee) on one Recording
// Location: in each of five recordings, the writer that comes second takes
// names of its own, as a plain file's writer does (the stamp after each
// stem), so that every file decodes without an error and holds one camera's
// frames in their order, and each camera's frames of the recording are all
// there in every format.
TEST_F(Ffmpeg_service, two_writers_of_one_output_on_a_recording_location_never_share_a_file)
{
    const fs::path root = folder_.path() / "rec";
    fs::create_directories(root);
    const std::string cameras[] = {"long.mp4", "long_b.mp4"};
    const struct
    {
        std::string output, format, options;
    } outputs[] = {
        {"rec.mkv", "matroska", ""},
        {"seg%03d.ts", "segment", "segment_time:1"},
        {"img%04d.jpg", "image2", ""},
        {"[f=matroska]a.mkv|[f=mpegts]b.ts", "tee", ""},
    };
    std::string settings = component(40, "location", location_type,
                                     property("recording_location_directory", root.string()) +
                                         property("maximum_disk_usage_fraction", "1"));
    for (int c = 0; c < 2; ++c)
    {
        const std::string n = std::to_string(c);
        settings += component(1 + c, "camera" + n, ffmpeg::grabber_type,
                              property("input_id", ffmpeg::clip(cameras[c]).string()) +
                                  property("realtime_id", "1")) +
                    component(3 + c, "decoder" + n, decoder_type) +
                    component(5 + c, "jpeg" + n, ffmpeg::encoder_type, property("encoder_id", "mjpeg")) +
                    connection(1 + c, "output_1", 3 + c, "input") +
                    connection(3 + c, "output", 5 + c, "input");
        for (int o = 0; o < 4; ++o)
        {
            const int muxer = 10 + 2 * o + c;
            const bool pictures = outputs[o].format == "image2";
            settings +=
                component(muxer, "muxer" + std::to_string(muxer), ffmpeg::muxer_type,
                          property("output_id", outputs[o].output) +
                              property("format_id", outputs[o].format) +
                              property("options_id", outputs[o].options)) +
                connection(pictures ? 5 + c : 1 + c, pictures ? "output" : "output_1", muxer, "video1") +
                connection(muxer, "recording_location_output", 40, "file_writer_input");
        }
    }
    const fs::path file = folder_.path() / "two_writers.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), file));
    auto service = start_service();
    ASSERT_NO_FATAL_FAILURE(run_pipeline(file, *service));
    using Clock = std::chrono::steady_clock;
    std::vector<double> spans;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int recording = 0; recording < 5; ++recording)
    {
        EXPECT_TRUE(contains(client({"request:63:" + std::to_string(10 + recording)})[0], R"("errors": [])"));
        const auto started = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        EXPECT_TRUE(contains(client({"request:64:" + std::to_string(20 + recording)})[0], R"("errors": [])"));
        spans.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        // The folder names go by the second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    client({"request:53:30"});
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_STOPPED")")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    // Each camera's frames, by their sums, and its pictures' width.
    const std::vector<std::string> sums[] = {ffmpeg::framemd5(ffmpeg::clip(cameras[0])),
                                             ffmpeg::framemd5(ffmpeg::clip(cameras[1]))};
    const std::string widths[] = {"160", "176"};
    // What ffmpeg decodes from the input (its arguments): the frames' sums,
    // the pictures' width, and every line it prints that is not a frame's.
    struct Decoded
    {
        std::vector<std::string> frames;
        std::string width, errors;
    };
    const auto decode = [](const std::string& input)
    {
        Decoded decoded;
        std::istringstream lines(
            command_bytes("ffmpeg -nostdin -v error " + input + " -fps_mode passthrough -f framemd5 - 2>&1"));
        std::smatch match;
        for (std::string line; std::getline(lines, line);)
            if (std::regex_match(line, std::regex(R"(\d+, *-?\d+, *-?\d+, *\d+, *\d+, [0-9a-f]{32})")))
                decoded.frames.push_back(line.substr(line.rfind(' ') + 1));
            else if (std::regex_match(line, match, std::regex(R"(#dimensions 0: (\d+)x\d+)")))
                decoded.width = match[1];
            else if (!line.empty() && line[0] != '#')
                decoded.errors += line + "\n";
        return decoded;
    };
    const auto folders = subfolders(root);
    ASSERT_EQ(folders.size(), 5u) << service->output();
    for (std::size_t r = 0; r < folders.size(); ++r)
    {
        SCOPED_TRACE(folders[r]);
        // The files of each writer: their names without the number of each
        // segment or picture.
        std::map<std::string, std::vector<fs::path>> writers;
        for (const auto& entry : fs::directory_iterator(folders[r]))
        {
            const std::string name = entry.path().filename().string();
            writers[std::regex_replace(name, std::regex(R"(^([a-z]+)\d{3,})"), "$1")].push_back(entry.path());
        }
        // Each writer's files decoded at once: pictures by their pattern,
        // segments one after the other.
        std::map<std::string, std::future<Decoded>> decodings;
        for (auto& [writer, files] : writers)
        {
            std::sort(files.begin(), files.end());
            std::string input = "-i '";
            if (writer.compare(0, 3, "img") == 0)
                input = "-f image2 -i '" +
                        (folders[r] / std::regex_replace(files.front().filename().string(),
                                                         std::regex(R"(^img\d{4})"), "img%04d"))
                            .string();
            else
                for (std::size_t i = 0; i < files.size(); ++i)
                    input += (i == 0 ? files.size() > 1 ? "concat:" : "" : "|") + files[i].string();
            decodings[writer] = std::async(std::launch::async, decode, input + "'");
        }
        // Frames of each camera (by width) in each format (the name without
        // the stamp that a second writer's names carry), and its writers.
        std::map<std::pair<std::string, int>, int> frames;
        std::map<std::pair<std::string, int>, int> writers_of;
        for (auto& [writer, files] : writers)
        {
            SCOPED_TRACE(writer);
            const Decoded decoded = decodings[writer].get();
            const int camera = decoded.width == widths[0] ? 0 : decoded.width == widths[1] ? 1 : -1;
            ASSERT_NE(camera, -1) << files.front() << ": " << decoded.width << " " << decoded.errors;
            ASSERT_FALSE(decoded.frames.empty());
            const std::string format = std::regex_replace(writer, std::regex(R"(_\d{8}T\d{6}(_\d+)?)"), "");
            if (format == "img.jpg")
            {
                EXPECT_EQ(decoded.frames.size(), files.size()) << "every picture in the row of its numbers";
            }
            else
            {
                // One camera's frames in their order.
                const auto first =
                    std::find(sums[camera].begin(), sums[camera].end(), decoded.frames.front());
                ASSERT_NE(first, sums[camera].end());
                const auto offset = static_cast<std::size_t>(first - sums[camera].begin());
                for (std::size_t i = 0; i < decoded.frames.size(); ++i)
                    ASSERT_TRUE(offset + i < sums[camera].size() &&
                                decoded.frames[i] == sums[camera][offset + i])
                        << "frame " << i << " of camera " << camera;
            }
            EXPECT_EQ(decoded.errors, "");
            frames[{format, camera}] += static_cast<int>(decoded.frames.size());
            ++writers_of[{format, camera}];
        }
        EXPECT_EQ(writers_of.size(), 10u) << testing::PrintToString(writers_of) << service->output();
        // Each camera in each format, and all its frames of the recording
        // (25 a second; a file starts at a key frame, one every 5 frames).
        for (const std::string format : {"rec.mkv", "seg.ts", "img.jpg", "a.mkv", "b.ts"})
            for (int camera = 0; camera < 2; ++camera)
            {
                const int count = frames[{format, camera}];
                EXPECT_GE(count, 25 * spans[r] - 20) << format << " of camera " << camera;
                EXPECT_LE(count, 25 * spans[r] + 10) << format << " of camera " << camera;
                const int matroska = frames[{"rec.mkv", camera}];
                EXPECT_NEAR(count, matroska, 10) << format << " of camera " << camera;
            }
        for (const auto& [kind, count] : writers_of)
            EXPECT_EQ(count, 1) << kind.first << " of camera " << kind.second;
        std::cout << "recording " << r << ", " << spans[r] << " s, frames of each camera:";
        for (const std::string format : {"rec.mkv", "seg.ts", "img.jpg", "a.mkv", "b.ts"})
            std::cout << " " << format << " " << frames[{format, 0}] << "/" << frames[{format, 1}];
        std::cout << "\n";
    }
}

} // namespace
} // namespace keldo::test

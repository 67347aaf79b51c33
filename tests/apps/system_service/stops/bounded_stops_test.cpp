// The real keldo_system_service with pipelines whose components do not
// stop, do not get past their initialize, or whose input would hold the
// engine: the Media Grabber on lavfi graphs that loop without end or on a
// FIFO that nobody writes (named, linked, or reached through a filter's
// file, a concat list or subfile's options), the Media Filter with such an
// expression, a fixture component that never returns from its stop, sending
// to a File Writer, 25 of those in one pipeline or one in each of 22 rounds,
// one that never returns from its destructor, four whose destructors take
// nine seconds each, and one that never returns from its initialize, with
// policy Continue, beside a clock whose ticks must arrive. Each is set,
// started and stopped by the independent Python client; every step ends
// within the engine's bound, a new pipeline is taken after it and runs (its
// clock's ticks arrive), and SIGTERM ends the service within its deadline,
// non-zero and naming the components that did not stop; a second SIGTERM
// ends it at once. A SIGTERM that comes just after a SET_PIPELINE ends the
// service as well. The Media Grabber and Media Multiplexer on network peers
// that take the connection and never send or read: the step given up ends,
// its thread and its socket with it, and SIGTERM ends the service cleanly.
#include "support/component/pipeline_text.h"
#include "support/peers/silent_server.h"
#include "support/service/built_client.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// As the README states them: no component's initialize, start or stop holds
// the engine for longer, and the service ends within the deadline of SIGTERM.
constexpr std::chrono::seconds stated_step_bound{10};
constexpr std::chrono::seconds stated_signal_deadline{20};
// What a loaded machine may add to either.
constexpr std::chrono::seconds margin{5};

const std::string grabber_type = "keldo::cmp::plg::ffmpeg::grabber::FFmpeg_decoder_plugin";
const std::string filter_type = "keldo::cmp::plg::ffmpeg::filter::FFmpeg_filter_plugin";
const std::string test_source_type = "keldo::cmp::plg::ffmpeg::test::FFmpeg_decoder_plugin";
const std::string writer_type = "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer";
const std::string location_type = "keldo::cmp::plg::diskio::recording_location::Recording_location";
const std::string muxer_type = "keldo::cmp::plg::ffmpeg::muxer::FFmpeg_muxer_plugin";

// Which request a peer that takes the connection and never sends or reads
// holds: the set (an input's open waits for its first bytes) or the stop (an
// output's write waits for room, the stop for that write).
enum class Peer_holds
{
    nothing,
    set,
    stop,
};

struct Stop_case
{
    const char* name;
    // The pipeline's components and connections, made in the test's folder.
    std::function<std::string(const fs::path& folder)> pipeline;
    // The component that may not stop; the one a refusal or the end names.
    std::string component;
    // What the service logs about it whatever else happens.
    std::vector<std::string> logged;
    // With --v2-asynchronous-stopping off: the STOP is answered once it has
    // ended, with the component named when it did not stop.
    bool answered_after_the_stop = false;
    // Set, started and stopped this many times, one service.
    unsigned rounds = 1;
    // With more than one, the pipeline holds this many components that may
    // not stop, each named as the component followed by its number.
    unsigned count = 1;
    // A second SIGTERM right after the first one has been taken.
    bool second_signal = false;
    // With a request held: "{peer}" in the pipeline is the address of a
    // loopback listener that never sends or reads. Once the request's step
    // is given up it ends: within 2 s the service's descriptors are back to
    // what they were before the request, and its threads too from the
    // second round on (the first grows the shared pool to what a round
    // needs), and SIGTERM ends the service with status 0.
    Peer_holds peer_holds = Peer_holds::nothing;
    // The pipeline holds a clock into a sink that writes each tick to
    // "beside.bin": once started, its ticks arrive.
    bool ticks_beside = false;
};

// The components that the case names.
std::vector<std::string> named(const Stop_case& c)
{
    if (c.count <= 1)
        return {c.component};
    std::vector<std::string> ids;
    for (unsigned i = 1; i <= c.count; ++i)
        ids.push_back(c.component + std::to_string(i));
    return ids;
}

void PrintTo(const Stop_case& c, std::ostream* out)
{
    *out << c.name;
}

// For the messages: the seconds since the time.
double seconds_since(Clock::time_point time)
{
    return std::chrono::duration<double>(Clock::now() - time).count();
}

std::string grabber(const std::string& input, const std::string& format = "", const std::string& options = "")
{
    return component(1, "grabber", grabber_type,
                     property("input_id", input) + (format.empty() ? "" : property("format_id", format)) +
                         (options.empty() ? "" : property("options_id", options)));
}

std::string filtered(const std::string& args)
{
    return component(1, "source", test_source_type) +
           component(2, "filter", filter_type,
                     property("filter_id", "filter_graph") + property("args_id", args)) +
           connection(1, "output", 2, "input");
}

fs::path fifo_in(const fs::path& folder)
{
    const fs::path fifo = folder / "unwritten.fifo";
    if (!fs::exists(fifo))
    {
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    }
    return fifo;
}

// A frame source into a File Writer, and into a component that never stops,
// which sends to the writer as well.
std::string never_stopping(const fs::path& folder)
{
    fs::create_directories(folder / "recordings");
    return component(1, "source", "keldo::test::plg::Frame_source",
                     property("frames", "100000") + property("period_ms", "20")) +
           component(2, "stuck", "keldo::test::plg::Stuck_stop_component") +
           component(3, "writer", writer_type, property("filename_stem", "frames")) +
           component(4, "location", location_type,
                     property("recording_location_directory", (folder / "recordings").string()) +
                         property("maximum_disk_usage_fraction", "1")) +
           connection(1, "output", 2, "input") + connection(1, "output", 3, "input") +
           connection(2, "output", 3, "input") +
           connection(3, "recording_location_output", 4, "file_writer_input");
}

// Components that never stop (or of another type), connected to nothing.
std::string never_stopping_alone(const std::string& prefix, unsigned count,
                                 const std::string& type = "keldo::test::plg::Stuck_stop_component")
{
    std::string text;
    for (unsigned i = 1; i <= count; ++i)
        text += component(static_cast<int>(i), count > 1 ? prefix + std::to_string(i) : prefix, type);
    return text;
}

// What the service holds that a step given up could keep: its threads and
// its open descriptors (a peer's socket among them). The connections that
// the test's own clients made to the service's control and event ports are
// not counted: the service closes them once it sees the client gone, which
// may come after a count.
struct Held
{
    int threads = 0;
    int descriptors = 0;
};

std::ostream& operator<<(std::ostream& out, const Held& held)
{
    return out << held.threads << " threads, " << held.descriptors << " descriptors";
}

// The sockets of the process's connections (not its listeners) whose local
// port is one of the ports, as "socket:[inode]".
std::vector<std::string> connections_on(pid_t pid, const std::vector<int>& ports)
{
    std::vector<std::string> sockets;
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        const auto colon = local.find(':');
        if (colon == std::string::npos || state == "0A")
            continue;
        const int port = std::stoi(local.substr(colon + 1), nullptr, 16);
        if (std::find(ports.begin(), ports.end(), port) != ports.end())
            sockets.push_back("socket:[" + inode + "]");
    }
    return sockets;
}

Held held_by(pid_t pid, const std::vector<int>& own_ports)
{
    Held held;
    const fs::path process = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (auto entry = fs::directory_iterator(process / "task", error);
         !error && entry != fs::directory_iterator(); entry.increment(error))
        ++held.threads;
    const auto own = connections_on(pid, own_ports);
    for (auto entry = fs::directory_iterator(process / "fd", error);
         !error && entry != fs::directory_iterator(); entry.increment(error))
    {
        std::error_code unread;
        const std::string target = fs::read_symlink(entry->path(), unread).string();
        if (std::find(own.begin(), own.end(), target) == own.end())
            ++held.descriptors;
    }
    return held;
}

// The port of a "tcp://host:port" endpoint.
int port_of(const std::string& endpoint)
{
    return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

// A Media Multiplexer of the format writing to the peer, of raw pictures
// large enough to fill a socket's buffers in a few of them.
std::string muxing_to_peer(const std::string& scheme, const std::string& format)
{
    return grabber("testsrc=size=1280x720:rate=25", "lavfi") +
           component(2, "muxer", muxer_type,
                     property("output_id", scheme + "://{peer}/live") + property("format_id", format)) +
           connection(1, "output_1", 2, "video1");
}

// Twenty ticks a second into a sink that writes each to the file.
std::string ticking(int first_id, const fs::path& file)
{
    return component(first_id, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20")) +
           component(first_id + 1, "sink", "keldo::test::plg::Counting_sink",
                     property("path", file.string())) +
           connection(first_id, "output", first_id + 1, "input");
}

// A pipeline whose request the peer holds, set, started and stopped twice.
Stop_case held_by_peer(const char* name, const std::string& pipeline, const std::string& component,
                       Peer_holds holds)
{
    Stop_case row{name, [pipeline](const fs::path&) { return pipeline; }, component, {}};
    row.logged = {holds == Peer_holds::set
                      ? "Component '" + component + "' did not initialize within 10 seconds."
                      : "Component '" + component + "' stopped after its stop was given up."};
    row.rounds = 2;
    row.peer_holds = holds;
    return row;
}

const std::vector<std::string> fifo_refusal = {"Property 'Input' (input_id) is refused: '",
                                               "is a FIFO without a writer."};
// Reached otherwise than as the input: refused by the same rule.
const std::vector<std::string> fifo_reached = {"unwritten.fifo' is a FIFO"};
const std::vector<std::string> never_stopped = {"Stuck stop component: stopping for ever."};

const Stop_case cases[] = {
    {"grabber_lavfi_crop_while",
     [](const fs::path&) { return grabber("testsrc,crop=w='while(1,0)'", "lavfi"); },
     "grabber",
     {}},
    {"grabber_lavfi_select_while",
     [](const fs::path&) { return grabber("testsrc,select='while(1,0)'", "lavfi"); },
     "grabber",
     {}},
    {"filter_select_while", [](const fs::path&) { return filtered("select;while(1,0)"); }, "filter", {}},
    {"filter_enable_while",
     [](const fs::path&) { return filtered("hflip;enable=while(1,0)"); },
     "filter",
     {}},
    {"grabber_fifo_nobody_writes", [](const fs::path& folder) { return grabber(fifo_in(folder).string()); },
     "grabber", fifo_refusal},
    {"grabber_link_to_fifo_nobody_writes",
     [](const fs::path& folder)
     {
         const fs::path link = folder / "link.fifo";
         fs::create_symlink(fifo_in(folder), link);
         return grabber(link.string());
     },
     "grabber", fifo_refusal},
    {"grabber_lavfi_movie_of_fifo",
     [](const fs::path& folder) { return grabber("movie=filename=" + fifo_in(folder).string(), "lavfi"); },
     "grabber", fifo_reached},
    {"grabber_lavfi_lut3d_of_fifo",
     [](const fs::path& folder)
     { return grabber("testsrc,lut3d=file=" + fifo_in(folder).string(), "lavfi"); },
     "grabber", fifo_reached},
    {"grabber_lavfi_drawtext_textfile_of_fifo",
     [](const fs::path& folder)
     { return grabber("testsrc,drawtext=textfile=" + fifo_in(folder).string(), "lavfi"); },
     "grabber", fifo_reached},
    // The list in a data: address, its line's end written as the pipeline
    // text's escape.
    {"grabber_concat_list_naming_fifo",
     [](const fs::path& folder) {
         return grabber("data:,ffconcat version 1.0\\nfile file:" + fifo_in(folder).string(), "concat",
                        "safe:0");
     },
     "grabber", fifo_reached},
    {"grabber_subfile_of_fifo_other_separator",
     [](const fs::path& folder) { return grabber("subfile,|start|0|end|0||:" + fifo_in(folder).string()); },
     "grabber", fifo_reached},
    // Needs no guard of any library: a component that never returns from
    // its stop, before a File Writer that records what the source sends.
    {"fixture_that_never_stops", never_stopping, "stuck", never_stopped},
    {"fixture_that_never_stops_answered", never_stopping, "stuck", never_stopped, true},
    // A given-up stop keeps its thread for good: neither many in one pipeline
    // nor one in each of many rounds may hold what the service needs (the
    // next pipeline's steps, its clock, the signals).
    {"many_that_never_stop_in_one_pipeline", [](const fs::path&) { return never_stopping_alone("cb", 25); },
     "cb", never_stopped, false, 1, 25, true},
    {"rounds_of_one_that_never_stops", [](const fs::path&) { return never_stopping_alone("cb", 1); }, "cb",
     never_stopped, false, 22},
    // A component whose destructor never returns, as a library's close that
    // waits for good: the release of its engine holds the next pipeline for
    // the bound at most.
    {"fixture_never_released",
     [](const fs::path&) { return component(1, "released", "keldo::test::plg::Stuck_release_component"); },
     "released",
     {"Stuck release component: releasing for ever.",
      "Component 'released' was not released within 10 seconds."}},
    // Four whose destructors take nine seconds each, as closes that flush a
    // slow device: their release shares one bound, so that the next
    // pipeline is set within it, and what is left is named.
    {"slow_releases_share_one_bound",
     [](const fs::path&)
     { return never_stopping_alone("slow", 4, "keldo::test::plg::Slow_release_component"); },
     "slow",
     {"Slow release component: releasing for nine seconds.", "' was not released within 10 seconds."},
     false,
     1,
     4},
    // A camera that takes the connection and never sends: the grabber's
    // open waits for its first bytes.
    held_by_peer("grabber_tcp_peer_never_sends", grabber("tcp://{peer}"), "grabber", Peer_holds::set),
    held_by_peer("grabber_rtsp_peer_never_sends", grabber("rtsp://{peer}/cam"), "grabber", Peer_holds::set),
    held_by_peer("grabber_http_peer_never_sends", grabber("http://{peer}/cam"), "grabber", Peer_holds::set),
    // A receiver that takes the connection and never reads: the
    // multiplexer's write waits for room (tcp) or for the answer to its
    // handshake (rtmp) or its first request (rtsp).
    held_by_peer("muxer_tcp_peer_never_reads", muxing_to_peer("tcp", "nut"), "muxer", Peer_holds::stop),
    held_by_peer("muxer_rtmp_peer_never_reads", muxing_to_peer("rtmp", "flv"), "muxer", Peer_holds::stop),
    held_by_peer("muxer_rtsp_peer_never_reads", muxing_to_peer("rtsp", "rtsp"), "muxer", Peer_holds::stop),
    // A library's open that never returns, with policy Continue: the set and
    // the start go on without it (its state is not to be had while its
    // initialize runs), name it, and the clock beside it runs.
    {"fixture_never_initialized_continue",
     [](const fs::path& folder)
     {
         return component(1, "hung", "keldo::test::plg::Stuck_initialize_component",
                          property("component_start_failure_handling", "Continue_starting_pipeline")) +
                ticking(2, folder / "beside.bin");
     },
     "hung",
     {"Stuck initialize component: initializing for ever.",
      "Error initializing component 'hung'. Continuing setting pipeline.",
      "Component 'hung' did not start within 10 seconds.",
      "Error starting component 'hung'. Continuing starting pipeline."},
     false,
     1,
     1,
     false,
     Peer_holds::nothing,
     true},
};

class Bounded_stops : public With_built_client<Controlled_service_test>,
                      public ::testing::WithParamInterface<Stop_case>
{
  protected:
    // The plugins of the pipelines in a search path of the test's own.
    fs::path plugins() const
    {
        const fs::path folder = folder_.path() / "plugins";
        fs::create_directories(folder);
        for (const auto& [from, name] : std::vector<std::pair<fs::path, std::string>>{
                 {built_program("keldo_plugins"), "diskio_file_writer_base_type_writer"},
                 {built_program("keldo_plugins"), "diskio_recording_location"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_frame_source"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_stuck_stop"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_stuck_release"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_stuck_initialize"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_slow_release"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_counting_sink"}})
            fs::copy_file(from / ("keldo_cmp_plg_" + name + ".so"),
                          folder / ("keldo_cmp_plg_" + name + ".so"));
        return folder;
    }

    static std::string within(std::chrono::seconds time) { return std::to_string(time.count()); }
};

// The client's line for a wait for the pipeline-state event.
bool found(const std::string& line)
{
    return contains(line, R"("found": true)");
}

TEST_P(Bounded_stops, stop_ends_within_the_bound_a_new_pipeline_is_taken_and_sigterm_ends_the_service)
{
    const Stop_case& c = GetParam();
    const fs::path file = folder_.path() / "stuck.kdp";
    const Silent_server peer;
    std::string stuck = c.pipeline(folder_.path());
    for (auto at = stuck.find("{peer}"); at != std::string::npos; at = stuck.find("{peer}"))
        stuck.replace(at, 6, "127.0.0.1:" + peer.port());
    write_pipeline_file(file, v2_pipeline(stuck));
    // A clock into a sink that writes each tick to a file.
    const fs::path ticks = folder_.path() / "ticks.bin";
    const fs::path plain = folder_.path() / "plain.kdp";
    write_pipeline_file(plain, v2_pipeline(ticking(1, ticks)));
    std::vector<std::string> arguments = {"--extensions-path", KELDO_TEST_FFMPEG_EXTENSION_DIR,
                                          "--v2-cmp-search-path", plugins().string()};
    if (c.answered_after_the_stop)
        arguments.insert(arguments.end(), {"--v2-asynchronous-stopping", "off"});
    auto service = start(arguments, "Debug");
    const auto step_wait = stated_step_bound + margin;
    const std::vector<int> own_ports = {port_of(control()), port_of(events())};
    const auto held = [&] { return held_by(service->pid(), own_ports); };
    // The service logs that it runs before its control server has made its
    // context, socket and threads: what it holds before the first request is
    // counted once that server answers.
    if (c.peer_holds != Peer_holds::nothing)
    {
        ASSERT_TRUE(contains(client({"request:57:1"})[0], R"("has_response": true)")) << service->output();
    }

    double set_seconds = 0;
    double start_seconds = 0;
    double stop_seconds = 0;
    // After the request that the peer held: within 2 s of its give-up,
    // what the service holds is back to what it held before the request.
    double let_go_seconds = 0;
    const auto lets_go = [&](Peer_holds request, const Held& before, unsigned round)
    {
        if (c.peer_holds != request)
            return;
        const auto given_up = Clock::now();
        Held now;
        EXPECT_TRUE(wait_until(
            [&]
            {
                now = held();
                return (round == 0 || now.threads <= before.threads) && now.descriptors <= before.descriptors;
            },
            std::chrono::seconds(2)))
            << "before the request: " << before << "; 2 s after its give-up: " << now << "\n"
            << service->output();
        let_go_seconds = seconds_since(given_up);
    };
    for (unsigned round = 0; round < c.rounds; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        // Set (or refused) within the bound: the state event says which.
        const Held before_set = held();
        const auto set_sent = Clock::now();
        auto lines = client({"set_pipeline:1:" + file.string(), "wait_event:50:" + within(step_wait)});
        set_seconds = seconds_since(set_sent);
        EXPECT_FALSE(contains(lines[0], "already changing state")) << lines[0];
        ASSERT_TRUE(found(lines[1])) << "no state event after the set\n" << service->output();
        lets_go(Peer_holds::set, before_set, round);
        const Held before_start = held();
        const auto start_sent = Clock::now();
        lines = client({"request:50:2", "wait_event:50:" + within(step_wait)});
        start_seconds = seconds_since(start_sent);
        EXPECT_FALSE(contains(lines[0], "already changing state")) << lines[0];
        ASSERT_TRUE(found(lines[1])) << "no state event after the start\n" << service->output();
        if (c.ticks_beside)
        {
            EXPECT_LT(start_seconds, std::chrono::duration<double>(step_wait).count());
            EXPECT_FALSE(contains(lines[0], "could not be started")) << lines[0];
            const fs::path beside = folder_.path() / "beside.bin";
            EXPECT_TRUE(wait_until([&] { return fs::exists(beside) && fs::file_size(beside) > 0; }, margin))
                << "no tick of the clock beside it arrived\n"
                << service->output();
        }
        // Long enough for a grab or a filter to be inside its loop, or a
        // multiplexer inside its wait for the peer.
        if (round == 0 || c.peer_holds != Peer_holds::nothing)
            std::this_thread::sleep_for(std::chrono::seconds(1));

        const auto stop_sent = Clock::now();
        lines = client({"request:53:3", "wait_event:50:" + within(step_wait)});
        EXPECT_FALSE(contains(lines[0], "already changing state")) << lines[0];
        stop_seconds = seconds_since(stop_sent);
        ASSERT_TRUE(found(lines[1])) << "the stop did not end within " << stop_seconds << " s\n"
                                     << service->output();
        lets_go(Peer_holds::stop, before_start, round);
        if (c.answered_after_the_stop)
        {
            EXPECT_TRUE(contains(lines[0], "Component '" + c.component + "' did not stop within 10 seconds."))
                << lines[0];
        }
    }
    if (c.count > 1 && c.logged == never_stopped)
    {
        for (const std::string& id : named(c))
            EXPECT_TRUE(contains(service->output(), "Component '" + id + "' did not stop within 10 seconds."))
                << id << "\n"
                << service->output();
    }

    const auto plain_sent = Clock::now();
    auto lines = client({"set_pipeline:4:" + plain.string(), "wait_event:50/2:" + within(step_wait)});
    const double plain_set_seconds = seconds_since(plain_sent);
    EXPECT_TRUE(contains(lines[0], R"("errors": [])")) << lines[0];
    EXPECT_TRUE(found(lines[1])) << "the new pipeline was not set\n" << service->output();
    // Logged by now, the release of the old engine among them.
    for (const std::string& line : c.logged)
        EXPECT_TRUE(contains(service->output(), line)) << line << "\n" << service->output();
    lines = client({"request:50:5", "wait_event:50/1:" + within(step_wait)});
    EXPECT_TRUE(contains(lines[0], R"("errors": [])")) << lines[0];
    EXPECT_TRUE(found(lines[1])) << "the new pipeline did not start\n" << service->output();
    EXPECT_TRUE(wait_until([&] { return fs::exists(ticks) && fs::file_size(ticks) > 0; }, step_wait))
        << "no tick of the new pipeline arrived\n"
        << service->output();

    const auto signalled = Clock::now();
    service->send(SIGTERM);
    if (c.second_signal)
    {
        EXPECT_TRUE(service->wait_for_output("Stopping on SIGTERM.", margin)) << service->output();
        service->send(SIGTERM);
    }
    const int code = service->wait_for_exit(stated_signal_deadline + margin);
    const std::string output = service->output();
    std::cout << "[ figures  ] set " << set_seconds << " s, start " << start_seconds << " s, stop "
              << stop_seconds << " s, the next pipeline set " << plain_set_seconds << " s, ";
    if (c.peer_holds != Peer_holds::nothing)
        std::cout << "threads and descriptors back " << let_go_seconds << " s after the give-up, ";
    std::cout << "SIGTERM to the end " << seconds_since(signalled) << " s, status " << code << std::endl;
    EXPECT_TRUE(Clock::now() - signalled < (c.second_signal ? margin : stated_signal_deadline + margin))
        << "the service ran on for " << seconds_since(signalled) << " s after SIGTERM\n"
        << output;
    // A component left inside its step is named, and the end is not a clean
    // one; a second signal ends the service at once, unless the first one
    // has ended it already.
    std::vector<std::string> left_behind;
    for (const std::string& id : named(c))
        if (contains(output, "Component '" + id + "' did not") ||
            contains(output, "Component '" + id + "' was not released"))
            left_behind.push_back(id);
    const bool left = !left_behind.empty();
    if (c.second_signal && contains(output, "Second stop signal while stopping: ending at once."))
    {
        EXPECT_EQ(code, 1) << output;
    }
    else if (c.peer_holds != Peer_holds::nothing)
    {
        // The step given up has ended: nothing is left.
        EXPECT_EQ(code, 0) << output;
    }
    else if (left)
    {
        EXPECT_EQ(code, 2) << output;
        for (const std::string& id : left_behind)
            EXPECT_TRUE(contains(output, "'" + id + "' (")) << id << "\n" << output;
        EXPECT_TRUE(contains(output, "Components that did not stop: '")) << output;
    }
    else
    {
        EXPECT_EQ(code, 0) << output;
    }
    if (std::string(c.component) == "stuck")
    {
        // The writer after it stopped in its turn, and so closed its recording.
        EXPECT_TRUE(left) << output;
        EXPECT_TRUE(contains(output, "Stopped component 'writer'.")) << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Components, Bounded_stops, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Stop_case>& info) { return info.param.name; });

// SIGTERM 0 to 20 ms after a SET_PIPELINE of a plain pipeline was sent, so
// that the service takes it before, while or after it begins to stop:
// whichever comes first, the pipeline that the change sets does not outlive
// the stop, and the service ends cleanly within a few seconds. Five services
// at a time, each run with a delay of its own.
TEST(Sigterm_after_a_set, ends_the_service_cleanly_whenever_it_comes)
{
    constexpr int runs = 50;
    constexpr int at_a_time = 5;
    constexpr double stated_end_seconds = 5;
    const auto pipeline = parse_pipeline(
        v2_pipeline(component(1, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "20"))));
    std::mutex mutex;
    double longest = 0;
    const auto serve = [&](int first)
    {
        Temporary_folder folder;
        Controlled_service controlled(folder.path());
        for (int run = first; run < runs; run += at_a_time)
        {
            const auto delay = std::chrono::microseconds(400 * run);
            auto service = controlled.start();
            Control_requests client(controlled.control(), 3000);
            // Answered, or left unanswered by a service that ended first.
            auto set = std::async(std::launch::async, [&] { client.set_pipeline(pipeline); });
            std::this_thread::sleep_for(delay);
            const auto signalled = Clock::now();
            service->send(SIGTERM);
            const int code = service->wait_for_exit(stated_signal_deadline + margin);
            const double seconds = seconds_since(signalled);
            set.wait();
            const std::lock_guard<std::mutex> lock(mutex);
            longest = std::max(longest, seconds);
            EXPECT_EQ(code, 0) << "SIGTERM " << delay.count() << " us after the set\n" << service->output();
            EXPECT_LT(seconds, stated_end_seconds) << "SIGTERM " << delay.count() << " us after the set\n"
                                                   << service->output();
        }
    };
    std::vector<std::future<void>> services;
    for (int first = 0; first < at_a_time; ++first)
        services.push_back(std::async(std::launch::async, serve, first));
    for (auto& service : services)
        service.get();
    std::cout << "[ figures  ] " << runs << " runs, the longest from SIGTERM to the end " << longest << " s"
              << std::endl;
}

} // namespace
} // namespace keldo::test

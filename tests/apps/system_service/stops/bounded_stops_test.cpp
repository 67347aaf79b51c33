// The real keldo_system_service with pipelines whose components do not
// stop, do not get past their initialize, or whose input would hold the
// engine: the Media Grabber on lavfi graphs that loop without end or on a
// FIFO that nobody writes, the Media Filter with such an expression, and a
// fixture component that never returns from its stop, sending to a File
// Writer. Each is set, started and stopped by the independent Python client;
// every step ends within the engine's bound, a new pipeline is taken after
// it, and SIGTERM ends the service within its deadline, non-zero and naming
// the component when one did not stop.
#include "support/component/pipeline_text.h"
#include "support/service/built_client.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>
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
};

void PrintTo(const Stop_case& c, std::ostream* out)
{
    *out << c.name;
}

// For the messages: the seconds since the time.
double seconds_since(Clock::time_point time)
{
    return std::chrono::duration<double>(Clock::now() - time).count();
}

std::string grabber(const std::string& input, const std::string& format = "")
{
    return component(1, "grabber", grabber_type,
                     property("input_id", input) + (format.empty() ? "" : property("format_id", format)));
}

std::string filtered(const std::string& args)
{
    return component(1, "source", test_source_type) +
           component(2, "filter", filter_type, property("filter_id", "filter_graph") + property("args_id", args)) +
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
           connection(2, "output", 3, "input") + connection(3, "recording_location_output", 4, "file_writer_input");
}

const std::vector<std::string> fifo_refusal = {"Property 'Input' (input_id) is refused: '",
                                               "is a FIFO without a writer."};
const std::vector<std::string> never_stopped = {"Stuck stop component: stopping for ever."};

const Stop_case cases[] = {
    {"grabber_lavfi_crop_while", [](const fs::path&) { return grabber("testsrc,crop=w='while(1,0)'", "lavfi"); },
     "grabber", {}},
    {"grabber_lavfi_select_while",
     [](const fs::path&) { return grabber("testsrc,select='while(1,0)'", "lavfi"); }, "grabber", {}},
    {"filter_select_while", [](const fs::path&) { return filtered("select;while(1,0)"); }, "filter", {}},
    {"filter_enable_while", [](const fs::path&) { return filtered("hflip;enable=while(1,0)"); }, "filter", {}},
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
    // Needs no guard of any library: a component that never returns from
    // its stop, before a File Writer that records what the source sends.
    {"fixture_that_never_stops", never_stopping, "stuck", never_stopped},
    {"fixture_that_never_stops_answered", never_stopping, "stuck", never_stopped, true},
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
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_stuck_stop"}})
            fs::copy_file(from / ("keldo_cmp_plg_" + name + ".so"), folder / ("keldo_cmp_plg_" + name + ".so"));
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
    write_pipeline_file(file, v2_pipeline(c.pipeline(folder_.path())));
    const fs::path plain = folder_.path() / "plain.kdp";
    write_pipeline_file(plain, v2_pipeline(component(1, "clock", "keldo::cmp::msg::Clock_component")));
    std::vector<std::string> arguments = {"--extensions-path", KELDO_TEST_FFMPEG_EXTENSION_DIR,
                                          "--v2-cmp-search-path", plugins().string()};
    if (c.answered_after_the_stop)
        arguments.insert(arguments.end(), {"--v2-asynchronous-stopping", "off"});
    auto service = start(arguments, "Debug");
    const auto step_wait = stated_step_bound + margin;

    // Set (or refused) within the bound: the state event says which.
    const auto set_sent = Clock::now();
    auto lines = client({"set_pipeline:1:" + file.string(), "wait_event:50:" + within(step_wait)});
    const double set_seconds = seconds_since(set_sent);
    EXPECT_FALSE(contains(lines[0], "already changing state")) << lines[0];
    ASSERT_TRUE(found(lines[1])) << "no state event after the set\n" << service->output();
    lines = client({"request:50:2", "wait_event:50:" + within(step_wait)});
    EXPECT_FALSE(contains(lines[0], "already changing state")) << lines[0];
    ASSERT_TRUE(found(lines[1])) << "no state event after the start\n" << service->output();
    // Long enough for a grab or a filter to be inside its loop.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const auto stop_sent = Clock::now();
    lines = client({"request:53:3", "wait_event:50:" + within(step_wait)});
    EXPECT_FALSE(contains(lines[0], "already changing state")) << lines[0];
    const double stop_seconds = seconds_since(stop_sent);
    EXPECT_TRUE(found(lines[1])) << "the stop did not end within " << stop_seconds << " s\n" << service->output();
    for (const std::string& line : c.logged)
        EXPECT_TRUE(contains(service->output(), line)) << line << "\n" << service->output();
    if (c.answered_after_the_stop)
    {
        EXPECT_TRUE(contains(lines[0], "Component '" + c.component + "' did not stop within 10 seconds."))
            << lines[0];
    }

    lines = client({"set_pipeline:4:" + plain.string(), "wait_event:50/2:" + within(step_wait)});
    EXPECT_TRUE(contains(lines[0], R"("errors": [])")) << lines[0];
    EXPECT_TRUE(found(lines[1])) << "the new pipeline was not set\n" << service->output();

    const auto signalled = Clock::now();
    service->send(SIGTERM);
    const int code = service->wait_for_exit(stated_signal_deadline + margin);
    const std::string output = service->output();
    std::cout << "[ figures  ] set " << set_seconds << " s, stop " << stop_seconds << " s, SIGTERM to the end "
              << seconds_since(signalled) << " s, status " << code << std::endl;
    EXPECT_TRUE(Clock::now() - signalled < stated_signal_deadline + margin)
        << "the service ran on for " << seconds_since(signalled) << " s after SIGTERM\n"
        << output;
    // A component left inside its step is named, and the end is not a clean one.
    const bool left = contains(output, "Component '" + c.component + "' did not");
    if (left)
    {
        EXPECT_NE(code, 0) << output;
        EXPECT_TRUE(contains(output, "Components that did not stop: '" + c.component + "'")) << output;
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

} // namespace
} // namespace keldo::test

#include "probe_pipeline.h"

#include "keldo/ext/gst/impl/restart_delay_seam.h"
#include "keldo/xtn/cap/run/extension_runnable.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/gst_test_support.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

const std::string begin_line = "PIPELINE_BASE - BEGIN OF THREAD";
const std::string end_line = "PIPELINE_BASE - END OF THREAD";
const std::string restart_line = "PIPELINE_BASE - Encountered error, restarting";
const std::string forcing_line = "PIPELINE_BASE - stopping takes to long, forcing state to GST_STATE_NULL";

class Pipeline_base_test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        gst_init_once();
        keldo::ext::gst::impl::set_restart_delay_for_tests(50ms);
    }
    void TearDown() override { keldo::ext::gst::impl::set_restart_delay_for_tests(-1ms); }

    Captured_gst_debug log{"kld_base"};
};

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU time that the process spends over two seconds of wall time.
double cpu_seconds_over_two_seconds()
{
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(2s);
    return process_cpu_seconds() - before;
}

// Posts an error or a warning from the named element of the pipeline, as
// that element would.
void post_from(Probe_pipeline& pipeline, const char* name, GstMessageType type, const char* text,
               const char* details)
{
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline.pipeline()), name);
    ASSERT_TRUE(element);
    GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, text);
    gst_element_post_message(element, type == GST_MESSAGE_ERROR
                                          ? gst_message_new_error(GST_OBJECT(element), error, details)
                                          : gst_message_new_warning(GST_OBJECT(element), error, details));
    g_error_free(error);
    gst_object_unref(element);
}

struct Budget_case
{
    int budget;
    int restarts; // -1: without end
};

class Restart_budget_test : public Pipeline_base_test, public ::testing::WithParamInterface<Budget_case>
{
};

TEST_P(Restart_budget_test, RestartsAsOftenAsTheBudgetAllows)
{
    const Budget_case c = GetParam();
    Probe_pipeline pipeline("videotestsrc is-live=true ! identity error-after=3 ! fakesink", c.budget);
    pipeline.start();
    if (c.restarts < 0)
    {
        ASSERT_TRUE(wait_until([&] { return log.count(restart_line) >= 4; }));
        EXPECT_FALSE(log.contains(end_line));
    }
    else
    {
        ASSERT_TRUE(wait_until([&] { return log.contains(end_line); }));
        EXPECT_EQ(static_cast<int>(log.count(restart_line)), c.restarts);
        EXPECT_EQ(pipeline.playing, c.restarts + 1);
        EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
        EXPECT_TRUE(log.contains("PIPELINE_BASE - Pipeline base wants to stop"));
    }
    pipeline.stop();
    EXPECT_EQ(pipeline.builds, 1);
    EXPECT_EQ(pipeline.teardowns, 1);
}

INSTANTIATE_TEST_SUITE_P(Budgets, Restart_budget_test,
                         ::testing::Values(Budget_case{-1, -1}, Budget_case{0, -1}, Budget_case{1, 0},
                                           Budget_case{3, 2}),
                         [](const ::testing::TestParamInfo<Budget_case>& info)
                         {
                             const int budget = info.param.budget;
                             return "budget_" + (budget < 0 ? "minus_" + std::to_string(-budget)
                                                            : std::to_string(budget));
                         });

TEST_F(Pipeline_base_test, UnexpectedEndOfStreamRestartsThePipeline)
{
    Probe_pipeline pipeline("videotestsrc is-live=true num-buffers=5 ! fakesink", 2);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.contains(end_line); }));
    EXPECT_EQ(log.count("PIPELINE_BASE - Got an unexpected eos, restarting the pipeline"), 2u);
    EXPECT_EQ(log.count(restart_line), 1u);
    EXPECT_EQ(pipeline.playing, 2);
}

TEST_F(Pipeline_base_test, ErrorHandledByTheHookChangesNothing)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! fakesink name=sink", -1);
    pipeline.handle_errors = true;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    post_from(pipeline, "sink", GST_MESSAGE_ERROR, "posted by the test", "details");

    ASSERT_TRUE(wait_until([&] { return pipeline.errors == 1; }));
    std::this_thread::sleep_for(300ms);
    for (const std::string& text : log.texts())
    {
        EXPECT_EQ(text.rfind("Got error from", 0), std::string::npos) << text;
        EXPECT_EQ(text.rfind("Debug details", 0), std::string::npos) << text;
    }
    EXPECT_EQ(pipeline.state(), GST_STATE_PLAYING);
    EXPECT_EQ(pipeline.playing, 1);
    EXPECT_FALSE(log.contains(restart_line));
    EXPECT_FALSE(log.contains("PIPELINE_BASE - GST STATE VOID PENDING"));
}

// Errors and warnings of a pipeline of ours reach the service log, also
// those a hook handles, without GStreamer's source location and at most one
// line of each per interval.
TEST_F(Pipeline_base_test, BusErrorsAndWarningsReachTheServiceLogOncePerInterval)
{
    Captured_log service_log;
    Probe_pipeline pipeline("videotestsrc is-live=true ! fakesink name=sink", -1);
    pipeline.handle_errors = true;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    const char* details =
        "gstfake.c(12): fake_start (): /GstPipeline:probe/GstFakeSink:sink:\nport 5000 is taken";
    for (int i = 0; i < 3; ++i)
    {
        post_from(pipeline, "sink", GST_MESSAGE_ERROR, "cannot open", details);
        post_from(pipeline, "sink", GST_MESSAGE_WARNING, "cannot open", details);
    }
    ASSERT_TRUE(wait_until([&] { return pipeline.errors == 3; }));
    std::this_thread::sleep_for(200ms);
    pipeline.stop();

    const std::string text = "GStreamer pipeline 'probe': sink: cannot open (port 5000 is taken)";
    std::size_t errors = 0;
    std::size_t warnings = 0;
    for (const auto& line : service_log.lines())
    {
        errors += line.find("[Error]") != std::string::npos && line.find(text) != std::string::npos;
        warnings += line.find("[Warning]") != std::string::npos && line.find(text) != std::string::npos;
    }
    EXPECT_EQ(errors, 1u) << testing::PrintToString(service_log.lines());
    EXPECT_EQ(warnings, 1u);
}

TEST_F(Pipeline_base_test, FailedBuildTearsDownAndBlocksStartUntilStop)
{
    Probe_pipeline pipeline("", -1);
    pipeline.build_result = false;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.contains(end_line); }));
    EXPECT_EQ(pipeline.teardowns, 1);
    bool logged_as_error = false;
    for (const auto& line : log.lines())
        logged_as_error |= line.text == "PIPELINE_BASE - INIT FAILED" && line.level == GST_LEVEL_ERROR;
    EXPECT_TRUE(logged_as_error);
    EXPECT_FALSE(log.contains("PIPELINE_BASE - START"));

    pipeline.start();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pipeline.builds, 1);

    pipeline.stop();
    pipeline.build_result = true;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.builds == 2 && pipeline.playing == 1; }));
}

TEST_F(Pipeline_base_test, StopWithoutStartOnlyCallsOnStop)
{
    Probe_pipeline pipeline("", -1);
    pipeline.stop();
    EXPECT_EQ(pipeline.stops, 1);
    EXPECT_EQ(pipeline.builds, 0);
    EXPECT_EQ(log.texts(), std::vector<std::string>{"PIPELINE_BASE - stop"});
}

TEST_F(Pipeline_base_test, SecondStartWhileRunningStartsNoSecondThread)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! fakesink", -1);
    pipeline.start();
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pipeline.builds, 1);
    EXPECT_EQ(log.count(begin_line), 1u);
}

// The lines of one start and stop of a live pipeline, per thread, in order.
TEST_F(Pipeline_base_test, LogsItsLinesInOrderOnTheDebugCategory)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! fakesink", -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    pipeline.stop();

    const GThread* caller = g_thread_self();
    std::vector<std::pair<GstDebugLevel, std::string>> from_caller;
    std::vector<std::pair<GstDebugLevel, std::string>> from_loop;
    for (const auto& line : log.lines())
        (line.thread == caller ? from_caller : from_loop).emplace_back(line.level, line.text);

    using L = std::vector<std::pair<GstDebugLevel, std::string>>;
    EXPECT_EQ(
        from_caller,
        (L{
            {GST_LEVEL_DEBUG, "PIPELINE_BASE - start"},
            {GST_LEVEL_DEBUG, "PIPELINE_BASE - stop"},
            {GST_LEVEL_DEBUG, "PIPELINE_BASE - check current state"},
            {GST_LEVEL_INFO, "PIPELINE_BASE - stopping the pipeline [EOS]"},
            {GST_LEVEL_DEBUG, "PIPELINE_BASE - sleep to wait for the run thread to realizes it should stop"},
            {GST_LEVEL_DEBUG, "PIPELINE_BASE - check state if stopped"},
            {GST_LEVEL_DEBUG, "PIPELINE_BASE - check state if NULL: 1, 0, 1"},
            {GST_LEVEL_INFO, "PIPELINE_BASE - Pipeline stopped. joining thread"},
        }));
    EXPECT_EQ(from_loop, (L{
                             {GST_LEVEL_INFO, "PIPELINE_BASE - BEGIN OF THREAD"},
                             {GST_LEVEL_INFO, "PIPELINE_BASE - START"},
                             {GST_LEVEL_INFO, "PIPELINE_BASE - Got an eos, stopping the pipeline"},
                             {GST_LEVEL_DEBUG, "PIPELINE_BASE - g_main_context_wakeup"},
                             {GST_LEVEL_INFO, "PIPELINE_BASE - GST STATE VOID PENDING"},
                             {GST_LEVEL_INFO, "PIPELINE_BASE - Pipeline base wants to stop"},
                             {GST_LEVEL_INFO, "PIPELINE_BASE - STOP"},
                             {GST_LEVEL_INFO, "PIPELINE_BASE - END OF THREAD"},
                         }));
}

TEST_F(Pipeline_base_test, ErrorIsLoggedWithItsSourceAndDetails)
{
    Probe_pipeline pipeline("videotestsrc ! identity name=failing error-after=2 ! fakesink", 1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.contains(end_line); }));
    bool error_line = false;
    bool debug_line = false;
    for (const auto& line : log.lines())
    {
        error_line |= line.level == GST_LEVEL_ERROR &&
                      line.text.rfind("Got error from (failing), restarting pipeline: ", 0) == 0;
        debug_line |= line.level == GST_LEVEL_DEBUG && line.text.rfind("Debug details (failing): ", 0) == 0;
    }
    EXPECT_TRUE(error_line);
    EXPECT_TRUE(debug_line);
}

// The end of stream of a stop drains the encoder and the muxer: the file is whole.
TEST_F(Pipeline_base_test, StopWhilePlayingLeavesACompleteMp4File)
{
    Temporary_folder folder;
    const std::string file = (folder.path() / "stopped.mp4").string();
    Probe_pipeline pipeline("videotestsrc is-live=true ! video/x-raw,width=320,height=240,framerate=30/1 ! "
                            "x264enc tune=zerolatency ! mp4mux ! filesink location=" +
                                file,
                            -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    std::this_thread::sleep_for(1s);
    pipeline.stop();
    EXPECT_FALSE(log.contains(forcing_line));

    const auto probe =
        command_output_lines("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=codec_name,width,height,nb_frames,nb_read_frames -of csv=p=0 '" +
                             file + "' 2>&1");
    ASSERT_EQ(probe.size(), 1u);
    // codec, width, height, frames in the index, frames decoded
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(probe[0]);
    while (std::getline(in, field, ','))
        fields.push_back(field);
    ASSERT_EQ(fields.size(), 5u) << probe[0];
    EXPECT_EQ(fields[0], "h264");
    EXPECT_EQ(fields[1], "320");
    EXPECT_EQ(fields[2], "240");
    EXPECT_GE(std::stoi(fields[3]), 10);
    EXPECT_EQ(fields[3], fields[4]);
}

// A live pipeline plays its source but stays PAUSED until its sink has had a
// first buffer; an encoder with a long look-ahead holds every frame of the
// first second. A stop then still drains them into a complete file.
TEST_F(Pipeline_base_test, StopBeforeTheSinkHadAFirstBufferLeavesACompleteMp4File)
{
    Temporary_folder folder;
    const std::string file = (folder.path() / "early.mp4").string();
    Probe_pipeline pipeline("videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=30/1 ! "
                            "x264enc rc-lookahead=60 ! mp4mux ! filesink location=" +
                                file,
                            -1);
    pipeline.start();
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(pipeline.state(), GST_STATE_PAUSED) << "the encoder gave its first frame already";
    ASSERT_EQ(pipeline.pending_state(), GST_STATE_PLAYING);
    pipeline.stop();
    EXPECT_FALSE(log.contains(forcing_line));
    EXPECT_TRUE(log.contains("PIPELINE_BASE - stopping the pipeline [EOS]"));
    const auto probe =
        command_output_lines("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                             "stream=codec_name,nb_read_frames -of csv=p=0 '" +
                             file + "' 2>&1");
    ASSERT_EQ(probe.size(), 1u) << testing::PrintToString(probe);
    EXPECT_EQ(probe[0].rfind("h264,", 0), 0u) << probe[0];
    EXPECT_GE(std::stoi(probe[0].substr(5)), 5) << probe[0];
}

// An end of stream that needs longer than the first wait of a stop (frames
// queued in front of a slow element, as in front of an encoder on a loaded
// machine) is waited for: the muxer still writes its index.
TEST_F(Pipeline_base_test, StopWaitsForAnEndOfStreamThatIsStillDraining)
{
    Temporary_folder folder;
    const std::string file = (folder.path() / "drained.mp4").string();
    // 30 frames a second in, 20 out: about ten more wait in the queue each second.
    Probe_pipeline pipeline(
        "videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=30/1 ! "
        "queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! "
        "identity sleep-time=50000 ! x264enc tune=zerolatency ! mp4mux ! filesink location=" +
            file,
        -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    std::this_thread::sleep_for(1500ms);
    const auto begin = std::chrono::steady_clock::now();
    pipeline.stop();
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(log.contains(forcing_line));
    EXPECT_GT(took, 400ms) << "the queue held less than the first wait";
    const auto probe = command_output_lines("ffprobe -v error -select_streams v:0 -show_entries "
                                            "stream=codec_name -of csv=p=0 '" +
                                            file + "' 2>&1");
    EXPECT_EQ(probe, std::vector<std::string>{"h264"});
}

TEST_F(Pipeline_base_test, LaterStopStillForcesNullWhenTheEndOfStreamIsSwallowed)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! identity name=gate ! fakesink", -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    pipeline.stop();
    EXPECT_FALSE(log.contains(forcing_line));

    pipeline.swallow_eos = true;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 2; }));
    const auto begin = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    // The first wait and the wait for the end of stream (2 s), then the force.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 4s);
    EXPECT_EQ(log.count(forcing_line), 1u);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
    EXPECT_EQ(log.count(end_line), 2u);
}

// A live pipeline whose sink never gets a buffer stays on its way to PLAYING;
// its end of stream lost too, a stop still ends in NULL after its wait.
TEST_F(Pipeline_base_test, StopOfAPipelineThatNeverPrerollsEndsInNull)
{
    // The live source is never fed, and its end of stream is dropped before
    // the sink, which so never has anything to preroll on.
    Probe_pipeline pipeline("appsrc is-live=true ! identity name=gate ! fakesink", -1);
    pipeline.swallow_eos = true;
    pipeline.start();
    // Pending PLAYING comes with the state change's start, PAUSED once the
    // live source is up.
    ASSERT_TRUE(wait_until(
        [&]
        { return pipeline.state() == GST_STATE_PAUSED && pipeline.pending_state() == GST_STATE_PLAYING; }));
    const auto begin = std::chrono::steady_clock::now();
    auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    // The first wait and the wait for the end of stream (2 s), then the force.
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GT(took, 2s);
    EXPECT_LT(took, 4s);
    EXPECT_TRUE(log.contains("PIPELINE_BASE - stopping the pipeline [EOS]"));
    EXPECT_EQ(log.count(forcing_line), 1u);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
    EXPECT_EQ(pipeline.playing, 0);
}

// A stop that comes while a live pipeline completes its change to PLAYING
// (its sink just had the first buffer) ends the pipeline in time: the stop's
// end of stream once waited there for good on the state change it met.
TEST_F(Pipeline_base_test, StopWhileALivePipelineCompletesItsChangeToPlayingEndsInTime)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! fakesink", -1);
    for (int cycle = 0; cycle < 25; ++cycle)
    {
        pipeline.start();
        ASSERT_TRUE(wait_until(
            [&] {
                return pipeline.pending_state() == GST_STATE_PLAYING || pipeline.state() == GST_STATE_PLAYING;
            }));
        // Around the first frame, the time the sink prerolls.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (cycle % 20)));
        auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
        ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "cycle " << cycle;
        EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
    }
}

// One branch's sink prerolled and holds its queue, full, and with it the
// source's streaming thread; the other branch never prerolls. The stop's end
// of stream cannot reach that source; the stop still ends in NULL in time.
TEST_F(Pipeline_base_test, StopWhileOneSinkHoldsTheSourceAndAnotherNeverPrerollsEndsInNull)
{
    Probe_pipeline pipeline(
        "videotestsrc is-live=true ! tee name=t "
        "t. ! queue name=held max-size-buffers=3 max-size-bytes=0 max-size-time=0 ! fakesink "
        "t. ! queue ! valve drop=true ! fakesink",
        -1);
    pipeline.start();
    ASSERT_TRUE(wait_until(
        [&]
        {
            keldo::ext::gst::Retain_ptr<GstElement> held = keldo::ext::gst::Retain_ptr<GstElement>::adopt(
                gst_bin_get_by_name(GST_BIN(pipeline.pipeline()), "held"));
            guint level = 0;
            if (held)
                g_object_get(held.get(), "current-level-buffers", &level, nullptr);
            return level >= 3;
        }));
    EXPECT_EQ(pipeline.pending_state(), GST_STATE_PLAYING);
    auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(log.count(forcing_line), 1u);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
}

// The source's streaming thread waits in a full appsink, holding the lock
// under which the source takes an end of stream: sent from the stopping
// thread, that end of stream waited there for good.
TEST_F(Pipeline_base_test, StopWhileTheSourceIsBlockedPushingDownstreamEndsInNull)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! appsink max-buffers=1 drop=false sync=false", -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    std::this_thread::sleep_for(500ms);
    auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
    ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
    EXPECT_EQ(log.count(forcing_line), 1u);
    EXPECT_TRUE(log.contains(end_line));
}

// The end of stream that a restart followed belonged to the run before: a
// stop of the new run whose own end of stream is lost still forces NULL.
TEST_F(Pipeline_base_test, StopAfterARestartFromEndOfStreamStillForcesNull)
{
    Probe_pipeline pipeline("videotestsrc is-live=true num-buffers=15 ! identity name=gate ! fakesink", -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 2; }));
    pipeline.swallow_eos = true;
    EXPECT_EQ(log.count("PIPELINE_BASE - Got an unexpected eos, restarting the pipeline"), 1u);
    auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(log.count(forcing_line), 1u);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
}

// A stop during the pause before a restart ends the pause: it returns in its
// own bounded time, not after the rest of the 20 s.
TEST_F(Pipeline_base_test, StopDuringTheRestartDelayEndsTheLoop)
{
    keldo::ext::gst::impl::set_restart_delay_for_tests(-1ms);
    Probe_pipeline pipeline("videotestsrc is-live=true ! identity error-after=2 ! fakesink", -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.contains(restart_line); }));
    const int playing = pipeline.playing;
    const auto begin = std::chrono::steady_clock::now();
    pipeline.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(pipeline.playing, playing);
    EXPECT_EQ(log.count(restart_line), 1u);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
    EXPECT_TRUE(log.contains(end_line));
}

// A stop that comes while build still runs: the pipeline is not set to
// PLAYING behind the stop's back, and stop returns.
TEST_F(Pipeline_base_test, StopDuringASlowBuildReturns)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! fakesink", -1);
    pipeline.build_delay_ms = 700;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.contains(begin_line); }));
    auto stopped = std::async(std::launch::async, [&] { pipeline.stop(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pipeline.playing, 0);
    EXPECT_EQ(pipeline.state(), GST_STATE_NULL);
    EXPECT_TRUE(log.contains(end_line));
}

TEST_F(Pipeline_base_test, IdleRunningPipelineUsesAlmostNoProcessor)
{
    Probe_pipeline pipeline("", -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == 1; }));
    const double cpu = cpu_seconds_over_two_seconds();
    RecordProperty("cpu_seconds", std::to_string(cpu));
    EXPECT_LT(cpu, 0.1);
}

TEST_F(Pipeline_base_test, PipelineStartedAgainAfterItsBudgetWasSpentIdlesToo)
{
    Probe_pipeline pipeline("videotestsrc is-live=true ! identity error-after=2 ! fakesink", 1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.contains(end_line); }));
    pipeline.stop();
    pipeline.set_launch("");
    const int playing = pipeline.playing;
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.playing == playing + 1; }));
    const double cpu = cpu_seconds_over_two_seconds();
    RecordProperty("cpu_seconds", std::to_string(cpu));
    EXPECT_LT(cpu, 0.1);
    pipeline.stop();
    EXPECT_EQ(log.count(end_line), 2u);
}

TEST_F(Pipeline_base_test, ReadyElementIsRunAndCanBeReplaced)
{
    GError* error = nullptr;
    GstElement* first = gst_parse_launch("videotestsrc is-live=true ! fakesink name=first", &error);
    ASSERT_TRUE(first) << (error ? error->message : "");
    struct Ready : keldo::ext::gst::Pipeline_base<keldo::run::Runnable>
    {
        using Pipeline_base::Pipeline_base;
        ~Ready() override { stop(); }
    };
    Ready pipeline(keldo::ext::gst::Retain_ptr<GstElement>::adopt(first), -1);
    keldo::run::Runnable& runnable = pipeline;
    EXPECT_EQ(runnable.type(), keldo::run::Runnable::non_blocking);
    runnable.start();
    ASSERT_TRUE(wait_until(
        [&]
        {
            GstState state = GST_STATE_VOID_PENDING;
            gst_element_get_state(first, &state, nullptr, 0);
            return state == GST_STATE_PLAYING;
        }));

    GstElement* second = gst_parse_launch("videotestsrc is-live=true ! fakesink name=second", &error);
    ASSERT_TRUE(second);
    pipeline.replace_pipeline(keldo::ext::gst::Retain_ptr<GstElement>::adopt(second));
    EXPECT_EQ(pipeline.pipeline(), second);
    runnable.start();
    ASSERT_TRUE(wait_until(
        [&]
        {
            GstState state = GST_STATE_VOID_PENDING;
            gst_element_get_state(second, &state, nullptr, 0);
            return state == GST_STATE_PLAYING;
        }));
    runnable.stop();
    EXPECT_EQ(log.count(end_line), 2u);
}

class Extension_pipeline : public keldo::ext::gst::Pipeline_base<keldo::xtn::cap::run::Extension_runnable>
{
  public:
    Extension_pipeline() : Pipeline_base("extension pipeline", -1) { add_capability("rpc"); }
    ~Extension_pipeline() override { stop(); }
};

TEST_F(Pipeline_base_test, ExtensionRunnableFaceStartsAndStops)
{
    Extension_pipeline pipeline;
    keldo::xtn::cap::run::Extension_runnable& runnable = pipeline;
    EXPECT_EQ(runnable.type(), keldo::run::Runnable::non_blocking);
    EXPECT_TRUE(runnable.has_capability("rpc"));
    runnable.start();
    ASSERT_TRUE(wait_until([&] { return log.contains("PIPELINE_BASE - START"); }));
    runnable.stop();
    EXPECT_TRUE(log.contains(end_line));
}

} // namespace
} // namespace keldo::test

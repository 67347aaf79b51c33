/*
 * Builds real GStreamer pipelines from definitions, runs them, and compares the resulting
 * elements, links, states and error texts with what the definition asked for. A Definition_builder
 * writes records and elements into a config, Pipeline_manipulator::run_passes completes the
 * definition where a test needs it, and a Pipeline then builds and plays from that same
 * definition. The work after start() goes on beside the test, so results are polled with
 * wait_until, and whatever listens (Log_reports, the log captures) has to be in place before
 * start(). The pipeline works on the definition by reference, so build errors and created pads are
 * read back from it.
 */
#include "definition_builder.h"

#include "keldo/ext/gst/core/pipeline.h"
#include "keldo/ext/gst/core/pipeline_manipulator.h"
#include "keldo/ext/gst/impl/restart_delay_seam.h"

#include "support/captured_log.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace keldo::test
{
namespace
{

using namespace gst_core;
using namespace std::chrono_literals;
using keldo::log::Severity;

// What the pipeline's log signal reported.
class Log_reports
{
  public:
    // The slot holds a pointer to this object and is not disconnected here, so the pipeline has to
    // be stopped before the object goes out of scope. Connect before start(), or the first reports
    // of the build are lost.
    explicit Log_reports(Pipeline& pipeline)
    {
        pipeline.log_signal.connect(
            [this](Severity severity, const std::string& source, const std::string& text)
            {
                // The signal can be raised by the pipeline's thread while the test polls
                // reports(), hence the lock on both sides.
                std::lock_guard<std::mutex> lock(mutex_);
                reports_.emplace_back(severity, source, text);
            });
    }
    // Returns a copy made under the lock, so the caller can walk it while further reports arrive.
    std::vector<std::tuple<Severity, std::string, std::string>> reports() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return reports_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::tuple<Severity, std::string, std::string>> reports_;
};

// A timeout of 0 returns at once with the state reached so far. During a change that is still
// under way this is the old state, which is why the tests poll this function instead of calling it
// once.
GstState state_of(GstElement* element)
{
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(element, &state, nullptr, 0);
    return state;
}

// The elements of a bin (name and factory) and the links between their pads.
struct Shape
{
    // Sets make the comparison independent of the order in which a bin was filled.
    std::set<std::pair<std::string, std::string>> elements;
    std::set<std::string> links;
};

// Gives "element:pad", for example "q:src", or "?" as the element when the pad has no parent
// element. The parent comes with a reference of its own, which must be dropped after its name has
// been copied.
std::string pad_text(GstPad* pad)
{
    GstElement* parent = gst_pad_get_parent_element(pad);
    std::string text = std::string(parent ? GST_OBJECT_NAME(parent) : "?") + ":" + GST_OBJECT_NAME(pad);
    if (parent)
        gst_object_unref(parent);
    return text;
}

// Visits source pads and asks for their peers, so a link is met once, from its upstream end, and
// unlinked pads add nothing. The iterators cover the direct children of the bin. Both loops end at
// the first result other than GST_ITERATOR_OK, so the bin should not change while it is read.
Shape shape_of(GstElement* bin)
{
    Shape shape;
    GstIterator* elements = gst_bin_iterate_elements(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK)
    {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        shape.elements.emplace(GST_OBJECT_NAME(element), GST_OBJECT_NAME(gst_element_get_factory(element)));
        GstIterator* pads = gst_element_iterate_src_pads(element);
        GValue pad_item = G_VALUE_INIT;
        while (gst_iterator_next(pads, &pad_item) == GST_ITERATOR_OK)
        {
            auto* pad = GST_PAD(g_value_get_object(&pad_item));
            if (GstPad* peer = gst_pad_get_peer(pad))
            {
                shape.links.insert(pad_text(pad) + " -> " + pad_text(peer));
                // gst_pad_get_peer returned a new reference; keeping it would hold the pad alive
                // after the pipeline has let it go.
                gst_object_unref(peer);
            }
            // Resetting drops the reference to this pad but keeps the value's type, as the
            // iterator expects when the same value is passed in again.
            g_value_reset(&pad_item);
        }
        g_value_unset(&pad_item);
        gst_iterator_free(pads);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return shape;
}

class Pipeline_test : public Gst_initialised, public ::testing::Test
{
  protected:
    // The delay is set through a free function and so outlives the fixture. TearDown sets it
    // again, so that the 50 ms used here do not carry over into other tests of the same process.
    void SetUp() override { keldo::ext::gst::impl::set_restart_delay_for_tests(50ms); }
    void TearDown() override { keldo::ext::gst::impl::set_restart_delay_for_tests(-1ms); }

    // config has to stay the first member: definition and build refer to it, and members are
    // initialised in the order of declaration.
    Gst_pipeline_config config;
    Pipeline_definition& definition = config.definition;
    Definition_builder build{config};
};

// Uses gst_parse_launch as the reference: the same four elements under the same names must give
// the same set of links. The test writes no pad records itself; the links follow from the upstream
// keys.
TEST_F(Pipeline_test, HandBuiltDefinitionRunsAsItsLaunchLine)
{
    build.root("ctx");
    build.element("src", "ctx", "videotestsrc/videotestsrc");
    GstElement* filter = build.element("caps", "src", "coreelements/capsfilter");
    build.element("q", "caps", "coreelements/queue");
    build.element("sink", "q", "coreelements/fakesink");
    GstCaps* caps = gst_caps_from_string("video/x-raw, width=(int)320, height=(int)240");
    g_object_set(filter, "caps", caps, nullptr);
    // The filter took its own reference to the caps when the property was set, so this one is
    // given back.
    gst_caps_unref(caps);
    Pipeline_manipulator::run_passes(config);
    ASSERT_TRUE(definition.errors.empty()) << definition.errors.front();

    Pipeline pipeline(definition, -1);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return state_of(pipeline.pipeline()) == GST_STATE_PLAYING; }));
    // src, caps, q and sink; the root ctx has no element of its own and is not counted.
    EXPECT_EQ(pipeline.held_elements().size(), 4u);
    const Shape built = shape_of(pipeline.pipeline());

    GError* error = nullptr;
    GstElement* launched =
        gst_parse_launch("videotestsrc name=src ! capsfilter name=caps "
                         "caps=video/x-raw,width=320,height=240 ! queue name=q ! fakesink name=sink",
                         &error);
    ASSERT_TRUE(launched);
    const Shape expected = shape_of(launched);
    // Both shapes hold copied strings, so the launched pipeline can go before the comparison. It
    // was parsed for its structure and is not played.
    gst_object_unref(launched);
    EXPECT_EQ(built.elements, expected.elements);
    EXPECT_EQ(built.links, expected.links);
    // Two empty sets would also compare equal, so the count is checked too: four elements in a row
    // have three links.
    EXPECT_EQ(built.links.size(), 3u);

    pipeline.stop();
    EXPECT_TRUE(pipeline.held_elements().empty());
    // After stop() the bin is still there but empty, because the elements have been taken out of
    // it.
    EXPECT_TRUE(shape_of(pipeline.pipeline()).elements.empty());
    EXPECT_TRUE(definition.errors.empty());
}

TEST_F(Pipeline_test, TeeRequestPadsAreMadeLinkedAndGivenBack)
{
    build.root("ctx");
    build.element("src", "ctx", "videotestsrc/videotestsrc");
    GstElement* tee = build.element("split", "src", "coreelements/tee");
    // A branch is a chain of keys: split, then the requested pad split_a, then the queue's sink
    // pad qa_in, then qa and sinka. Both pads need records here, since the tee has no source pad
    // until one is requested.
    for (const std::string branch : {"a", "b"})
    {
        build.pad("split_" + branch, "split", "split", "coreelements/tee/src_%u", "src_%u", GST_PAD_REQUEST,
                  GST_PAD_SRC);
        build.pad("q" + branch + "_in", "split_" + branch, "q" + branch, "coreelements/queue/sink", "sink",
                  GST_PAD_ALWAYS, GST_PAD_SINK);
        build.element("q" + branch, "q" + branch + "_in", "coreelements/queue");
        build.element("sink" + branch, "q" + branch, "coreelements/fakesink");
    }
    Pipeline_manipulator::run_passes(config);
    ASSERT_TRUE(definition.errors.empty()) << definition.errors.front();

    Pipeline pipeline(definition, -1);
    // The second run starts the same pipeline from the same definition. It can reach five links
    // again only if the first run took its links apart and the build makes new request pads.
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE(run);
        pipeline.start();
        ASSERT_TRUE(wait_until([&] { return state_of(pipeline.pipeline()) == GST_STATE_PLAYING; }));
        const Shape built = shape_of(pipeline.pipeline());
        // One link from src to split, two from split to the queues, and two from the queues to
        // their sinks.
        EXPECT_EQ(built.links.size(), 5u);
        int from_tee = 0;
        // rfind from position 0 is a prefix test, and its boolean adds 0 or 1. The number after
        // src_ is chosen by the tee, so it is left out of the comparison.
        for (const std::string& link : built.links)
            from_tee += link.rfind("split:src_", 0) == 0;
        EXPECT_EQ(from_tee, 2);
        EXPECT_EQ(definition.created_pads.count("split_a"), 1u);
        pipeline.stop();
        // The tee outlives the run, so its own pad count shows whether the request pads were
        // released and not merely unlinked.
        EXPECT_EQ(GST_ELEMENT(tee)->numsrcpads, 0);
    }
    EXPECT_TRUE(definition.errors.empty()) << definition.errors.front();
}

// A demuxer's pad that appears while the pipeline runs is linked then; pads
// of other streams are left to their own records.
TEST_F(Pipeline_test, SometimesPadIsLinkedWhenItAppears)
{
    Temporary_folder folder;
    const std::string file = (folder.path() / "stream.ts").string();
    // Needs the gst-launch-1.0 tool and the named encoders and muxer on the machine. Ninety frames
    // make about three seconds of video at the usual 30 frames per second. The audio stream makes
    // the demuxer add a second pad, one that no record asks for.
    ASSERT_EQ(
        std::system(("gst-launch-1.0 -q videotestsrc num-buffers=90 ! video/x-raw,width=320,height=240 ! "
                     "x264enc tune=zerolatency ! mpegtsmux name=mux ! filesink location=" +
                     file + " audiotestsrc num-buffers=30 ! lamemp3enc ! mpegaudioparse ! mux.")
                        .c_str()),
        0);

    build.root("ctx");
    GstElement* source = build.element("file", "ctx", "coreelements/filesrc");
    g_object_set(source, "location", file.c_str(), nullptr);
    build.element("demux", "file", "mpegtsdemux/tsdemux");
    // The last name is a template, not a pad name: the demuxer fills in the numbers, giving
    // something like video_0_00041. The record therefore has to be matched by pattern when the pad
    // turns up.
    build.pad("demux_video", "demux", "demux", "mpegtsdemux/tsdemux/video_%01x_%05x", "video_%01x_%05x",
              GST_PAD_SOMETIMES, GST_PAD_SRC);
    build.pad("parse_in", "demux_video", "parse", "videoparsersbad/h264parse/sink", "sink", GST_PAD_ALWAYS,
              GST_PAD_SINK);
    build.element("parse", "parse_in", "videoparsersbad/h264parse");
    GstElement* sink = build.element("sink", "parse", "coreelements/fakesink");
    // Counted on a streaming thread and read by the test, hence atomic. It is declared before the
    // pipeline so that it outlives the callbacks that hold its address.
    std::atomic<int> buffers{0};
    // In real time, so that the pads are still there when the test looks at them.
    g_object_set(sink, "signal-handoffs", TRUE, "sync", TRUE, nullptr);
    // The unary plus turns the lambda without captures into a plain function pointer, which
    // G_CALLBACK can cast. The counter travels as user data instead of a capture.
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<std::atomic<int>*>(count);
                     }),
                     &buffers);
    Pipeline_manipulator::run_passes(config);
    ASSERT_TRUE(definition.errors.empty()) << definition.errors.front();

    Pipeline pipeline(definition, 1); // the end of the file ends the loop
    Log_reports reports(pipeline);
    pipeline.start();
    // The sink can be reached only through the demuxer's video pad, so arriving buffers prove that
    // the late link was made.
    ASSERT_TRUE(wait_until([&] { return buffers >= 10; }));
    {
        // The record is filled in when the pad appears, on another thread, so it is read under the
        // definition's own mutex. The block ends before stop(), which is thus not called with the
        // mutex held.
        std::lock_guard<std::mutex> lock(definition.mutex);
        ASSERT_EQ(definition.sometimes_pads.size(), 1u);
        GstPad* pad = definition.sometimes_pads[0]->pad;
        ASSERT_TRUE(pad);
        EXPECT_EQ(std::string(GST_OBJECT_NAME(pad)).rfind("video_", 0), 0u);
        EXPECT_TRUE(gst_pad_is_linked(pad));
        EXPECT_TRUE(definition.errors.empty()) << definition.errors.front();
    }
    pipeline.stop();
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(Pipeline_test, FailedBuildReportsEveryTextAsInit)
{
    // A text that is already in the definition before start() is reported as well, ahead of those
    // the build adds.
    definition.errors.push_back("set-up text");
    build.element("src", "", "videotestsrc/videotestsrc");
    build.pad("src_out", "src", "src", "videotestsrc/videotestsrc/nosuchpad", "nosuchpad", GST_PAD_ALWAYS,
              GST_PAD_SRC);

    // Captured from before the pipeline exists, so that no line of its thread is missed.
    Captured_gst_debug log("kld_base");
    Pipeline pipeline(definition, -1);
    Log_reports reports(pipeline);
    pipeline.start();
    // The end of the thread is the point after which no further report can come, so the list below
    // can be compared as a whole.
    ASSERT_TRUE(wait_until([&] { return log.contains("PIPELINE_BASE - END OF THREAD"); }));
    EXPECT_TRUE(log.contains("PIPELINE_BASE - INIT FAILED"));
    // The order counts. The one pad that cannot be made leaves two texts: the factory's reason
    // first, then the text of create_pads with the key of the record.
    const std::vector<std::tuple<Severity, std::string, std::string>> expected = {
        {Severity::Error, "Init", "set-up text"},
        {Severity::Error, "Init",
         "Factory::create: Could not find pad with name: videotestsrc/videotestsrc/nosuchpad for element: ?"},
        {Severity::Error, "Init", "Pad_manipulator::create_pads: could not create GST_PAD_ALWAYS:src_out"},
    };
    EXPECT_EQ(reports.reports(), expected);
    EXPECT_EQ(state_of(pipeline.pipeline()), GST_STATE_NULL);
    // Stopping must also work when the thread has already ended by itself.
    pipeline.stop();
}

TEST_F(Pipeline_test, BuildTextsForPadsThatCannotBeMadeOrLinked)
{
    // Each row writes a definition that fails at one point of the build. The passes are not run,
    // so the build sees the records just as the row wrote them.
    const struct
    {
        const char* name;
        void (*write)(Definition_builder&);
        const char* text;
    } rows[] = {
        {"pad of a node without element",
         [](Definition_builder& b)
         { b.pad("ghost_out", "", "ghost", "a/b/src", "src", GST_PAD_ALWAYS, GST_PAD_SRC); },
         "Pad_manipulator::create_pads: no element for pad: ghost_out"},
        {"request pad of no template",
         [](Definition_builder& b)
         {
             // The tee offers src_%u as its request template; out_%u matches none, so the request
             // returns no pad.
             b.element("split", "", "coreelements/tee");
             b.pad("split_out", "split", "split", "coreelements/tee/out_%u", "out_%u", GST_PAD_REQUEST,
                   GST_PAD_SRC);
         },
         "Pad_manipulator::create_pads: could not get request pad: split_out"},
        {"source pad linked twice",
         [](Definition_builder& b)
         {
             b.element("src", "", "videotestsrc/videotestsrc");
             b.pad("out", "src", "src", "videotestsrc/videotestsrc/src", "src", GST_PAD_ALWAYS, GST_PAD_SRC);
             // Both queues hang off the same source pad. A pad has one peer, so the link to qa_in
             // succeeds and the one to qb_in is refused.
             for (const std::string q : {"qa", "qb"})
             {
                 b.pad(q + "_in", "out", q, "coreelements/queue/sink", "sink", GST_PAD_ALWAYS, GST_PAD_SINK);
                 b.element(q, q + "_in", "coreelements/queue");
             }
         },
         "Pad_manipulator::link_pads: Could not link name: out : qb_in reason: out already linked"},
        {"pads of the wrong kinds",
         [](Definition_builder& b)
         {
             // Raw audio and raw video have no caps in common, so GStreamer refuses the link with
             // NOFORMAT, and that result ends the text.
             b.element("audio", "", "audiotestsrc/audiotestsrc");
             b.pad("out", "audio", "audio", "audiotestsrc/audiotestsrc/src", "src", GST_PAD_ALWAYS,
                   GST_PAD_SRC);
             b.pad("in", "out", "screen", "videoconvertscale/videoconvert/sink", "sink", GST_PAD_ALWAYS,
                   GST_PAD_SINK);
             b.element("screen", "in", "videoconvertscale/videoconvert");
         },
         "Pad_manipulator::link_pads: Could not link name: out : in reason: NOFORMAT"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Errors collect in the definition, so a shared one would carry the text of one row into
        // the next.
        Gst_pipeline_config fresh;
        Definition_builder writer(fresh);
        row.write(writer);
        ASSERT_TRUE(fresh.definition.errors.empty()) << fresh.definition.errors.front();
        Pipeline pipeline(fresh.definition, -1);
        Log_reports reports(pipeline);
        pipeline.start();
        // Waits for the first report only. stop() comes before the comparisons, so that the build
        // is no longer adding texts while they are read.
        ASSERT_TRUE(wait_until([&] { return !reports.reports().empty(); }));
        pipeline.stop();
        EXPECT_EQ(fresh.definition.errors, std::vector<std::string>{row.text});
        ASSERT_EQ(reports.reports().size(), 1u);
        EXPECT_EQ(std::get<1>(reports.reports()[0]), "Init");
    }
}

TEST_F(Pipeline_test, EmptyDefinitionBuildsAnEmptyPipeline)
{
    Pipeline pipeline(definition, -1);
    // Driven through the base interface, as by a caller that knows no more than Runnable. Being
    // non_blocking, start() returns before the pipeline plays, so the state is waited for.
    keldo::run::Runnable& runnable = pipeline;
    EXPECT_EQ(runnable.type(), keldo::run::Runnable::non_blocking);
    runnable.start();
    ASSERT_TRUE(wait_until([&] { return state_of(pipeline.pipeline()) == GST_STATE_PLAYING; }));
    EXPECT_TRUE(pipeline.held_elements().empty());
    runnable.stop();
}

// GStreamer's errors reach the service log (from the base, as for every
// pipeline); the signal carries the build's texts only.
TEST_F(Pipeline_test, GStreamerErrorsReachTheServiceLogWithTheirSource)
{
    build.root("ctx");
    GstElement* source = build.element("file", "ctx", "coreelements/filesrc");
    // The element accepts any path as a property; the failure comes when it opens the file during
    // the state change.
    g_object_set(source, "location", "/nonexistent/keldo/stream.ts", nullptr);
    build.element("sink", "file", "coreelements/fakesink");
    Pipeline_manipulator::run_passes(config);

    Captured_log log;
    Pipeline pipeline(definition, 1);
    Log_reports reports(pipeline);
    pipeline.start();
    // Severity, element name and path have to stand in the same line. Checked apart, they could
    // come from unrelated lines of the log.
    const auto error_line = [&]
    {
        for (const auto& line : log.lines())
            if (line.find("[Error]") != std::string::npos && line.find(": file: ") != std::string::npos &&
                line.find("/nonexistent/keldo/stream.ts") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_until(error_line)) << testing::PrintToString(log.lines());
    pipeline.stop();
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(Pipeline_test, DestroyingARunningPipelineStopsItFirst)
{
    build.root("ctx");
    build.element("src", "ctx", "videotestsrc/videotestsrc");
    build.element("sink", "src", "coreelements/fakesink");
    Pipeline_manipulator::run_passes(config);
    // Declared outside the inner block so that it still listens while the destructor runs.
    Captured_gst_debug log("kld_base");
    {
        Pipeline pipeline(definition, -1);
        pipeline.start();
        ASSERT_TRUE(wait_until([&] { return state_of(pipeline.pipeline()) == GST_STATE_PLAYING; }));
    }
    // Checked without waiting: the destructor has to end the thread before it returns, so the line
    // must be there by now.
    EXPECT_TRUE(log.contains("PIPELINE_BASE - END OF THREAD"));
    GstElement* src = definition.elements.at("src").element();
    // No parent and a single reference mean that the bin and the pipeline have let go of the
    // element and the definition is its one remaining owner.
    EXPECT_EQ(GST_OBJECT_PARENT(src), nullptr);
    EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(src), 1);
}

} // namespace
} // namespace keldo::test

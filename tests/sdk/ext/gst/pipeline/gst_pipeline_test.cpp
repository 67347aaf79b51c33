// The streaming pipeline: the bounded queue and its log lines, frames before
// the build and without "videosrc", zero-copy wrapping, each frame released
// exactly once (also with an encoder that holds frames back), the failed
// build's line with secrets masked, and the push entry's owner.
#include "keldo/ext/gst/pipeline/gst_pipeline.h"

#include "support/captured_log.h"
#include "support/component/gst_test_support.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

using ext::gst::pipeline::Element_text_property;
using ext::gst::pipeline::Frame;
using ext::gst::pipeline::Gst_pipeline;
using ext::gst::pipeline::Pipeline_config;

// Frames whose bytes count their releases.
class Frames
{
  public:
    // The deleter keeps a pointer to this object, so a Frames must outlive the frames it made. The
    // tests therefore declare it ahead of the pipeline, which is then destroyed first and gives
    // back what it still holds.
    Frame make(std::size_t size = 100)
    {
        // The custom deleter runs when the last owner of the bytes lets go, on whichever thread
        // that happens, so the release count rises by one per frame however many copies of the
        // pointer were passed around.
        auto bytes = std::shared_ptr<std::vector<std::uint8_t>>(new std::vector<std::uint8_t>(size, 7),
                                                                [this](std::vector<std::uint8_t>* b)
                                                                {
                                                                    ++released;
                                                                    delete b;
                                                                });
        ++made;
        const std::uint8_t* data = bytes->data();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            addresses.insert(data);
        }
        // The frame shares ownership with the local pointer, which ends with this return. From
        // then on only the frame and its copies keep the bytes alive, and the raw pointer is valid
        // just as long.
        return {bytes, data, size};
    }
    // Called from the sink's handler while the test thread is still making frames, hence the lock.
    // Addresses stay in the set after a release, so a match means that a frame once lived there,
    // not that it still does.
    bool made_here(const std::uint8_t* data)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return addresses.count(data) != 0;
    }
    std::atomic<int> made{0};
    std::atomic<int> released{0};
    std::mutex mutex;
    std::set<const std::uint8_t*> addresses;
};

std::shared_ptr<Pipeline_config> config_of(const std::string& launch, std::vector<std::string> secrets = {})
{
    auto config = std::make_shared<Pipeline_config>();
    config->set_launch(launch, std::move(secrets));
    return config;
}

// Returns a borrowed pointer, or null if no element has the name. gst_bin_get_by_name hands out a
// reference of its own, which is given back at once, so the result is usable only while the
// pipeline holds the element.
GstElement* element(Gst_pipeline& pipeline, const char* name)
{
    GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline.pipeline()), name);
    if (found)
        gst_object_unref(found); // the pipeline keeps it
    return found;
}

// Counts messages equal to the whole text; one that merely contains it does not count.
std::size_t count(const Captured_log& log, const std::string& text)
{
    std::size_t n = 0;
    for (const auto& m : log.messages())
        n += m == text;
    return n;
}

class Gst_pipeline_test : public ::testing::Test, public Gst_initialised
{
};

TEST_F(Gst_pipeline_test, full_queue_drops_the_newest_frame_with_one_warning_and_one_info_per_episode)
{
    Captured_log log;
    Frames frames;
    auto config = config_of("appsrc name=videosrc ! fakesink");
    Gst_pipeline pipeline("queue test", config);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.built(); }));
    GstElement* videosrc = element(pipeline, "videosrc");
    ASSERT_NE(videosrc, nullptr);
    // Once streaming, "videosrc" asks for data once and then waits for it:
    // after that, its "enough" stays until the test says otherwise.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // A timeout of 0 makes the query return at once with the current state, so the
            // surrounding wait does the polling.
            GstState state = GST_STATE_NULL;
            gst_element_get_state(videosrc, &state, nullptr, 0);
            return state >= GST_STATE_PAUSED;
        }));
    // Leaves time for the element's own request for data. If that came after the signal below, it
    // would lift the "enough" again and the frames would be pushed instead of queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Emitting the signal by hand runs the connected handlers as if the element were full, so the
    // test need not fill its internal buffer.
    g_signal_emit_by_name(videosrc, "enough-data");

    // One push and what must hold after it. The numbers are totals since the start of the test,
    // not changes made by the step.
    struct Step
    {
        const char* what;
        bool need_data_first;
        std::size_t queued;
        int released;
        std::size_t warnings;
        std::size_t infos;
    };
    std::vector<Step> steps;
    for (int i = 1; i <= 60; ++i)
        steps.push_back({"fills", false, static_cast<std::size_t>(i), 0, 0, 0});
    // Traced: pushes 61 and 62 find 60 frames waiting and are released themselves, which makes 2.
    // Before push 63 the element asks for data, the 60 waiting frames are released too, and 2 + 60
    // gives the 62 expected from there on.
    const Step later[] = {
        {"61st dropped", false, 60, 1, 1, 0},
        {"62nd dropped, no second warning", false, 60, 2, 1, 0},
        // "videosrc" wants data: the frames that waited are stale and go,
        // the newest is pushed; a backlog kept would stand in front of every
        // later frame.
        {"wants data: the backlog goes, the newest is pushed", true, 0, 62, 1, 1},
    };
    steps.insert(steps.end(), std::begin(later), std::end(later));
    for (int i = 1; i <= 10; ++i)
        steps.push_back({"taken at once", false, 0, 62, 1, 1});
    for (const auto& step : steps)
    {
        // Emitted before the push, so that the frame of this step is the first to meet an element
        // that wants data. The 0u is the length argument the signal's signature requires.
        if (step.need_data_first)
            g_signal_emit_by_name(videosrc, "need-data", 0u);
        config->push(frames.make());
        EXPECT_EQ(pipeline.queued(), step.queued) << step.what;
        // Pushed frames go back when GStreamer lets go of them.
        EXPECT_GE(frames.released.load(), step.released) << step.what;
        // Until the queue has caught up no frame is handed to GStreamer, so the release count is
        // exact. Afterwards pushed frames are released at a time the streaming thread chooses, and
        // only the lower bound above holds.
        if (step.infos == 0)
        {
            EXPECT_EQ(frames.released.load(), step.released) << step.what;
        }
        EXPECT_EQ(count(log, "Dropping frames, queue is full"), step.warnings) << step.what;
        EXPECT_EQ(count(log, "Queue caught up"), step.infos) << step.what;
    }
    // The counts above compare message texts without their level; the full lines show that the
    // drop is logged as a warning and the recovery as information.
    std::size_t warnings = 0;
    std::size_t infos = 0;
    for (const auto& line : log.lines())
    {
        warnings +=
            line.find("[Warning]") != std::string::npos && line.find("Dropping frames") != std::string::npos;
        infos +=
            line.find("[Info]") != std::string::npos && line.find("Queue caught up") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(infos, 1u);
    pipeline.stop();
}

TEST_F(Gst_pipeline_test, frames_before_the_build_and_without_videosrc_are_released_unpushed)
{
    Captured_log log;
    Frames frames;
    {
        auto config = config_of("appsrc name=videosrc ! fakesink");
        Gst_pipeline pipeline("not started", config);
        config->push(frames.make());
        EXPECT_EQ(pipeline.queued(), 0u);
        EXPECT_EQ(frames.released.load(), 1);
    }
    {
        // The sink carries the name looked for and the source does not, so just one of the two
        // "not found" lines may appear.
        auto config = config_of("fakesrc ! appsink name=_appsink");
        Gst_pipeline pipeline("no videosrc", config);
        pipeline.start();
        ASSERT_TRUE(wait_until([&] { return pipeline.built(); }));
        for (int i = 0; i < 5; ++i)
            config->push(frames.make());
        EXPECT_EQ(pipeline.queued(), 0u);
        // One frame from the pipeline that was never started plus the five pushed here.
        EXPECT_EQ(frames.released.load(), 6);
        EXPECT_TRUE(log.contains("Gst_pipeline:: No appsrc found"));
        EXPECT_FALSE(log.contains("Gst_pipeline:: No appsink found"));
    }
}

// What reaches the sink is the frame's own memory, read only; every frame is
// released once, whatever order the encoder gives its buffers back in.
TEST_F(Gst_pipeline_test, wraps_frames_without_copying_and_releases_each_once)
{
    struct Case
    {
        const char* launch;
        std::size_t size;
        bool same_memory;
    };
    // In the second case a frame is 64x48 in I420: 3072 bytes of luma and twice 768 of chroma,
    // 4608 in all. Its B-frames make the encoder keep input frames for reordering, and its sink
    // receives encoded bytes, so there is no address to compare.
    const Case cases[] = {
        {"appsrc name=videosrc ! fakesink name=sink signal-handoffs=true sync=false", 1000, true},
        {"appsrc name=videosrc caps=video/x-raw,format=I420,width=64,height=48,framerate=30/1 ! queue ! "
         "x264enc bframes=2 b-adapt=false speed-preset=ultrafast ! queue ! fakesink name=sink sync=false",
         64 * 48 * 3 / 2, false},
    };
    for (const auto& c : cases)
    {
        Frames frames;
        std::atomic<int> same{0};
        std::atomic<int> seen{0};
        {
            auto config = config_of(c.launch);
            Gst_pipeline pipeline("release", config);
            pipeline.start();
            ASSERT_TRUE(wait_until([&] { return pipeline.built(); }));
            // The signal takes a plain C function, which cannot capture, so the handler reaches
            // the test's state through this struct. It has to stay alive until the handler is
            // disconnected.
            struct Probe
            {
                Frames* frames;
                std::atomic<int>* same;
                std::atomic<int>* seen;
            } probe{&frames, &same, &seen};
            if (c.same_memory)
                g_signal_connect(element(pipeline, "sink"), "handoff",
                                 G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data)
                                            {
                                                auto& p = *static_cast<Probe*>(data);
                                                GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
                                                GstMapInfo map;
                                                // Mapping yields the address of the bytes without
                                                // copying them. It equals that of a vector made here
                                                // only if the frame was wrapped.
                                                gst_memory_map(memory, &map, GST_MAP_READ);
                                                if (p.frames->made_here(map.data) &&
                                                    GST_MEMORY_IS_READONLY(memory))
                                                    ++*p.same;
                                                gst_memory_unmap(memory, &map);
                                                // Raised last: once the test has seen 90 here, the
                                                // other counter is final as well.
                                                ++*p.seen;
                                            }),
                                 &probe);
            // 90 frames are more than the 60 the queue holds. The pause lets the pipeline keep up,
            // since a single dropped frame would leave the sink short of 90.
            for (int i = 0; i < 90; ++i)
            {
                config->push(frames.make(c.size));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (c.same_memory)
            {
                EXPECT_TRUE(wait_until([&] { return seen.load() == 90; })) << seen.load();
                EXPECT_EQ(same.load(), seen.load());
            }
            pipeline.stop();
            g_signal_handlers_disconnect_by_data(element(pipeline, "sink"), &probe);
        }
        // Checked after the inner block, when the pipeline is gone and can hold no frame back.
        EXPECT_EQ(frames.made.load(), 90) << c.launch;
        EXPECT_EQ(frames.released.load(), 90) << c.launch;
    }
}

TEST_F(Gst_pipeline_test, failed_build_is_an_error_line_with_secrets_masked_and_frames_are_discarded)
{
    Captured_log log;
    Frames frames;
    // The launch text is a raw string and contains the password with its backslash, while the
    // secret is an ordinary literal and holds the plain value pa"ss w0rd. The masking therefore
    // has to find the escaped spelling too.
    auto config =
        config_of(R"(fakesrc name="pa\"ss w0rd" ! nosuchelement password=s3cr3t)", {"pa\"ss w0rd", "s3cr3t"});
    Gst_pipeline pipeline("broken", config);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return log.mentions("Gst_pipeline:: Could not build the pipeline"); }));
    const auto lines = log.lines();
    const auto line =
        std::find_if(lines.begin(), lines.end(),
                     [](const std::string& l) { return l.find("Could not build") != std::string::npos; });
    ASSERT_NE(line, lines.end());
    EXPECT_NE(line->find("[Error]"), std::string::npos) << *line;
    EXPECT_NE(line->find("nosuchelement"), std::string::npos) << *line;
    EXPECT_NE(line->find(R"(fakesrc name="********" ! nosuchelement password=********)"), std::string::npos)
        << *line;
    // The line also carries the reason for the failure, so it is searched as a whole. "w0rd" would
    // reveal a mask that stopped at the escaped quote.
    EXPECT_EQ(line->find("s3cr3t"), std::string::npos);
    EXPECT_EQ(line->find("w0rd"), std::string::npos);
    config->push(frames.make());
    EXPECT_EQ(frames.released.load(), 1);
    EXPECT_EQ(pipeline.queued(), 0u);
}

// A value set on an element after parsing never stands in the description
// that GStreamer prints; an element or text property that is not there fails
// the build.
TEST_F(Gst_pipeline_test, element_properties_are_set_after_parsing_and_a_missing_one_fails_the_build)
{
    Captured_log log;
    // GStreamer prints the description it parses in this debug category, which makes it the place
    // where a secret in the launch text would show.
    Captured_gst_debug parsed("GST_PIPELINE", GST_LEVEL_INFO);
    const std::string secret = "/tmp/never-printed-s3cr3t";
    auto config = std::make_shared<Pipeline_config>();
    config->set_launch("appsrc name=videosrc ! filesink name=file", {secret}, {{"file", "location", secret}});
    Gst_pipeline pipeline("settings", config);
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return pipeline.built(); }));
    gchar* location = nullptr;
    g_object_get(element(pipeline, "file"), "location", &location, nullptr);
    EXPECT_EQ(std::string(location ? location : ""), secret);
    g_free(location);
    pipeline.stop();
    // Proves that the capture did see the description; without it, finding no secret would mean
    // nothing.
    bool description_printed = false;
    for (const auto& text : parsed.texts())
    {
        description_printed |= text.find("filesink name=file") != std::string::npos;
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    }
    EXPECT_TRUE(description_printed);

    // An element that does not exist, a property that does not exist, and "sync", which filesink
    // does have but as a boolean rather than text.
    for (const Element_text_property& wrong :
         {Element_text_property{"nosuch", "location", "x"}, Element_text_property{"file", "nosuch", "x"},
          Element_text_property{"file", "sync", "x"}})
    {
        config->set_launch("appsrc name=videosrc ! filesink name=file", {}, {wrong});
        Gst_pipeline failing("failing", config);
        failing.start();
        EXPECT_TRUE(wait_until(
            [&]
            {
                return log.mentions("Gst_pipeline:: No text property '" + wrong.property +
                                    "' on an element '" + wrong.element + "'");
            }));
        failing.stop();
        EXPECT_FALSE(failing.built());
    }
}

TEST_F(Gst_pipeline_test, new_pipelines_take_over_the_push_entry_and_samples_reach_the_handler)
{
    Frames frames;
    auto config = config_of("appsrc name=videosrc ! appsink name=_appsink emit-signals=true sync=false");
    config->push(frames.make()); // no entry yet
    EXPECT_EQ(frames.released.load(), 1);

    // Both are built on one config, and the later one takes over its push entry.
    auto first = std::make_unique<Gst_pipeline>("first", config);
    auto second = std::make_unique<Gst_pipeline>("second", config);
    std::atomic<int> samples{0};
    second->set_new_sample_handler(
        [&](GstElement* appsink)
        {
            // The pulled sample belongs to the handler, which must unref it; the result is null
            // when there is none to pull.
            GstSample* sample = nullptr;
            g_signal_emit_by_name(appsink, "pull-sample", &sample);
            if (sample)
                gst_sample_unref(sample);
            ++samples;
        });
    second->start();
    ASSERT_TRUE(wait_until([&] { return second->built(); }));
    // Destroying the earlier pipeline must not clear an entry that is no longer its own, or the
    // three frames below would never reach the handler.
    first.reset(); // leaves the second's entry in place
    for (int i = 0; i < 3; ++i)
        config->push(frames.make());
    EXPECT_TRUE(wait_until([&] { return samples.load() == 3; }));
    second->stop();
    second->start(); // built afresh into the same pipeline element
    ASSERT_TRUE(wait_until([&] { return second->built(); }));
    config->push(frames.make());
    // With its owner gone the entry must refuse the next frame and release it at once. The final
    // count covers six frames: one before any pipeline, three sampled, one after the restart and
    // this last one.
    second.reset();
    config->push(frames.make());
    EXPECT_EQ(frames.released.load(), frames.made.load());
}

} // namespace
} // namespace keldo::test

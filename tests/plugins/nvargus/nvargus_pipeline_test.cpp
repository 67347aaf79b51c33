// The Argus capture pipeline over the board stand-ins: the access units it
// emits as ffprobe reads them, the fields of its messages, the settings that
// reach the camera source, the watchdog under an injected clock, missing
// elements, and stops while samples flow.
#include "nvargus_pipeline.h"

#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/board_stand_in/load_board_stand_in.h"
#include "support/data/item_codec.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace keldo::test
{
namespace
{

namespace nv = cmp::plg::nvargus;
namespace pbc = pb::container::v1;
using namespace std::chrono_literals;

// Collects what a pipeline hands to its callback. The mutex allows the callback to run on another
// thread while the test counts or copies. The callback holds a pointer to this object, so a
// Samples must outlive its pipeline; the tests declare it first, which makes it the last of the
// two to be destroyed.
class Samples
{
  public:
    nv::Nvargus_pipeline::Sample_callback callback()
    {
        return [this](std::shared_ptr<cmp::msg::Base_type_safe> sample)
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // Stores a deep copy of the message, so the test can read it later without going
            // through the shared sample again.
            samples_.push_back(std::make_shared<pbc::BaseType>(*sample->read()));
        };
    }
    std::size_t count() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size();
    }
    std::vector<std::shared_ptr<pbc::BaseType>> all() const
    {
        // The vector is copied under the lock, so the caller can iterate while new samples arrive;
        // the messages themselves are shared with the copy.
        const std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<pbc::BaseType>> samples_;
};

// A monotonic clock that the test moves.
struct Fake_clock
{
    // Nanoseconds: the watchdog's 31 s are written as 31000000000 in the tests. It is atomic
    // because the pipeline may read the clock on a different thread from the one that moves it.
    std::atomic<std::int64_t> now{1000000000};
    nv::Nvargus_pipeline::Clock clock()
    {
        return [this] { return now.load(); };
    }
};

// Counts messages equal to the whole text, not ones that merely contain it.
std::size_t count_of(const Captured_log& log, const std::string& message)
{
    // Kept in a local so that begin and end belong to the same container.
    const auto messages = log.messages();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
}

TEST(Nvargus_pipeline, emits_access_units_that_ffprobe_reads)
{
    load_board_stand_in();
    struct Case
    {
        std::int32_t codec;
        const char* codec_name;
    };
    for (const auto& c : {Case{28, "h264"}, Case{1211250229, "hevc"}})
    {
        SCOPED_TRACE(c.codec_name);
        Samples samples;
        {
            // The enclosing block destroys the pipeline before the samples are read, so the set is
            // final by the time it is checked.
            nv::Nvargus_pipeline pipeline("argus", "2,3", c.codec, {}, 4000000, samples.callback());
            pipeline.start();
            ASSERT_FALSE(pipeline.failed());
            ASSERT_TRUE(wait_until([&] { return samples.count() >= 12; }, 60s));
        }
        const auto all = samples.all();
        Temporary_folder folder;
        // The buffers are joined in arrival order without anything in between. ffprobe can read
        // the result only if the units form a raw elementary stream on their own.
        std::string stream;
        for (const auto& message : all)
            stream += message->data(0).buffer();
        const auto file = folder.path() / "units.bin";
        write_text(file, stream);
        // Standard error is merged into the output, so an error that ffprobe reports becomes an
        // extra line and breaks the exact comparison below.
        const auto lines =
            command_output_lines("ffprobe -v error -show_entries stream=codec_name,width,height "
                                 "-of default=noprint_wrappers=1 " +
                                 file.string() + " 2>&1");
        EXPECT_EQ(lines, (std::vector<std::string>{std::string("codec_name=") + c.codec_name, "width=1920",
                                                   "height=1080"}));

        const auto& first = *all.front();
        EXPECT_EQ(first.sourceid(), "argus");
        ASSERT_EQ(first.coordinates_size(), 1);
        EXPECT_EQ(first.coordinates(0).GetExtension(pbc::coordinates::Time::coordinate).format(),
                  pbc::coordinates::Time::UtcEpoch);
        const auto& data = first.data(0);
        // The codec number is part of the data id, so the two cases give different ids for the
        // same picture size.
        EXPECT_EQ(data.dataid(), "3-" + std::to_string(c.codec) + "-0-1920-1080");
        ASSERT_EQ(data.streamindices_size(), 1);
        // "2,3" stays one index; it is not split at the comma.
        EXPECT_EQ(data.streamindices(0), "2,3");
        EXPECT_EQ(data.metadata().timebase().numerator(), 1);
        // A tick is one nanosecond, so at 30 frames per second consecutive units lie about
        // 33333333 ticks apart.
        EXPECT_EQ(data.metadata().timebase().denominator(), 1000000000);
        EXPECT_DOUBLE_EQ(data.metadata().framerate(), 30.0);
        EXPECT_EQ(video_of(first).pixelformat(), 0);
        EXPECT_EQ(video_of(first).width(), 1920u);
        // The data item carries three times, wall clock, presentation and decoding, in this fixed
        // order, while the container carries just the first kind.
        ASSERT_EQ(data.coordinates_size(), 3);
        const pbc::coordinates::Time::TimeFormat formats[] = {
            pbc::coordinates::Time::UtcEpoch, pbc::coordinates::Time::Pts, pbc::coordinates::Time::Dts};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FALSE(data.coordinates(i).systemcoordinate());
            const auto& time = data.coordinates(i).GetExtension(pbc::coordinates::Time::coordinate);
            EXPECT_EQ(time.format(), formats[i]);
            EXPECT_EQ(time.source(), pbc::coordinates::Time::Grabber);
        }
        // The stream opens with a key unit; the units after it are deltas.
        EXPECT_TRUE(video_of(first).iskeyframe());
        const auto deltas = std::count_if(
            all.begin() + 1, all.end(), [](const auto& message) { return !video_of(*message).iskeyframe(); });
        // Asks for at least one delta, so a further key unit among the samples does not fail the
        // test, but a flag that is set on every unit does.
        EXPECT_GT(deltas, 0);
    }
}

TEST(Nvargus_pipeline, passes_the_camera_settings_to_the_source)
{
    load_board_stand_in();
    struct Case
    {
        const char* gain;
        const char* exposure;
    };
    for (const auto& c : {Case{"", ""}, Case{"1 16", "34000 358733000"}})
    {
        nv::Nvargus_camera_settings settings;
        settings.sensor_id = 7;
        settings.saturation = 1.0;
        settings.exposure_compensation = -2.0;
        settings.white_balance_mode = 6;
        settings.gain_range = c.gain;
        settings.exposure_time_range = c.exposure;
        Samples samples;
        nv::Nvargus_pipeline pipeline("argus", "1", 28, settings, 5000, samples.callback());
        pipeline.start();
        // Asserted because the reads below need a source element, and there is none before the
        // pipeline has been built.
        ASSERT_TRUE(pipeline.source());
        // g_object_get writes through untyped pointers, so each variable must have exactly the
        // type of its property: a double in place of a gfloat would be filled incorrectly. The
        // list ends with a null pointer.
        gint sensor = 0;
        gint wbmode = 0;
        gfloat saturation = 0;
        gfloat compensation = 0;
        gchar* gain = nullptr;
        gchar* exposure = nullptr;
        g_object_get(pipeline.source(), "sensor-id", &sensor, "wbmode", &wbmode, "saturation", &saturation,
                     "exposurecompensation", &compensation, "gainrange", &gain, "exposuretimerange",
                     &exposure, nullptr);
        EXPECT_EQ(sensor, 7);
        EXPECT_EQ(wbmode, 6);
        // 1.0 and -2.0 are exactly representable as float, so the comparison needs no tolerance
        // after the conversion.
        EXPECT_EQ(saturation, 1.0F);
        EXPECT_EQ(compensation, -2.0F);
        // Empty ranges leave the source's own (none) untouched.
        EXPECT_EQ(gain ? std::string(gain) : std::string("<none>"), *c.gain ? c.gain : "<none>");
        EXPECT_EQ(exposure ? std::string(exposure) : std::string("<none>"),
                  *c.exposure ? c.exposure : "<none>");
        // String properties are returned as newly allocated copies that the caller frees; g_free
        // accepts the null pointer of an unset range.
        g_free(gain);
        g_free(exposure);
        guint bitrate = 0;
        gchar* profile = nullptr;
        g_object_get(pipeline.encoder(), "bitrate", &bitrate, "profile", &profile, nullptr);
        // The bitrate reaches the encoder as the number given to the constructor, without scaling.
        EXPECT_EQ(bitrate, 5000u);
        EXPECT_STREQ(profile, "high");
        g_free(profile);
        EXPECT_STREQ(GST_OBJECT_NAME(pipeline.pipeline()), "nvargus_streamer");
    }
}

// The pipeline's own READY transitions since the bus was last drained.
int ready_transitions(GstElement* pipeline)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    int count = 0;
    // Pops without waiting until the bus is empty. Messages of other types are discarded on the
    // way, so a call also clears the bus for the next count.
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_STATE_CHANGED))
    {
        GstState old_state;
        GstState new_state;
        gst_message_parse_state_changed(message, &old_state, &new_state, nullptr);
        // Child elements post their state changes on the same bus, so the source is compared with
        // the pipeline itself. Requiring PAUSED as the old state counts the way down in a restart
        // and not the step from NULL to READY during a start.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(pipeline) && new_state == GST_STATE_READY &&
            old_state == GST_STATE_PAUSED)
            ++count;
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return count;
}

// Waits until no sample has come for half a second.
void settle(const Samples& samples)
{
    // Ends only after 500 ms without a new sample, so the source has to be stalled first; with a
    // camera that keeps delivering, the loop would go on.
    for (;;)
    {
        const auto seen = samples.count();
        if (!wait_until([&] { return samples.count() > seen; }, 500ms))
            return;
    }
}

TEST(Nvargus_pipeline, watchdog_restarts_after_31_seconds_without_samples)
{
    load_board_stand_in();
    const std::string warning = "No response from camera, retrying.";
    // Silent from the start, and stalled after samples came.
    for (const std::size_t first_samples : {std::size_t{0}, std::size_t{2}})
    {
        SCOPED_TRACE(first_samples);
        Fake_clock clock;
        Samples samples;
        nv::Nvargus_pipeline pipeline("argus", "1", 28, {}, 5000, samples.callback(), clock.clock());
        pipeline.start();
        ASSERT_TRUE(pipeline.source());
        ASSERT_TRUE(wait_until([&] { return samples.count() >= first_samples; }, 60s));
        g_object_set(pipeline.source(), "stall", TRUE, nullptr);
        // Units already inside the pipeline may still come out after the stall. The fake clock
        // stands still meanwhile, so they do not shift the time from which the 31 s are measured.
        settle(samples);
        // The result is dropped on purpose: the call empties the bus of the messages from the
        // start, so the later count covers the restart alone.
        ready_transitions(pipeline.pipeline());
        Captured_log log;
        const std::int64_t base = clock.now;
        // 30.9 s is just below the limit and must stay silent. Exactly 31 s, set further down,
        // must already trigger, so the limit itself is included.
        clock.now = base + 30900000000;
        pipeline.check_alive();
        EXPECT_EQ(count_of(log, warning), 0u);
        clock.now = base + 31000000000;
        pipeline.check_alive();
        EXPECT_EQ(count_of(log, warning), 1u);
        EXPECT_EQ(ready_transitions(pipeline.pipeline()), 1);
        // Right after the restart the 31 s begin again.
        pipeline.check_alive();
        // The clock has not moved since the restart, while the last sample is still 31 s old. A
        // second warning would mean that the restart did not begin a new period.
        EXPECT_EQ(count_of(log, warning), 1u);
        // The camera delivers again once it no longer stalls.
        g_object_set(pipeline.source(), "stall", FALSE, nullptr);
        const auto before = samples.count();
        EXPECT_TRUE(wait_until([&] { return samples.count() > before + 2; }, 60s));
    }
}

TEST(Nvargus_pipeline, a_sample_resets_the_watchdog)
{
    load_board_stand_in();
    Fake_clock clock;
    Samples samples;
    nv::Nvargus_pipeline pipeline("argus", "1", 28, {}, 5000, samples.callback(), clock.clock());
    pipeline.start();
    ASSERT_TRUE(wait_until([&] { return samples.count() >= 1; }, 60s));
    Captured_log log;
    // Two steps of 20 s add up to 40 s, which would pass the 31 s limit if the sample in between
    // did not count. With the reset, 20 s have elapsed at the check.
    clock.now += 20000000000;
    const auto before = samples.count();
    // Waits for two more samples, because the first one counted may have been under way when the
    // clock moved; the second comes after it.
    ASSERT_TRUE(wait_until([&] { return samples.count() > before + 1; }, 60s));
    clock.now += 20000000000;
    pipeline.check_alive();
    EXPECT_EQ(count_of(log, "No response from camera, retrying."), 0u);
}

TEST(Nvargus_pipeline, missing_elements_end_the_build_without_restarts)
{
    load_board_stand_in();
    // Loaded now, the plugins do not register their elements again later,
    // when the pipeline makes its first element of them.
    for (const char* name : {"keldoboardstandin", "videoparsersbad"})
        if (GstPlugin* plugin = gst_plugin_load_by_name(name))
            gst_object_unref(plugin);
    struct Case
    {
        const char* factory;
        std::int32_t codec;
    };
    // Each element is paired with a codec whose pipeline uses it: h265parse is needed for hevc,
    // the other two are tried with h264.
    for (const auto& c :
         {Case{"omxh264enc", 28}, Case{"h265parse", 1211250229}, Case{"nvarguscamerasrc", 28}})
    {
        SCOPED_TRACE(c.factory);
        GstRegistry* registry = gst_registry_get();
        // Every feature of the name (a registry may hold one per plugin file).
        std::vector<GstPluginFeature*> removed;
        // The lookup returns a reference of its own, which keeps the feature alive after it leaves
        // the registry so that it can be added again below.
        while (GstPluginFeature* feature = gst_registry_lookup_feature(registry, c.factory))
        {
            gst_registry_remove_feature(registry, feature);
            removed.push_back(feature);
            // Bounds the loop in case the lookup keeps finding the name after a removal.
            ASSERT_LT(removed.size(), 16u);
        }
        // If nothing had been registered under the name, the failure below would say nothing about
        // removing it.
        ASSERT_FALSE(removed.empty());
        {
            Fake_clock clock;
            Samples samples;
            Captured_log log(keldo::log::Severity::Warning);
            nv::Nvargus_pipeline pipeline("argus", "1", c.codec, {}, 5000, samples.callback(), clock.clock());
            pipeline.start();
            EXPECT_TRUE(pipeline.failed()) << ::testing::PrintToString(log.messages());
            EXPECT_EQ(
                count_of(log,
                         std::string("Could not create nvargus camera src pipeline: failed to initialize ") +
                             c.factory + " plugin."),
                1u);
            // 100 s is far beyond the 31 s limit, yet a build that failed for a missing element
            // must not be retried by the watchdog.
            clock.now += 100000000000;
            pipeline.check_alive();
            EXPECT_FALSE(log.mentions("No response from camera"));
            EXPECT_EQ(samples.count(), 0u);
        }
        for (auto* feature : removed)
        {
            // The registry takes its own reference, so the one from the lookup is released
            // afterwards. Adding the features back lets the next case and the later tests find the
            // elements.
            gst_registry_add_feature(registry, feature);
            gst_object_unref(feature);
        }
    }
}

TEST(Nvargus_pipeline, unknown_codecs_end_the_build_quietly_and_are_restarted)
{
    load_board_stand_in();
    Fake_clock clock;
    Samples samples;
    Captured_log log(keldo::log::Severity::Warning);
    // The grabber's media_codec property refuses 27, so the pipeline is constructed directly to
    // reach this path.
    nv::Nvargus_pipeline pipeline("argus", "1", 27, {}, 5000, samples.callback(), clock.clock());
    pipeline.start();
    // Unlike a missing element, an unknown codec does not mark the pipeline as failed. It
    // therefore stays under the watchdog, which warns once 31 s have passed without a sample.
    EXPECT_FALSE(pipeline.failed());
    EXPECT_TRUE(log.messages().empty()) << ::testing::PrintToString(log.messages());
    clock.now += 31000000000;
    pipeline.check_alive();
    EXPECT_EQ(count_of(log, "No response from camera, retrying."), 1u);
}

TEST(Nvargus_pipeline, never_started_or_destroyed_while_samples_flow_leaves_nothing)
{
    load_board_stand_in();
    {
        Samples samples;
        nv::Nvargus_pipeline never("argus", "1", 28, {}, 5000, samples.callback());
        // The GStreamer pipeline is created by start, not by the constructor, so the destructor
        // also has to cope with there being none.
        EXPECT_FALSE(never.pipeline());
    }
    // The callback waits for a lock that the destroying thread holds shared,
    // as the component's processing lock is.
    std::shared_mutex processing;
    // Declared outside the rounds because the callbacks capture it by reference; it must outlive
    // every pipeline that increments it.
    std::atomic<int> delivered{0};
    for (int round = 0; round < 6; ++round)
    {
        GstElement* element = nullptr;
        {
            nv::Nvargus_pipeline pipeline("argus", "1", 28, {}, 5000,
                                          [&](std::shared_ptr<cmp::msg::Base_type_safe>)
                                          {
                                              const std::shared_lock<std::shared_mutex> lock(processing);
                                              ++delivered;
                                          });
            pipeline.start();
            // The counter runs on across the rounds, so each round compares with its own starting
            // value.
            const int before = delivered;
            ASSERT_TRUE(wait_until([&] { return delivered > before; }, 60s));
            // This extra reference keeps the element inspectable after the pipeline object has
            // been destroyed.
            element = GST_ELEMENT(gst_object_ref(pipeline.pipeline()));
            const std::shared_lock<std::shared_mutex> lock(processing);
        }
        // Only the test's own reference is left: no element holds the pipeline.
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element), 1);
        GstState state = GST_STATE_VOID_PENDING;
        // A timeout of 0 reports the present state without waiting. It has to be NULL already when
        // the destructor returns, since GStreamer requires that state before an element is
        // disposed of.
        gst_element_get_state(element, &state, nullptr, 0);
        EXPECT_EQ(state, GST_STATE_NULL);
        // Drops the last reference, which frees the element before the next round builds a new
        // one.
        gst_object_unref(element);
    }
}

} // namespace
} // namespace keldo::test

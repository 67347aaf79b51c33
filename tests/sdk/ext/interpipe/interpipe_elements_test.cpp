// The interpipe stand-in between pipelines of the test process: a listener
// that waits for its node and outlives its restarts, one node for two
// listeners without a copy, caps forwarded, buffer times with and without
// enable-sync against a synchronising sink, and gst-launch-1.0 running it.
#include "support/component/launched_pipeline.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace keldo::test
{
namespace
{

// Runs pipelines joined by name, an interpipesink (the node) feeding interpipesrc elements (its
// listeners), and checks what crosses between them. Tests that compare data push buffers into the
// appsrc "in" on the node's side and pull samples from the appsink "out" on the listener's side.
// SetUp loads the elements before any launch line that names them is parsed. Node names differ
// from test to test, because a name belongs to one node at a time.
class Interpipe_elements : public testing::Test
{
  protected:
    void SetUp() override { load_interpipe_stand_in(); }

    // An appsrc "in" feeding the node.
    static std::string node_line(const std::string& node, const std::string& caps = "")
    {
        // Without caps the property is left out altogether, so that a test can set it later on the
        // element. format=time fits the buffer times, which are given in nanoseconds.
        return "appsrc name=in format=time " + (caps.empty() ? std::string() : "caps=\"" + caps + "\" ") +
               "! interpipesink name=" + node;
    }
    // The options go to the interpipesrc, the sink text to the appsink. With sync=false a buffer
    // can be pulled as soon as it arrives; sync=true makes the appsink hold it until its time.
    static std::string listener_line(const std::string& node, const std::string& options = "",
                                     const std::string& sink = "sync=false")
    {
        return "interpipesrc listen-to=" + node + " is-live=true " + options + " ! appsink name=out " + sink;
    }
    // All 16 bytes carry the value, so reading the first is enough to tell buffers apart. 16 bytes
    // also make one 4x4 GRAY8 frame.
    static GstBuffer* buffer_of(guint8 value, GstClockTime pts = 0)
    {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
        gst_buffer_memset(buffer, 0, value, 16);
        GST_BUFFER_PTS(buffer) = pts;
        return buffer;
    }
    // The first byte of the next sample, or -1 when none comes.
    static int next_value(const Launched_pipeline& listener, GstClockTime timeout = 3 * GST_SECOND)
    {
        GstSample* sample = listener.pull("out", timeout);
        if (!sample)
            return -1;
        guint8 value = 0;
        // The buffer belongs to the sample, so the byte is copied out before the sample is
        // released.
        gst_buffer_extract(gst_sample_get_buffer(sample), 0, &value, 1);
        gst_sample_unref(sample);
        return value;
    }
};

TEST_F(Interpipe_elements, a_listener_waits_for_its_node_and_outlives_its_stops_and_end_of_stream)
{
    const std::string caps = "video/x-raw,format=GRAY8,width=4,height=4,framerate=30/1";
    Launched_pipeline listener(listener_line("late_node"));
    listener.start();
    // No node of this name exists yet. The listener has to start all the same and simply deliver
    // nothing.
    EXPECT_EQ(next_value(listener, GST_SECOND / 3), -1);

    Launched_pipeline node(node_line("late_node", caps));
    ASSERT_EQ(node.set_state(GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    for (guint8 value : {1, 2, 3})
        node.push(buffer_of(value));
    for (int value : {1, 2, 3})
        EXPECT_EQ(next_value(listener), value);

    // End of stream and a stop of the node's pipeline stay in that pipeline.
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(node.element("in"), "end-of-stream", &flow);
    // Gives the end of stream time to travel through the node's pipeline before the stop, so that
    // both events are tested.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    node.set_state(GST_STATE_NULL);
    ASSERT_EQ(node.set_state(GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS);
    node.push(buffer_of(4));
    // Pulled directly instead of through next_value, because the caps of the sample are compared
    // as well.
    GstSample* sample = listener.pull();
    ASSERT_TRUE(sample);
    guint8 value = 0;
    gst_buffer_extract(gst_sample_get_buffer(sample), 0, &value, 1);
    EXPECT_EQ(value, 4);
    GstCaps* expected = gst_caps_from_string(caps.c_str());
    EXPECT_TRUE(gst_caps_is_equal(gst_sample_get_caps(sample), expected));
    gst_caps_unref(expected);
    gst_sample_unref(sample);
    // The listener was never restarted, so its bus must show neither an error nor an end of stream
    // from all of the above.
    EXPECT_FALSE(listener.posted(static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
}

TEST_F(Interpipe_elements, one_node_feeds_two_listeners_with_the_very_memory_it_got)
{
    // Static, because the buffer wraps these bytes without copying them and they must outlive each
    // reference to it.
    static const std::array<guint8, 64> bytes{7, 7, 7};
    Launched_pipeline first(listener_line("shared_node"));
    Launched_pipeline second(listener_line("shared_node"));
    first.start();
    second.start();
    Launched_pipeline node(node_line("shared_node", "application/x-bytes"));
    node.set_state(GST_STATE_PLAYING);

    GstBuffer* buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<guint8*>(bytes.data()), bytes.size(),
                                    0, bytes.size(), nullptr, nullptr);
    // Noted before the push and used afterwards only to compare addresses.
    const GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
    node.push(buffer);
    for (const Launched_pipeline* listener : {&first, &second})
    {
        GstSample* sample = listener->pull();
        ASSERT_TRUE(sample);
        GstBuffer* received = gst_sample_get_buffer(sample);
        ASSERT_EQ(gst_buffer_n_memory(received), 1u);
        // The same GstMemory object and, below, the same data address rule out a copy for either
        // listener.
        EXPECT_EQ(gst_buffer_peek_memory(received, 0), memory);
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(received, &map, GST_MAP_READ));
        EXPECT_EQ(map.data, bytes.data());
        gst_buffer_unmap(received, &map);
        gst_sample_unref(sample);
    }
}

TEST_F(Interpipe_elements, caps_reach_the_listener_before_the_first_buffer_and_whenever_they_change)
{
    Launched_pipeline listener(listener_line("caps_node"));
    listener.start();
    Launched_pipeline node(node_line("caps_node"));
    node.set_state(GST_STATE_PLAYING);
    // The first caps carry a memory feature that must survive the crossing. The second and third
    // are equal, so repeated caps must not disturb the flow, and the last change from raw to
    // encoded video.
    const std::array<const char*, 4> cases{
        "video/x-raw(memory:NVMM),format=NV12,width=2560,height=1920",
        "video/x-raw,format=GRAY8,width=8,height=8,framerate=30/1",
        "video/x-raw,format=GRAY8,width=8,height=8,framerate=30/1",
        "video/x-h264,stream-format=byte-stream,alignment=au",
    };
    guint8 value = 0;
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        GstCaps* caps = gst_caps_from_string(text);
        // Set before the push, so that the buffer travels with these caps. Pulling one sample for
        // each push keeps sample and case together.
        g_object_set(node.element("in"), "caps", caps, nullptr);
        node.push(buffer_of(++value));
        GstSample* sample = listener.pull();
        ASSERT_TRUE(sample);
        EXPECT_TRUE(gst_caps_is_equal(gst_sample_get_caps(sample), caps))
            << gst_caps_to_string(gst_sample_get_caps(sample));
        gst_sample_unref(sample);
        gst_caps_unref(caps);
    }
}

TEST_F(Interpipe_elements,
       enable_sync_places_the_node_times_in_the_listener_pipeline_for_a_synchronising_sink)
{
    struct Case
    {
        bool enable_sync;
        bool held_until_due;
    };
    // The buffer is due 400 ms after the push. The limits below leave room for timing: at least
    // 300 ms of waiting when synced, under 200 ms when not.
    const GstClockTime ahead = 400 * GST_MSECOND;
    for (const Case c : {Case{true, true}, Case{false, false}})
    {
        SCOPED_TRACE(c.enable_sync);
        const std::string name = c.enable_sync ? "synced_node" : "unsynced_node";
        Launched_pipeline node(node_line(name, "application/x-bytes"));
        node.set_state(GST_STATE_PLAYING);
        // Started later than the node: its running time is behind the node's.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Launched_pipeline listener(listener_line(
            name, std::string("enable-sync=") + (c.enable_sync ? "true" : "false"), "sync=true"));
        listener.start();
        // Lets the listener get going first, so that its start-up is not counted as waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        const auto pushed = std::chrono::steady_clock::now();
        // The time is given in the node's running time. If the node is at 500 ms, the buffer is
        // due at 900 ms; a listener started 300 ms later is then at 200 ms and should see about
        // 600 ms.
        node.push(buffer_of(1, node.running_time() + ahead));
        GstSample* sample = listener.pull();
        ASSERT_TRUE(sample);
        const auto waited = std::chrono::steady_clock::now() - pushed;
        const GstClockTime pts = GST_BUFFER_PTS(gst_sample_get_buffer(sample));
        if (c.held_until_due)
        {
            EXPECT_GE(waited, std::chrono::milliseconds(300));
            ASSERT_TRUE(GST_CLOCK_TIME_IS_VALID(pts));
            // Due at the node's moment, in the listener's own running time.
            const GstClockTimeDiff off = GST_CLOCK_DIFF(listener.running_time(), pts);
            // The sample comes out when it is due, so its time should be close to the listener's
            // present running time. The difference is signed, hence the absolute value.
            EXPECT_LT(std::llabs(off), static_cast<long long>(100 * GST_MSECOND));
        }
        else
        {
            EXPECT_LT(waited, std::chrono::milliseconds(200));
        }
        gst_sample_unref(sample);
    }
}

TEST_F(Interpipe_elements, a_node_name_in_use_refuses_a_second_node)
{
    Launched_pipeline node(node_line("taken_node"));
    // READY is enough to claim the name; no data has to flow.
    ASSERT_EQ(node.set_state(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
    Launched_pipeline second(node_line("taken_node"));
    EXPECT_EQ(second.set_state(GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
    EXPECT_TRUE(second.posted(GST_MESSAGE_ERROR));
    // Free again once the first node is down.
    node.set_state(GST_STATE_NULL);
    // The pipeline that was refused is used again, so the refusal leaves no lasting mark on it.
    EXPECT_EQ(second.set_state(GST_STATE_READY), GST_STATE_CHANGE_SUCCESS);
}

TEST_F(Interpipe_elements, gst_launch_runs_the_elements_from_the_plugin_path)
{
    const Temporary_folder folder;
    // Under the sanitizers Debian's gst-launch-1.0 needs their run-time
    // libraries first to load our instrumented plugin; its leaks are not ours.
    const char* const preload = std::getenv("KELDO_SANITIZER_PRELOAD");
    // An unset or empty variable adds nothing to the command. The double quotes let the shell
    // insert the present ASAN_OPTIONS before the added setting.
    const std::string sanitizers =
        preload && *preload
            ? "LD_PRELOAD='" + std::string(preload) + "' ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "
            : std::string();
    // A registry file in the temporary folder makes GStreamer scan the plugin path afresh and
    // leaves the user's own registry alone. num-buffers on both sources lets the run end by
    // itself, and timeout turns a hang into a non-zero exit after 60 seconds.
    const std::string command =
        sanitizers + "GST_PLUGIN_PATH='" + std::string(KELDO_TEST_GST_PLUGIN_DIR) + "' GST_REGISTRY='" +
        (folder.path() / "registry.bin").string() +
        "' timeout 60 gst-launch-1.0 -q videotestsrc is-live=true num-buffers=300 ! "
        "video/x-raw,width=64,height=48 ! interpipesink name=launched interpipesrc listen-to=launched "
        "is-live=true num-buffers=20 ! fakesink > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace
} // namespace keldo::test

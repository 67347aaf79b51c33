// The stitching pipeline holder over the test stitching element: one
// appsink per output, messages per output with their own counts, a missing
// element, and destruction while frames flow.
#include "keldo/gst/pgr/stitching_pipeline.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <gst/gst.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace keldo::test
{
namespace
{

namespace pgr = keldo::gst::pgr;
using namespace std::chrono_literals;

// Runs a stitching pipeline on a test element and collects what each output sends. The fixture
// makes the element known to GStreamer, setup() describes how to create and configure it, and
// Received hands out one sender per output. Senders and count() share one mutex, so messages can
// arrive while the test polls. The senders keep a pointer to their Received, which must therefore
// outlive the pipeline.
struct Received
{
    std::mutex mutex;
    std::vector<std::vector<std::shared_ptr<cmp::msg::Base_type_safe>>> messages{2};

    pgr::Output_sender sender(std::size_t output)
    {
        return [this, output](std::shared_ptr<cmp::msg::Base_type_safe> message)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            messages[output].push_back(std::move(message));
        };
    }
    std::size_t count(std::size_t output)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return messages[output].size();
    }
};

// The factory name also goes into the element failure text, so the test without the element can
// look for "no element vrnothing" in the log.
pgr::Stitching_element_setup setup(const std::string& factory)
{
    pgr::Stitching_element_setup s;
    s.factory = factory;
    s.pipeline_failure = "no pipeline";
    s.element_failure = "no element " + factory;
    s.caps = [](const pgr::Stream_encoding_settings& settings) { return pgr::make_pangolin_stream_caps(settings); };
    // The variadic call converts nothing: 25.0 is passed as a double, and the nullptr ends the
    // list of properties.
    s.set_properties = [](GstElement* element) { g_object_set(element, "frame_rate", 25.0, nullptr); };
    return s;
}

class Stitching_pipeline_test : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // Initialisation comes first because the registry used on the next line belongs to
        // GStreamer. The scan then lets the tests find the plugin's elements by factory name.
        gst_init(nullptr, nullptr);
        gst_registry_scan_path(gst_registry_get(), KELDO_TEST_STITCHING_PLUGIN_DIR);
    }
};

TEST_F(Stitching_pipeline_test, sends_each_outputs_frames_to_its_sender_with_counts_from_zero)
{
    // Declared outside the inner block so that it is still there when the pipeline is destroyed at
    // the block's end, possibly in the middle of a frame.
    Received received;
    {
        pgr::Stitching_pipeline pipeline(setup("vrpangolin"), "stitcher", {"5", "6"}, 25.0,
                                         {{0, 800, 600, 0, 20, 20, 18, 10}, {2, 640, 360, 0, 20, 20, 18, -1}},
                                         {received.sender(0), received.sender(1)});
        pipeline.run();
        EXPECT_FALSE(pipeline.failed());
        // Both outputs must reach five messages within 30 seconds. More may arrive before the
        // pipeline goes, so only the first five of each are examined.
        EXPECT_TRUE(wait_until([&] { return received.count(0) >= 5 && received.count(1) >= 5; }, 30s));
    }
    // Held for the whole loop, so the messages are read directly: calling count() here would lock
    // the same non-recursive mutex twice.
    const std::lock_guard<std::mutex> lock(received.mutex);
    for (std::size_t output = 0; output < 2; ++output)
        for (std::size_t n = 0; n < 5; ++n)
        {
            const auto reader = received.messages[output][n]->read();
            const auto& data = reader->data(0);
            EXPECT_EQ(reader->sourceid(), "stitcher");
            EXPECT_EQ(data.streamindices(0), output ? "6" : "5");
            // The id ends with the size of the output's own settings, 800x600 or 640x360, so
            // swapped outputs would show.
            EXPECT_EQ(data.dataid(), output ? "3-8-4-640-360" : "3-28-0-800-600");
            ASSERT_EQ(data.coordinates_size(), 2);
            EXPECT_FALSE(data.buffer().empty());
        }
}

TEST_F(Stitching_pipeline_test, without_the_element_logs_the_failure_and_stays_idle)
{
    // Capturing starts before the pipeline is built, so a failure logged by the constructor or by
    // run() is caught.
    Captured_log log;
    Received received;
    pgr::Stitching_pipeline pipeline(setup("vrnothing"), "s", {"1"}, 25.0, {{0, 640, 360, 0, 2, 2, 18, 10}},
                                     {received.sender(0)});
    pipeline.run();
    EXPECT_TRUE(pipeline.failed());
    EXPECT_TRUE(log.contains("no element vrnothing"));
    // A tick on a failed pipeline must not add a complaint about a silent camera to the error
    // already logged.
    pipeline.tick();
    EXPECT_FALSE(log.contains("No response from camera"));
    EXPECT_EQ(received.count(0), 0u);
}

} // namespace
} // namespace keldo::test

// The grabber as the service loads it, in this process: its description,
// the initialisation errors of bad values, a failed setup, messages on
// "dummy", and stop and start on a test camera.
#include "keldo/cmp/component.h"
#include "keldo/cmp/empty_message.h"
#include "keldo/ext/bst/asio/io_service_context.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/environment_variable.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

// Builds the grabber from stored property values, without a service or a pipeline file.
class Wmf_grabber_component : public ::testing::Test
{
  protected:
    std::shared_ptr<cmp::Component> grabber(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The plugin is given the address of this map, so the map is a member and outlives the
        // component that a test holds. Another call overwrites the values, so a test should be
        // done with one grabber before it makes the next.
        values_ = stored_component_values(entries);
        return create_plugin("wmf", "camera", &values_);
    }

    // Holds the shared instance for the whole test. As the first member it is destroyed last.
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_ = ext::bst::asio::Io_service_context::instance();
    // The only camera has a single small mode, so expected ids and sizes below follow directly
    // from it.
    Environment_variable cameras_{"KELDO_WMF_TEST_CAMERAS", std::string("Test Camera|usb#test1|YUY2 64x48 30/1")};
    cmp::Property_id_to_value_map values_;
};

TEST_F(Wmf_grabber_component, describes_itself_with_its_pipes_and_keywords)
{
    const auto component = grabber({{"device_name", ""}, {"video_type", "MJPG"}});
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::wmf::Wmf_grabber");
    EXPECT_EQ(info.display_name().str(), "Media Foundation Grabber");
    ASSERT_EQ(info.keywords().size(), 2u);
    EXPECT_EQ(info.keywords()[0].id(), "discovery_only");
    EXPECT_EQ(info.keywords()[1].id(), "video");
    EXPECT_EQ(info.input_pipes().count("dummy"), 1u);
    EXPECT_EQ(info.output_pipes().count("output"), 1u);
    // Only the keys of the map became properties; no resolution or framerate.
    const auto ids = component->properties().get_property_ids();
    // Searches the ids by name, since their order does not matter here.
    const auto has = [&](const std::string& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_TRUE(has("device_name"));
    EXPECT_TRUE(has("video_type"));
    EXPECT_FALSE(has("stream_index"));
    EXPECT_FALSE(has("framerate"));
    EXPECT_FALSE(has("resolution_width"));
}

// The stored values of one case and the text that its failed initialisation has to leave in the
// log.
struct Bad_values
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::string logged;
};

TEST_F(Wmf_grabber_component, bad_values_fail_initialisation_with_their_error)
{
    // The first three cases each leave out one of the needed keys and end in this text, which does
    // not say which key it was. The fourth shows that format names are matched with their case:
    // "mjpg" is unknown although "MJPG" is valid.
    const std::string missing = "Attempted to access the value of an uninitialized optional object.";
    const Bad_values cases[] = {
        {{{"device_name", ""}, {"stream_index", "1"}}, missing},
        {{{"video_type", "MJPG"}, {"stream_index", "1"}}, missing},
        {{{"device_name", ""}, {"video_type", "MJPG"}}, missing},
        {{{"device_name", ""}, {"video_type", "mjpg"}, {"stream_index", "1"}}, "invalid unordered_map<K, T> key"},
        {{{"device_name", ""}, {"video_type", ""}, {"stream_index", "1"}}, "invalid unordered_map<K, T> key"},
    };
    for (const auto& c : cases)
    {
        const auto component = grabber(c.entries);
        // A new capture for each case, made after the component. A line from an earlier case
        // cannot satisfy the check, which matters as several cases expect the same text.
        Captured_log log;
        EXPECT_FALSE(component->initialize_component(cmp::Component_context()));
        EXPECT_TRUE(log.mentions(c.logged)) << c.logged;
    }
}

TEST_F(Wmf_grabber_component, no_device_fails_the_setup_once_and_ignores_dummy_messages)
{
    // No test camera has this name or link. Initialisation succeeds all the same, as it does not
    // look for the device yet.
    const auto component = grabber({{"device_name", "Side"}, {"video_type", "YUY2"}, {"stream_index", "1"}});
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    Captured_log log;
    // The start reports success too. The device is looked for afterwards, so the failure shows
    // only in the log and has to be waited for.
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(wait_until([&] { return log.mentions("Could not setup camera: Side"); }, 10s));
    EXPECT_TRUE(log.mentions("Initialize could not find a device for specified source \"Side\""));
    // The message is refused, but the line about it may come later than the return, hence the wait
    // that follows.
    EXPECT_FALSE(component->receive("dummy", std::make_shared<cmp::Empty_message>(),
                                    cmp::Delivery_record{"upstream"}));
    EXPECT_TRUE(wait_until([&] { return log.mentions("Message processing not implemented."); }, 5s));
    component->stop_component();
    // Without a new initialisation the camera is gone: the next start fails
    // in setup without the component's line.
    ASSERT_TRUE(component->start_component());
    // The line must not appear again, and there is no event to wait for when something does not
    // happen. The pause gives the second start time to fail.
    std::this_thread::sleep_for(300ms);
    component->stop_component();
    const auto messages = log.messages();
    // The capture covers both starts, so a count of 1 means that only the first wrote the line.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("Could not setup camera: Side") != m.npos; }),
              1);
}

// A device name is a client's text: with a line break in it, the lines that
// quote it start no line of their own.
TEST_F(Wmf_grabber_component, a_device_name_with_a_line_break_starts_no_line)
{
    // The name holds a real line break. The log is expected to show it as two characters, a
    // backslash and an n, which is why the searched texts below have a doubled backslash.
    const auto component =
        grabber({{"device_name", "Side\nMARKER"}, {"video_type", "YUY2"}, {"stream_index", "1"}});
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    Captured_log log;
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(wait_until([&] { return log.mentions("Could not setup camera: Side\\nMARKER"); }, 10s))
        << ::testing::PrintToString(log.lines());
    component->stop_component();
    EXPECT_TRUE(log.mentions("Initialize could not find a device for specified source \"Side\\nMARKER\""))
        << ::testing::PrintToString(log.lines());
    // rfind with position 0 tests only the start of the line: it gives 0 for a line that begins
    // with MARKER and npos otherwise. MARKER further inside a line is fine.
    for (const auto& line : log.lines())
        EXPECT_NE(line.rfind("MARKER", 0), 0u) << ::testing::PrintToString(log.lines());
}

TEST_F(Wmf_grabber_component, sends_frames_and_again_after_stop_and_start)
{
    const auto component = grabber({{"device_name", "usb#test1"},
                                    {"video_type", "YUY2"},
                                    {"stream_index", "1,2"},
                                    {"framerate", "30"},
                                    {"resolution", "64x48"}});
    // Attached before the start, so that the first frames are caught as well.
    Component_outputs outputs(*component);
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    // The second round starts without a new initialisation. After an ordinary stop the camera can
    // be used again, unlike after the failed setup above.
    for (int round = 0; round < 2; ++round)
    {
        // Drops the frames of the round before; otherwise the second wait would be satisfied at
        // once.
        outputs.clear();
        ASSERT_TRUE(component->start_component());
        EXPECT_TRUE(wait_until([&] { return outputs.count() >= 3; }, 10s)) << round;
        const auto begin = std::chrono::steady_clock::now();
        component->stop_component();
        // The stop has to return promptly while frames are still coming in.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 3s);
        const auto sent = outputs.on("output");
        ASSERT_FALSE(sent.empty());
        const auto& container = container_of(sent.front());
        EXPECT_EQ(container.sourceid(), "camera");
        ASSERT_EQ(container.data_size(), 1);
        // Codec 14 and pixel format 1, then width and height, put together as in the recorded
        // frames of the service test.
        EXPECT_EQ(container.data(0).dataid(), "3-14-1-64-48");
        // YUY2 takes two bytes per pixel, so a frame has 64 * 48 * 2 = 6144 bytes.
        EXPECT_EQ(container.data(0).buffer().size(), 64u * 48u * 2u);
        // "1,2" arrives as a single entry and is not split at the comma.
        ASSERT_EQ(container.data(0).streamindices_size(), 1);
        EXPECT_EQ(container.data(0).streamindices(0), "1,2");
        EXPECT_EQ(container.data(0).metadata().framerate(), 30.0);
    }
}

} // namespace
} // namespace keldo::test

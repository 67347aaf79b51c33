// The Trigger Box plugin against the box script on a pseudo-terminal: the
// configuration with its pause, the lines the box writes, a refused heart
// beat, a missing device, and RPC "set" through the real service.
#include "support/peers/serial_device.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Geographic.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/service/controlled_service_test.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using namespace std::chrono_literals;

// What an untouched configuration sends, in this order: trigger mode 0, frame rate 1, serial
// output on, count threshold 1, guard 10, heart beat 1 and pulse length 4. The box logs lower-case
// digits, so the text differs in case from that of the frame builder's tests.
const std::vector<std::string> default_frames = {
    "01 01 04 03 00 07",          "01 01 04 01 01 06", "01 01 04 02 01 07",          "01 01 04 04 01 09",
    "01 01 07 09 0a 00 00 00 1a", "01 01 04 0a 01 0f", "01 01 07 07 04 00 00 00 12",
};

// The frames of the box's log, without their times.
std::vector<std::string> frames_of(const Serial_device& box)
{
    // A log line is a time, a blank and the frame; cutting at the first blank leaves the blanks
    // inside the frame alone.
    std::vector<std::string> frames;
    for (const auto& line : box.log())
        frames.push_back(line.substr(line.find(' ') + 1));
    return frames;
}

// Seconds from `since` to the first frame the box logged (the box logs the
// time of the monotonic clock, which the steady clock reads too).
double first_frame_time(const Serial_device& box, std::chrono::steady_clock::time_point since)
{
    // Reads the number at the start of the first line and stops at the blank. The log must already
    // hold a line, as at(0) throws on an empty one.
    return std::stod(box.log().at(0)) - std::chrono::duration<double>(since.time_since_epoch()).count();
}

class Trigger_box_test : public ::testing::Test
{
  protected:
    // The instance is called "box", which comes back as source id and data id of its messages and
    // in its log texts. The device is set here because initialising already opens it.
    std::shared_ptr<cmp::Component> box_component(const std::string& device)
    {
        auto component = create_plugin("control_triggerbox", "box");
        set_value(*component, "device_name", device);
        return component;
    }

    Temporary_folder folder_;
};

TEST_F(Trigger_box_test, configures_the_box_after_its_pause_and_sends_its_lines)
{
    Serial_device box(folder_.path(), "box");
    box.start("trigger_box.py", box.log_path() + " 40");
    auto component = box_component(box.device());
    Component_outputs outputs(*component);
    // Taken right before the initialisation, because both the duration of that call and the time
    // of the first frame are measured from here.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(component->initialize_component({}));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2130ms) << "the pause and the frames' waits";
    // The box is a process of its own and may log the last frame a little after the component has
    // sent it.
    ASSERT_TRUE(wait_until([&] { return box.log().size() >= 7; }));
    EXPECT_EQ(frames_of(box), default_frames);
    // Checks that the pause lies before the first frame and not somewhere between the frames. The
    // limit is slightly below 2 seconds to allow for differences in measuring.
    EXPECT_GE(first_frame_time(box, started), 1.9);

    ASSERT_TRUE(component->start_component());
    ASSERT_TRUE(wait_until([&] { return outputs.count() >= 5; }));
    component->stop_component();
    const auto messages = outputs.on("nmea");
    ASSERT_FALSE(messages.empty());
    // The last message is looked at, so a line that was cut short when reading began cannot
    // disturb the checks.
    const auto container =
        cmp::message_cast<cmp::msg::Base_type_safe_message>(messages.back())->get_base_type_safe()->read();
    EXPECT_EQ(container->sourceid(), "box");
    ASSERT_EQ(container->data_size(), 1);
    const auto& data = container->data(0);
    const std::string line = data.buffer();
    EXPECT_EQ(line.rfind("$KLD17,", 0), 0u) << line;
    EXPECT_EQ(line.back(), ' ') << "the carriage return arrives as a blank";
    EXPECT_EQ(data.dataid(), "box");
    ASSERT_EQ(data.streamindices_size(), 1);
    EXPECT_EQ(data.streamindices(0), "");
    EXPECT_EQ(data.metadata().codec().majortype(), pbc::data::Codec::TEXT);
    EXPECT_EQ(data.metadata().codec().textencoding(), pbc::data::Codec::ASCII);
    // The line travels twice, as the data buffer and as the NMEA text of the geographic
    // coordinate. It is not turned into a position: x and y stay unset and the reference system is
    // given as unknown.
    ASSERT_EQ(container->coordinates_size(), 2);
    EXPECT_EQ(container->coordinates(0).mytype(), pbc::coordinates::Coordinate::Time);
    const auto& geographic = container->coordinates(1);
    EXPECT_EQ(geographic.mytype(), pbc::coordinates::Coordinate::Geographic);
    EXPECT_FALSE(geographic.systemcoordinate());
    const auto& extension = geographic.GetExtension(pbc::coordinates::Geographic::coordinate);
    EXPECT_EQ(extension.nmea(), line);
    EXPECT_EQ(extension.epsg(), "EPSG:UNKNOWN");
    EXPECT_FALSE(extension.has_x() || extension.has_y());

    // Stopped, the lines are dropped.
    const auto count = outputs.count();
    // The box goes on writing meanwhile, so an unchanged count shows that the stop took effect.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(outputs.count(), count);
}

TEST_F(Trigger_box_test, a_heart_beat_above_255_ends_the_configuration_before_its_frame)
{
    Serial_device box(folder_.path(), "box");
    box.start("trigger_box.py", box.log_path() + " 0");
    auto component = box_component(box.device());
    // The values are chosen to be recognised in the frames: PPS is mode 1, 25.5 rounds to 26 = 1a,
    // and a threshold of 256 leaves 00 as its low byte. The guard is not set and keeps its default
    // of 10 = 0a.
    set_value(*component, "trigger_mode", std::string("PPS"));
    set_value(*component, "framerate", 25.5);
    set_value(*component, "serial_output", false);
    set_value(*component, "system_coordinate", true);
    set_value(*component, "trigger_count_threshold", std::uint32_t{256});
    set_value(*component, "pulse_length", std::uint32_t{70000});
    // 256 does not fit the single byte of the heart beat and is refused instead of being cut.
    // Pulse length comes after the heart beat in the order of sending, so its frame with 70000
    // must not appear either.
    set_value(*component, "heart_beat", std::uint32_t{256});
    Captured_log log;
    EXPECT_FALSE(component->initialize_component({}));
    ASSERT_TRUE(wait_until([&] { return box.log().size() >= 5; }));
    // Gives a sixth frame time to arrive; without the wait, the comparison could pass before a
    // surplus frame is logged.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(frames_of(box),
              (std::vector<std::string>{"01 01 04 03 01 08", "01 01 04 01 1a 1f", "01 01 04 02 00 06",
                                        "01 01 04 04 00 08", "01 01 07 09 0a 00 00 00 1a"}));
    bool logged = false;
    for (const auto& message : log.messages())
        logged = logged || message.find("Cast to failed.") != std::string::npos;
    EXPECT_TRUE(logged) << testing::PrintToString(log.messages());
}

TEST_F(Trigger_box_test, a_device_that_cannot_be_opened_fails_after_the_pause)
{
    struct Case
    {
        std::string device;
        std::string message;
    };
    const std::string missing = (folder_.path() / "no-tty").string();
    // An empty name is refused with a text of its own, while a path that does not exist fails when
    // it is opened.
    for (const Case& c :
         std::vector<Case>{{"", "Cannot connect 'box' because device name is not set."},
                           {missing, "Could not connect 'box' to device '" + missing + "', error : open"}})
    {
        auto component = box_component(c.device);
        // A new log for each case, so a message from the previous device cannot satisfy the
        // search.
        Captured_log log;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(component->initialize_component({}));
        // The pause is spent before the name is checked or the device is opened, hence even an
        // empty name takes the 2 seconds.
        EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
        bool found = false;
        for (const auto& message : log.messages())
            found = found || message.rfind(c.message, 0) == 0;
        EXPECT_TRUE(found) << testing::PrintToString(log.messages());
    }
}

class Trigger_box_service : public Controlled_service_test
{
  protected:
    Trigger_box_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // Addresses the component by its name in the pipeline, "trigger". For set(3, "framerate",
    // "framerate=30") the client gets "rpc_properties:3:trigger:set:framerate:framerate=30": first
    // the key to be set, then the property that carries the value.
    std::string set(int id, const std::string& args, const std::string& properties) const
    {
        return client(
            {"rpc_properties:" + std::to_string(id) + ":trigger:set:" + args + ":" + properties})[0];
    }
};

TEST_F(Trigger_box_service, rpc_set_changes_frame_rate_and_trigger_mode_of_the_box)
{
    Serial_device box(folder_.path(), "box");
    box.start("trigger_box.py", box.log_path() + " 0");
    const auto pipeline = folder_.path() / "trigger.kdp";
    write_pipeline_file(
        pipeline, v2_pipeline(component(1, "trigger", "keldo::cmp::plg::control::triggerbox::Trigger_box",
                                        property("device_name", box.device()))));
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + pipeline.string()})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_INITIALIZED")) << service->output();
    // All seven frames of the configuration must be in the log first, since the later check skips
    // exactly seven to see those caused by the calls.
    ASSERT_TRUE(wait_until([&] { return box.log().size() >= 7; }));

    const auto thirty = set(3, "framerate", "framerate=30");
    EXPECT_TRUE(contains(thirty, R"("Key": "framerate", "Values": [{"StringValue": "30"}])")) << thirty;
    // The property keeps 300 and the answer shows it, but the frame can carry at most 255, so the
    // box receives ff.
    const auto three_hundred = set(4, "framerate", "framerate=300");
    EXPECT_TRUE(contains(three_hundred, R"("StringValue": "300")")) << three_hundred;
    // Changing to Timer also reports the frame rate as 1 although 300 was set before. Only one
    // frame goes out for it, the mode frame with value 2; no frame rate frame follows.
    const auto timer = set(5, "trigger_mode", "trigger_mode=Timer");
    EXPECT_TRUE(contains(timer, R"("Key": "trigger_mode", "Values": [{"StringValue": "Timer"}])")) << timer;
    EXPECT_TRUE(contains(timer, R"("Key": "framerate", "Values": [{"StringValue": "1"}])")) << timer;
    ASSERT_TRUE(wait_until([&] { return box.log().size() >= 10; }));
    const auto frames = frames_of(box);
    EXPECT_EQ(std::vector<std::string>(frames.begin() + 7, frames.end()),
              (std::vector<std::string>{"01 01 04 01 1e 23", "01 01 04 01 ff 04", "01 01 04 03 02 09"}));

    // Three ways to be refused: the key is named but no property carries it, the value is no name
    // of the enumeration, and a negative number is given for the frame rate.
    const auto missing = set(6, "framerate", "");
    EXPECT_TRUE(contains(missing, "No property with key 'framerate'.")) << missing;
    const auto unknown = set(7, "trigger_mode", "trigger_mode=Sometimes");
    EXPECT_TRUE(contains(unknown, "Unable to convert 'Sometimes' to enum value.")) << unknown;
    const auto not_a_number = set(8, "framerate", "framerate=-5");
    EXPECT_TRUE(contains(not_a_number, "Cannot parse property value '-5'")) << not_a_number;
    // A frame sent in spite of the refusal would need a moment to reach the log, which must stay
    // at seven plus three entries.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(box.log().size(), 10u) << "refused keys send nothing";
}

} // namespace
} // namespace keldo::test

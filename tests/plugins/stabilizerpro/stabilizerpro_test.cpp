// The Stabilizer-Pro plugin of the build against the head script on a
// pseudo-terminal: stop timers measured on the line, the queue under load,
// and, in a pipeline of the engine behind a PTZ controller, frames for the
// joystick's commands and the head's reports once a second, also after the
// head has gone and come back.
#include "stabilizerpro_test_support.h"

#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/component/probe_component.h"
#include "support/peers/serial_device.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

using namespace keldo::test;
using namespace std::chrono_literals;

// Frames are written as the head logs them, since times_of compares whole strings. The last byte
// of these two is the sum of the bytes after ff: 01 + 20 = 21.
const std::string zoom_tele = "ff 01 00 20 00 00 21";
const std::string camera_stop = "ff 01 00 00 00 00 01";
// Here the sum leaves out the first four bytes: 01 + 3c = 3d.
const std::string roll_right = "ff 01 0f 10 01 00 00 3c 00 00 00 00 00 00 00 00 00 00 00 3d";
const std::string neutral = "ff 01 0f 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string all_modes_still = "ff 01 0f 10 01 01 01 00 00 00 00 00 00 00 00 00 00 00 00 03";
const std::string tracking = "3e 1f 06 25 01 1f 01 00 00 00 21";
const std::string angle_request = "3e 3d 00 3d 00";

struct Timed_frame
{
    double seconds;
    std::string frame;
};

// What the head received, with the time each frame arrived.
std::vector<Timed_frame> timed_frames(const Serial_device& head)
{
    std::vector<Timed_frame> frames;
    for (const auto& line : head.log(".times"))
    {
        // Only the first blank separates the time from the frame, because the frame's own bytes
        // are separated by blanks too.
        const auto blank = line.find(' ');
        frames.push_back({std::stod(line.substr(0, blank)), line.substr(blank + 1)});
    }
    return frames;
}

// The times stay in order of arrival, and a frame that did not arrive gives an empty vector. The
// tests use the size as a count and front and back as first and last.
std::vector<double> times_of(const std::vector<Timed_frame>& frames, const std::string& frame)
{
    std::vector<double> times;
    for (const auto& f : frames)
        if (f.frame == frame)
            times.push_back(f.seconds);
    return times;
}

// Gives a reference into the message, not a copy, so the caller has to hold the message while
// reading. The message must be a Base_type_safe_message, as the result of the cast is used
// directly.
const pbc::BaseType& container_of(const keldo::cmp::Component::Input_message& message)
{
    return *keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message)
                ->get_base_type_safe()
                ->read();
}

// Copies of the output messages that carry angle sensors, or of those that
// carry none (the zoom reports).
std::vector<pbc::BaseType> reports(const Component_outputs& outputs, bool with_sensors)
{
    std::vector<pbc::BaseType> found;
    for (const auto& message : outputs.on("output"))
    {
        const auto& container = container_of(message);
        if ((container.sensors_size() > 0) == with_sensors)
            found.push_back(container);
    }
    return found;
}

// Each test starts the head script first and then calls gimbal, which waits for the first poll on
// the line. Timings are read from the head's log afterwards, so they include the way over the
// pseudo-terminal.
class Stabilizerpro_test : public ::testing::Test
{
  protected:
    // The head script must already run, or the wait for the first angle request fails. Properties
    // are set before initialization, which needs the device name.
    std::shared_ptr<keldo::cmp::Component> gimbal(const Serial_device& head, bool auto_mode = false)
    {
        auto component = create_plugin("stabilizerpro", "gimbal");
        set_value(*component, "device_name", head.device());
        set_value(*component, "baud_rate", static_cast<std::uint32_t>(115200));
        set_value(*component, "auto mode", auto_mode);
        EXPECT_TRUE(component->initialize_component({}));
        EXPECT_TRUE(component->start_component());
        // The first poll has reached the head: the line works.
        EXPECT_TRUE(head.logged(angle_request));
        return component;
    }

    // All texts of one call travel as commands of a single message; separate calls make separate
    // messages.
    static void deliver(keldo::cmp::Component& component, const std::vector<std::string>& commands)
    {
        EXPECT_TRUE(component.receive("input", ptz_message(commands), keldo::cmp::Delivery_record{}));
    }

    // Held as a member so that it outlives the components, which are local to the test bodies.
    std::shared_ptr<keldo::ext::bst::asio::Io_service_context> pool_ =
        keldo::ext::bst::asio::Io_service_context::instance();
    Temporary_folder folder_;
};

TEST_F(Stabilizerpro_test, a_zoom_is_stopped_two_to_three_tenths_of_a_second_after_it_began)
{
    Serial_device head(folder_.path(), "head");
    head.start("stabilizerpro_head.py", head.log_path());
    const auto component = gimbal(head);
    deliver(*component, {"Lens { Action: ZOOM_TELE }"});
    ASSERT_TRUE(head.logged(camera_stop));
    // Leaves time for a second stop frame to show up, which the count of one below would catch.
    std::this_thread::sleep_for(400ms);
    component->stop_component();
    const auto frames = timed_frames(head);
    const auto started = times_of(frames, zoom_tele);
    const auto stopped = times_of(frames, camera_stop);
    ASSERT_EQ(started.size(), 1u);
    ASSERT_EQ(stopped.size(), 1u);
    // The limits give 10 ms below 0.2 s and 100 ms above 0.3 s for the delays of the line and the
    // head's clock.
    EXPECT_GE(stopped[0] - started[0], 0.19);
    EXPECT_LE(stopped[0] - started[0], 0.40);
}

TEST_F(Stabilizerpro_test, a_roll_ends_with_the_neutral_frame_after_the_last_press)
{
    Serial_device head(folder_.path(), "head");
    head.start("stabilizerpro_head.py", head.log_path());
    const auto component = gimbal(head);
    for (int i = 0; i < 3; ++i)
    {
        // Presses come 100 ms apart, faster than the roll times out, so each one has to put off
        // the neutral frame. Counted from the first press, a 0.4 s timer would end about 0.2 s
        // after the last and miss the lower bound.
        deliver(*component, {"ButtonIdPressed: \"DPAD_RIGHT\""});
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(head.logged(neutral));
    std::this_thread::sleep_for(600ms);
    component->stop_component();
    const auto frames = timed_frames(head);
    const auto presses = times_of(frames, roll_right);
    const auto ends = times_of(frames, neutral);
    ASSERT_EQ(presses.size(), 3u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_GE(ends[0] - presses.back(), 0.39);
    EXPECT_LE(ends[0] - presses.back(), 0.60);
}

TEST_F(Stabilizerpro_test, tracking_is_sent_again_after_orientations_only_in_auto_mode)
{
    for (const bool auto_mode : {false, true})
    {
        // Each mode gets a device name of its own, so the frames of the first run are not counted
        // in the second.
        Serial_device head(folder_.path(), auto_mode ? "auto" : "caged");
        head.start("stabilizerpro_head.py", head.log_path());
        const auto component = gimbal(head, auto_mode);
        for (int i = 0; i < 4; ++i)
        {
            deliver(*component, {"Orientation { MyOrientation: LEFT Quantity: 0.5 }"});
            std::this_thread::sleep_for(50ms);
        }
        // Longer than the 0.4 s upper bound below, so a second tracking frame, or one sent without
        // auto mode, would be in the log.
        std::this_thread::sleep_for(800ms);
        component->stop_component();
        const auto frames = timed_frames(head);
        // Half of the full speed 245 is 122.5, sent as 122 or 7a; the last byte is 01 + 7a = 7b.
        const auto moves = times_of(frames, "ff 01 0f 10 00 00 01 00 00 00 00 00 00 00 00 7a 00 00 00 7b");
        const auto resent = times_of(frames, tracking);
        ASSERT_EQ(moves.size(), 4u) << auto_mode;
        if (!auto_mode)
        {
            EXPECT_TRUE(resent.empty());
            continue;
        }
        // Four moves lead to one tracking frame: each move restarts the delay instead of adding a
        // frame.
        ASSERT_EQ(resent.size(), 1u);
        // 0.2 s after the last move was sent; the head's reading of that move
        // may come late on a loaded machine, which the lower bound allows for.
        EXPECT_GE(resent[0] - moves.back(), 0.1);
        EXPECT_LE(resent[0] - moves.back(), 0.40);
    }
}

TEST_F(Stabilizerpro_test, every_stop_reaches_the_line_when_the_queue_overflows)
{
    Serial_device head(folder_.path(), "head");
    head.start("stabilizerpro_head.py", head.log_path());
    const auto component = gimbal(head);
    // Repeats the button inside one command text, so all presses reach the plugin in one message.
    const auto buttons = [](int count)
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "ButtonIdPressed: \"A\" ";
        return text;
    };
    // The order matters: the stop is queued after 100 presses and before 1100 more. A queue that
    // simply dropped its oldest frames would lose the stop to the later presses.
    deliver(*component, {buttons(100)});
    deliver(*component, {"Stop: true"});
    deliver(*component, {buttons(1100)});
    ASSERT_TRUE(head.logged(all_modes_still));
    const std::string press = "81 01 04 01 03 ff";
    // Reads the head's log again on each call, so the number grows while the line drains.
    const auto presses = [&] { return times_of(timed_frames(head), press).size(); };
    // The line drains: the count of presses holds still.
    std::size_t seen = 0;
    EXPECT_TRUE(wait_until(
        [&]
        {
            // Two readings 200 ms apart must agree. The floor of 980 keeps a pause at the
            // beginning from being taken for the end.
            const std::size_t now = presses();
            const bool still = now == seen && now >= 980u;
            seen = now;
            std::this_thread::sleep_for(200ms);
            return still;
        },
        20s));
    component->stop_component();
    const auto frames = timed_frames(head);
    // Two camera stops and one all-modes frame are the three frames of the single stop command.
    EXPECT_EQ(times_of(frames, camera_stop).size(), 2u);
    EXPECT_EQ(times_of(frames, all_modes_still).size(), 1u);
    // Of the last 1100 presses, pushed at once, at most 996 stay beside the
    // three stop frames; of the first 100 some may have gone out before.
    // The polls pushed meanwhile push out a few more.
    EXPECT_LE(times_of(frames, press).size(), 1096u);
    EXPECT_GE(times_of(frames, press).size(), 980u);
}

TEST_F(Stabilizerpro_test, without_a_device_name_initialization_fails_with_the_reason)
{
    Captured_log log;
    auto component = create_plugin("stabilizerpro", "nameless");
    EXPECT_FALSE(component->initialize_component({}));
    EXPECT_TRUE(log.contains("Cannot connect 'nameless' because device name is not set."));
    EXPECT_FALSE(component->start_component());

    // Creation from stored values is refused with an exception, unlike the missing device name,
    // which lets the component be made and fails at initialization.
    const auto values = base_values("stored");
    EXPECT_THROW(create_plugin("stabilizerpro", "stored", &values),
                 keldo::cmp::Component_construction_from_properties_not_supported);
    EXPECT_EQ(component->get_component_info().type_name(), "keldo::cmp::plg::stabilizerpro::Stabilizerpro");
}

TEST_F(Stabilizerpro_test, a_pipeline_drives_the_head_and_reports_its_angles_once_a_second)
{
    Serial_device joystick(folder_.path(), "joystick");
    Serial_device head(folder_.path(), "head");
    // Three values per axis in the order roll, pitch, yaw, and within an axis imu, target,
    // relative. So 16384 is the imu yaw and -800 the relative yaw.
    const std::string angles = "100,-200,300,400,-500,600,16384,700,-800";
    head.start("stabilizerpro_head.py", head.log_path() + " 3000 " + angles);

    auto components = keldo::cmp::man::Component_manager::instance();
    // The plugins have to be loaded before the engine is made, because the pipeline names its
    // components by type.
    components->set_plugin_search(keldo::cmp::man::search_plugin_path);
    components->load_plugins({KELDO_TEST_PLUGIN_DIR});
    const auto pipeline = parse_pipeline(v2_pipeline(
        component(1, "joystick_side", "keldo::cmp::plg::ptz::Ptz_controller",
                  property("protocol_in", "Pelco_d") + property("device_name", joystick.device())) +
        component(2, "gimbal", "keldo::cmp::plg::stabilizerpro::Stabilizerpro",
                  property("device_name", head.device()) + property("baud_rate", "115200")) +
        connection(1, "output", 2, "input")));
    const auto engine = keldo::sch::make_scheduler_engine(
        pipeline, true, nullptr, keldo::po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    const auto index = engine->data().component_index("gimbal");
    ASSERT_TRUE(index);
    // Attached before the start, so that the first reports are recorded too.
    Component_outputs outputs(*engine->data().component(*index));
    ASSERT_TRUE(engine->start());

    // Pan left at full speed, then a zoom to tele.
    joystick.start("joystick.py", "hex ff0100043f0044ff010020000021 1 0");
    // Without an orientation property the pan is sent as +245, f5 00, and the last byte is 01 + f5
    // = f6. The service test sets Standing and sees -245, which is 0b ff.
    EXPECT_TRUE(head.logged("ff 01 0f 10 00 00 01 00 00 00 00 00 00 00 00 f5 00 00 00 f6"));
    EXPECT_TRUE(head.logged(zoom_tele));
    EXPECT_TRUE(head.logged(camera_stop));

    ASSERT_TRUE(wait_until([&] { return reports(outputs, true).size() >= 3; }));
    // A copy of the latest report, since further ones keep arriving while it is checked.
    const pbc::BaseType report = reports(outputs, true).back();
    EXPECT_EQ(report.sourceid(), "gimbal");
    EXPECT_EQ(report.coordinates_size(), 1);
    const double unit = 0.02197;
    const struct
    {
        // Values are listed yaw, pitch, roll, the reverse of the order on the line. The imu row is
        // therefore 16384, 400, 100.
        const char* name;
        std::vector<double> values;
    } expected[] = {
        {"Stabilizer pro imu angles", {16384 * unit, 400 * unit, 100 * unit}},
        {"Stabilizer pro target angles", {700 * unit, -500 * unit, -200 * unit}},
        {"Stabilizer pro relative angles", {-800 * unit, 600 * unit, 300 * unit}},
    };
    ASSERT_EQ(report.sensors_size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& sensor = report.sensors(i);
        EXPECT_EQ(sensor.name(), expected[i].name);
        EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::Degree);
        EXPECT_EQ(sensor.structure(), pbc::sensors::Sensor::VECTOR);
        EXPECT_EQ(sensor.data(), pbc::sensors::Sensor::DOUBLE);
        ASSERT_EQ(sensor.dimension_size(), 1);
        EXPECT_EQ(sensor.dimension(0), 3);
        ASSERT_EQ(sensor.doublevalue_size(), 3);
        for (int v = 0; v < 3; ++v)
            EXPECT_DOUBLE_EQ(sensor.doublevalue(v), expected[i].values[static_cast<std::size_t>(v)]);
    }
    ASSERT_EQ(report.commands_size(), 1);
    EXPECT_EQ(report.commands(0).mytype(), pbc::commands::Command::PTZ);
    // Flattened to one text, so that number, order, unit and offset of the orientations are
    // compared at once. They repeat the relative angles: -800 * 0.02197 gives "YAW -17.576 Degree
    // ABSOLUTE_OFFSET;".
    std::ostringstream orientations;
    for (const auto& o : report.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).orientation())
        orientations << pbc::commands::Orientation::OrientationType_Name(o.myorientation()) << ' '
                     << o.quantity() << ' ' << pbc::units::Unit::UnitType_Name(o.units().unitvalue()) << ' '
                     << pbc::commands::Orientation::OffsetType_Name(o.offset()) << ';';
    std::ostringstream relative;
    relative << "YAW " << -800 * unit << " Degree ABSOLUTE_OFFSET;PITCH " << 600 * unit
             << " Degree ABSOLUTE_OFFSET;ROLL " << 300 * unit << " Degree ABSOLUTE_OFFSET;";
    EXPECT_EQ(orientations.str(), relative.str());

    const auto zooms = reports(outputs, false);
    ASSERT_FALSE(zooms.empty());
    // The head script was started with 3000, and position 0x3000 is magnification 3 in the zoom
    // table for type 0.
    EXPECT_EQ(zooms.back().commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).ShortDebugString(),
              "Lens { Action: ZOOM Quantity: 3 Offset: ABSOLUTE_OFFSET }");

    // Once a second: the requests reach the head a second apart on average.
    // Each time is the fake head's reading, late by as much as a loaded
    // machine keeps it waiting, which shortens the next gap by as much; a
    // request sent twice, or one left out, still shows in every gap.
    const auto requests = times_of(timed_frames(head), angle_request);
    ASSERT_GE(requests.size(), 3u);
    // n requests have n - 1 gaps, so requests at 0, 1 and 2 s give a mean of 1. At least two are
    // needed for the division, which the assertion above ensures.
    const double mean = (requests.back() - requests.front()) / static_cast<double>(requests.size() - 1);
    EXPECT_GE(mean, 0.9);
    EXPECT_LE(mean, 1.3);
    for (std::size_t i = 1; i < requests.size(); ++i)
    {
        EXPECT_GE(requests[i] - requests[i - 1], 0.5);
        EXPECT_LE(requests[i] - requests[i - 1], 1.8);
    }

    // The head goes away and comes back; the pipeline keeps running.
    head.kill_scripts();
    // Longer than the polling interval, so at least one request falls into the time without a
    // head.
    std::this_thread::sleep_for(1500ms);
    // Counted after the pause, when reports from before the kill have had time to arrive. Two more
    // must then come from the restarted head.
    const std::size_t before = reports(outputs, true).size();
    head.start("stabilizerpro_head.py", head.log_path() + " 3000 " + angles);
    EXPECT_TRUE(wait_until([&] { return reports(outputs, true).size() >= before + 2; }));
    engine->stop();
}

} // namespace

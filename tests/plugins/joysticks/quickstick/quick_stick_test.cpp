// The QuickStick through the plugin host with a virtual game controller:
// axes to orientations with the dead zone, the stop after five clock
// samples, buttons and stop buttons, the Combined_axis copy, the Sensor
// role, rumble, the device choice and its log lines.
#include "keldo/cmp/component.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/peers/virtual_controller.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;
namespace pbc = keldo::pb::container::v1;
using Orientation = pbc::commands::Orientation;

cmp::Property_id_to_value_map stick_values(const std::string& guid,
                                           const std::string& mode = "Independent_axis",
                                           std::vector<std::string> roles = default_axis_roles(),
                                           std::vector<std::string> buttons = sdl_button_names())
{
    cmp::Property_id_to_value_map values;
    values["guid"] = {{guid}, {}};
    values["deadzone"] = {{"0.1"}, {}};
    values["mode"] = {{mode}, {}};
    for (std::size_t i = 0; i < buttons.size(); ++i)
        values["button" + std::to_string(i)] = {{buttons[i]}, {}};
    for (std::size_t i = 0; i < roles.size(); ++i)
        values["axis" + std::to_string(i)] = {{roles[i]}, {}};
    return values;
}

pbc::BaseType container_of(const cmp::Component::Input_message& message)
{
    return *cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

const pbc::commands::PTZ& ptz_of(const pbc::BaseType& container)
{
    return container.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand);
}

// Created with the values, as from a discovered entry.
std::shared_ptr<cmp::Component> create_stick(const std::string& id, cmp::Property_id_to_value_map values)
{
    values["instance_id"] = {{id}, {}};
    values["component_start_failure_handling"] = {{"Abort_starting_pipeline"}, {}};
    values["user_data"] = {{""}, {}};
    return create_plugin("joysticks_quickstick", id, &values);
}

class Quick_stick_test : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        if (stick_)
            stick_->stop_component();
    }

    // A started QuickStick on the pad, with its outputs recorded.
    void start(cmp::Property_id_to_value_map values)
    {
        stick_ = create_stick("qs", std::move(values));
        outputs_ = std::make_unique<Component_outputs>(*stick_);
        ASSERT_TRUE(stick_->initialize_component({}));
        ASSERT_TRUE(stick_->start_component());
        // The loop has the controller open once its events arrive.
        std::this_thread::sleep_for(100ms);
    }

    bool clock()
    {
        auto container = std::make_shared<pbc::BaseType>();
        return stick_->receive("clk", base_type_message(container), cmp::Delivery_record{});
    }

    // Clock samples until one gives a message; that message.
    std::optional<pbc::BaseType> clock_until_output()
    {
        const auto before = outputs_->on("ptz").size();
        for (int i = 0; i < 200; ++i)
        {
            clock();
            const auto sent = outputs_->on("ptz");
            if (sent.size() > before)
                return container_of(sent.back());
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    // Clock samples that give no message before the one that does: how many.
    std::pair<int, std::optional<pbc::BaseType>> clocks_until_output(int limit)
    {
        const auto before = outputs_->on("ptz").size();
        for (int i = 1; i <= limit; ++i)
        {
            clock();
            const auto sent = outputs_->on("ptz");
            if (sent.size() > before)
                return {i, container_of(sent.back())};
        }
        return {limit, std::nullopt};
    }

    std::shared_ptr<ext::sdl2::SDL_context> context_ =
        std::make_shared<ext::sdl2::SDL_context>(ext::sdl2::joystick_subsystems);
    Fake_haptics haptics_;
    Virtual_controller pad_;
    std::shared_ptr<cmp::Component> stick_;
    std::unique_ptr<Component_outputs> outputs_;
};

TEST_F(Quick_stick_test, a_horizontal_axis_gives_orientations_with_the_dead_zone)
{
    start(stick_values(pad_.guid()));
    struct Case
    {
        Sint16 value;
        Orientation::OrientationType type;
        double quantity;
    };
    for (const auto& c : std::vector<Case>{{16384, Orientation::RIGHT, 16384 / 32767.0},
                                           {-32768, Orientation::LEFT, 1.0},
                                           {2000, Orientation::RIGHT, 0.0},
                                           {32767, Orientation::RIGHT, 1.0}})
    {
        SCOPED_TRACE(c.value);
        pad_.set_axis(2, c.value);
        const auto sent = clock_until_output();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->sourceid(), "qs");
        EXPECT_EQ(sent->commands(0).mytype(), pbc::commands::Command::PTZ);
        const auto& ptz = ptz_of(*sent);
        ASSERT_EQ(ptz.orientation_size(), 1);
        EXPECT_EQ(ptz.orientation(0).myorientation(), c.type);
        EXPECT_DOUBLE_EQ(ptz.orientation(0).quantity(), c.quantity);
        EXPECT_EQ(ptz.orientation(0).offset(), Orientation::RELATIVE_OFFSET);
        EXPECT_EQ(ptz.orientation(0).units().unitvalue(), pbc::units::Unit::Normalized);
        EXPECT_FALSE(ptz.has_stop());
    }
    EXPECT_EQ(clocks_until_output(3).second, std::nullopt) << "nothing changed, nothing sent";
}

TEST_F(Quick_stick_test, the_fifth_clock_after_the_release_carries_the_stop)
{
    start(stick_values(pad_.guid()));
    pad_.set_axis(3, 20000);
    const auto moved = clock_until_output();
    ASSERT_TRUE(moved);
    EXPECT_EQ(ptz_of(*moved).orientation(0).myorientation(), Orientation::DOWN);
    pad_.set_axis(3, 0);
    const auto released = clock_until_output();
    ASSERT_TRUE(released);
    ASSERT_EQ(ptz_of(*released).orientation_size(), 1);
    EXPECT_EQ(ptz_of(*released).orientation(0).quantity(), 0.0);
    const auto [clocks, stop] = clocks_until_output(10);
    ASSERT_TRUE(stop);
    EXPECT_EQ(clocks, 5);
    EXPECT_TRUE(ptz_of(*stop).stop());
    EXPECT_EQ(ptz_of(*stop).orientation_size(), 0);
    EXPECT_EQ(clocks_until_output(10).second, std::nullopt) << "one stop only";
}

TEST_F(Quick_stick_test, buttons_between_clocks_are_reported_once_and_stop_buttons_stop)
{
    auto buttons = sdl_button_names();
    buttons[1] = "STOP";
    start(stick_values(pad_.guid(), "Independent_axis", default_axis_roles(), buttons));
    pad_.set_button(0, true);
    pad_.set_button(1, true);
    std::this_thread::sleep_for(100ms);
    pad_.set_button(0, false);
    pad_.set_button(1, false);
    std::this_thread::sleep_for(100ms);
    const auto sent = clock_until_output();
    ASSERT_TRUE(sent);
    const auto& ptz = ptz_of(*sent);
    ASSERT_EQ(ptz.buttonidpressed_size(), 1);
    EXPECT_EQ(ptz.buttonidpressed(0), "a");
    EXPECT_TRUE(ptz.stop());
    EXPECT_EQ(clocks_until_output(3).second, std::nullopt);
}

TEST_F(Quick_stick_test, combined_axis_copies_the_last_orientation_of_the_other_direction)
{
    start(stick_values(pad_.guid(), "Combined_axis"));
    pad_.set_axis(2, -20000);
    const auto horizontal = clock_until_output();
    ASSERT_TRUE(horizontal);
    ASSERT_EQ(ptz_of(*horizontal).orientation_size(), 1) << "no vertical one yet";
    pad_.set_axis(3, -30000);
    const auto vertical = clock_until_output();
    ASSERT_TRUE(vertical);
    const auto& ptz = ptz_of(*vertical);
    ASSERT_EQ(ptz.orientation_size(), 2);
    EXPECT_EQ(ptz.orientation(0).myorientation(), Orientation::UP);
    EXPECT_DOUBLE_EQ(ptz.orientation(0).quantity(), 30000 / 32768.0);
    EXPECT_EQ(ptz.orientation(1).myorientation(), Orientation::LEFT);
    EXPECT_DOUBLE_EQ(ptz.orientation(1).quantity(), 20000 / 32768.0);
}

TEST_F(Quick_stick_test, the_sensor_role_sends_the_axis_value_without_a_stop)
{
    auto roles = default_axis_roles();
    roles[4] = "Sensor";
    start(stick_values(pad_.guid(), "Independent_axis", roles));
    // SDL reads a trigger's raw -32768..32767 as 0..32767.
    pad_.set_axis(4, 0);
    const auto sent = clock_until_output();
    ASSERT_TRUE(sent);
    ASSERT_EQ(sent->sensors_size(), 1);
    const auto& sensor = sent->sensors(0);
    EXPECT_EQ(sensor.name(), "lefttrigger");
    ASSERT_EQ(sensor.doublevalue_size(), 1);
    EXPECT_DOUBLE_EQ(sensor.doublevalue(0), 16383 / 32767.0);
    EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::Normalized);
    EXPECT_EQ(sensor.structure(), pbc::sensors::Sensor::SCALAR);
    EXPECT_EQ(sensor.dimension_size(), 1);
    EXPECT_EQ(ptz_of(*sent).orientation_size() + ptz_of(*sent).lens_size(), 0);
    pad_.set_axis(4, -32768);
    ASSERT_TRUE(clock_until_output());
    EXPECT_EQ(clocks_until_output(8).second, std::nullopt) << "no stop for a sensor axis";
}

TEST_F(Quick_stick_test, rumble_sensors_play_clamped_for_200_ms)
{
    start(stick_values(pad_.guid()));
    pbc::BaseType container;
    for (const std::vector<double>& values :
         std::vector<std::vector<double>>{{1.7}, {-0.2}, {0.5}, {}, {0.3, 0.4}})
    {
        auto& sensor = *container.add_sensors();
        for (const double v : values)
            sensor.add_doublevalue(v);
    }
    ASSERT_TRUE(stick_->receive("rumble", base_type_message(container), cmp::Delivery_record{}));
    const auto plays = haptics_.plays();
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].strength, 1.0f);
    EXPECT_EQ(plays[1].strength, 0.0f);
    EXPECT_EQ(plays[2].strength, 0.5f);
    for (const auto& play : plays)
        EXPECT_EQ(play.length_ms, 200u);

    Captured_log log;
    EXPECT_FALSE(
        stick_->receive("rumble", std::make_shared<Mistyped_base_type_message>(), cmp::Delivery_record{}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
}

TEST_F(Quick_stick_test, a_missing_guid_is_an_error_or_a_warning_with_a_similar_device)
{
    Captured_log log;
    {
        auto values = stick_values("3ffff");
        auto stick = create_stick("qs", values);
        EXPECT_FALSE(stick->initialize_component({}));
        EXPECT_TRUE(log.contains("QuickStick 'qs': Device with GUID '3ffff' not found."))
            << log.messages().size();
    }
    {
        auto values = stick_values("3ffff");
        values["use_similar_device"] = {{"1"}, {}};
        start(values);
        EXPECT_TRUE(
            log.contains("QuickStick 'qs': Device with GUID '3ffff' not found, using similar device with "
                         "GUID '" +
                         pad_.guid() + "'."));
        pad_.set_axis(2, 30000);
        EXPECT_TRUE(clock_until_output());
    }
    {
        // Without buttons and axes a game controller is no similar device.
        cmp::Property_id_to_value_map values = stick_values("3ffff", "Independent_axis", {}, {});
        values["use_similar_device"] = {{"1"}, {}};
        auto stick = create_stick("other", values);
        EXPECT_FALSE(stick->initialize_component({}));
    }
}

TEST_F(Quick_stick_test, bad_values_at_creation_are_logged_and_the_component_is_built)
{
    Captured_log log;
    auto values = stick_values(pad_.guid());
    values["mode"] = {{"Sideways"}, {}};
    auto stick = create_stick("bad", values);
    ASSERT_NE(stick, nullptr);
    EXPECT_TRUE(log.contains(
        "Could not get property values for 'class "
        "keldo::cmp::plg::joysticks::quickstick::Quick_stick_properties': keldo: Unable to convert "
        "'Sideways' to enum value."));
    EXPECT_EQ(std::get<std::string>(stick->properties().get_property("guid")->get_value()), pad_.guid())
        << "what was read before stays";
    EXPECT_EQ(stick->properties().find_property("button0"), nullptr);

    auto missing = stick_values(pad_.guid());
    missing.erase("deadzone");
    auto other = create_stick("missing", missing);
    EXPECT_TRUE(log.mentions("invalid map<K, T> key"));
}

} // namespace
} // namespace keldo::test

/*
 * Feeds inputs to a toggle component and checks that each one flips its state and is answered on
 * two pipes, "both" first and then "high" or "low". The fixture's flip helper delivers one input
 * and returns the pipes used and the value sent, so most tests are short sequences of flips. State
 * carries over from one flip to the next within a test, which makes the order of calls matter, and
 * a new start resets it.
 */
#include "keldo/cmp/builtin/toggle_component.h"

#include "builtin_harness.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/cmp/empty_message.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace
{

using keldo::cmp::builtin::Toggle_component;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using Sensor = keldo::pb::container::v1::sensors::Sensor;

struct Toggle : testing::Test
{
    // The pipes and the value of one input's outputs.
    std::pair<std::vector<std::string>, double> flip(keldo::cmp::Component::Input_message input = nullptr)
    {
        // Drops the outputs of earlier flips, so the result describes this input alone.
        toggle.outputs.clear();
        if (!input)
            input = std::make_shared<keldo::cmp::Empty_message>();
        EXPECT_TRUE(toggle.deliver("control", input));
        std::vector<std::string> pipes;
        // The toggle sends 0.0 or 1.0, so a remaining -1 means that no output came.
        double value = -1;
        for (const auto& e : toggle.outputs.all())
        {
            pipes.push_back(e.pipe);
            value = container_of(e.message).sensors(0).doublevalue(0);
            // Compares the timestamp objects and not just their times: an output shares the one of
            // its input.
            EXPECT_EQ(e.message->get_synchronization_timestamp(), input->get_synchronization_timestamp());
            EXPECT_EQ(e.message->get_source_id(), "toggle1");
        }
        return {pipes, value};
    }
    using Result = std::pair<std::vector<std::string>, double>;

    Builtin_harness<Toggle_component> toggle{"toggle1"};
};

TEST_F(Toggle, StartingHighTheFirstInputGoesLow)
{
    toggle.run();
    // The start state itself isn't sent. Starting high, the first input already flips to low and
    // sends 0.0; the second sends 1.0.
    EXPECT_EQ(flip(), (Result{{"both", "low"}, 0.0}));
    EXPECT_EQ(flip(), (Result{{"both", "high"}, 1.0}));
    EXPECT_EQ(flip(), (Result{{"both", "low"}, 0.0}));
}

TEST_F(Toggle, StartingLowTheFirstInputGoesHigh)
{
    toggle.set(Toggle_component::start_with_high_key, false).run();
    EXPECT_EQ(flip(), (Result{{"both", "high"}, 1.0}));
}

TEST_F(Toggle, SendsOneSensorNamedAfterTheInstance)
{
    toggle.run();
    // The input is a sensor message built from an empty list of values, yet the output still holds
    // exactly one value.
    flip(keldo::test::double_sensor_message({}));
    const auto all = toggle.outputs.all();
    ASSERT_EQ(all.size(), 2u);
    const auto both = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(all[0].message);
    const auto low = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(all[1].message);
    // The two pipes get separate message objects that share one inner payload object.
    EXPECT_NE(both, low);
    EXPECT_EQ(both->get_base_type_safe(), low->get_base_type_safe());
    const auto container = container_of(all[0].message);
    EXPECT_EQ(container.sourceid(), "toggle1");
    EXPECT_EQ(container.coordinates_size(), 1);
    EXPECT_EQ(container.data_size(), 0);
    ASSERT_EQ(container.sensors_size(), 1);
    const Sensor& sensor = container.sensors(0);
    EXPECT_EQ(sensor.name(), "toggle1");
    EXPECT_EQ(sensor.units().unitvalue(), keldo::pb::container::v1::units::Unit::Normalized);
    EXPECT_EQ(sensor.structure(), Sensor::SCALAR);
    EXPECT_EQ(sensor.data(), Sensor::DOUBLE);
    EXPECT_EQ(sensor.doublevalue_size(), 1);
    EXPECT_EQ(std::vector<int>(sensor.dimension().begin(), sensor.dimension().end()), std::vector<int>{1});
}

TEST_F(Toggle, AnyInputFlips)
{
    toggle.run();
    EXPECT_EQ(flip(std::make_shared<keldo::cmp::Compound_message>()).second, 0.0);
    // The 5.0 in the input plays no part in the result: the second flip gives 1.0 as it would for
    // an empty message.
    EXPECT_EQ(flip(keldo::test::double_sensor_message({5.0})).second, 1.0);
}

TEST_F(Toggle, StartResetsStateAndFirstLine)
{
    const std::string line = "Toggle 'toggle1' has been switched for the first time since start.";
    keldo::test::Captured_log log;
    toggle.run();
    flip();
    flip();
    // Two flips, one line: only the first flip after a start is logged.
    EXPECT_EQ(keldo::test::count_lines(log, "Debug", line), 1);
    // The third flip leaves the toggle low. If the state outlived the restart, the next flip would
    // send 1.0, so the 0.0 below proves the reset.
    flip();
    toggle.stop();
    toggle.start();
    EXPECT_EQ(flip().second, 0.0);
    EXPECT_EQ(keldo::test::count_lines(log, "Debug", line), 2);

    toggle.stop();
    // The flip before this also ended low, so the 0.0 at the end again shows a reset, this time
    // with an initialize between stop and start.
    EXPECT_TRUE(toggle.initialize());
    EXPECT_TRUE(toggle.start());
    EXPECT_EQ(flip().second, 0.0);
}

} // namespace

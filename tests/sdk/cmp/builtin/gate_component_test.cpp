/*
 * Checks a gate that forwards messages from "data" to "output" while open and is switched by the
 * number in a "control" message. The fixture's control sends such a number, and passes probes the
 * state by sending a real data message. Options for the start state, the element index and single
 * pass are set before run.
 */
#include "keldo/cmp/builtin/gate_component.h"

#include "builtin_harness.h"
#include "keldo/cmp/empty_message.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using keldo::cmp::builtin::Gate_component;
using keldo::test::Builtin_harness;
using keldo::test::double_sensor_message;
using Sensor = keldo::pb::container::v1::sensors::Sensor;

struct Gate : testing::Test
{
    // Whether a data message passes now.
    bool passes()
    {
        // A new message each time, so the pointer comparison below proves that this very message
        // came through. Probing is not neutral: with single pass on, a call that returns true also
        // closes the gate.
        const auto data = std::make_shared<keldo::cmp::Empty_message>();
        const auto before = gate.outputs.count();
        gate.deliver("data", data);
        if (gate.outputs.count() == before)
            return false;
        EXPECT_EQ(gate.outputs.on("output").back(), data);
        return true;
    }
    void control(std::vector<double> values)
    {
        gate.deliver("control", double_sensor_message(std::move(values)));
    }

    Builtin_harness<Gate_component> gate{"gate1"};
};

TEST_F(Gate, ControlValuesOpenAndClose)
{
    gate.run();
    struct Case
    {
        double value;
        bool open;
    };
    // Only values above zero open the gate. NaN closes it, since no comparison with NaN holds. The
    // expected states alternate, so every row after the first has to switch the gate.
    const Case cases[] = {{0.0, false},  {1.0, true}, {-0.0, false},        {1e-300, true},
                          {-5.0, false}, {2.0, true}, {std::nan(""), false}};
    for (const Case& c : cases)
    {
        control({c.value});
        EXPECT_EQ(passes(), c.open) << c.value;
    }
}

// Every value here is zero and would close the gate if it were read. It stays open, because the
// first sensor is not declared DOUBLE and the second, which is, is not consulted.
TEST_F(Gate, OnlyADoubleFirstSensorIsRead)
{
    gate.run();
    const auto make = [](Sensor::DataType type, bool set_type)
    {
        keldo::pb::container::v1::BaseType base_type;
        base_type.set_sourceid("");
        auto* first = base_type.add_sensors();
        if (set_type)
            first->set_data(type);
        first->add_doublevalue(0.0);
        first->add_floatvalue(0.0f);
        first->add_intvalue(0);
        auto* second = base_type.add_sensors();
        second->set_data(Sensor::DOUBLE);
        second->add_doublevalue(0.0);
        return keldo::test::wrap(std::move(base_type));
    };
    gate.deliver("control", make(Sensor::FLOAT, true));
    gate.deliver("control", make(Sensor::INTEGER, true));
    gate.deliver("control", make(Sensor::DOUBLE, false));
    EXPECT_TRUE(passes());
}

// With index 2, a list of two values has no such element and leaves the gate as it was. In the
// longer list only the third value counts, and its 0.0 closes the gate.
TEST_F(Gate, TheElementIndexPicksTheValue)
{
    gate.set(Gate_component::element_index_key, 2u).run();
    control({0.0, 0.0});
    EXPECT_TRUE(passes());
    control({1.0, 1.0, 0.0});
    EXPECT_FALSE(passes());
}

// 2147483648 is one more than a signed 32-bit integer holds. The setting itself raises no
// complaint; the error comes with the control message, and the gate keeps its state.
TEST_F(Gate, AnIndexBeyondIntegersIsReported)
{
    gate.set(Gate_component::element_index_key, 2147483648u).run();
    keldo::test::Captured_log log;
    control({0.0});
    EXPECT_TRUE(
        log.contains("Gate 'gate1': Exception while processing an input message: keldo: Cast to failed."));
    EXPECT_TRUE(passes());
}

TEST_F(Gate, SinglePassClosesAfterOneMessage)
{
    gate.set(Gate_component::single_pass_key, true).run();
    EXPECT_TRUE(passes());
    EXPECT_FALSE(passes());
    control({1.0});
    EXPECT_TRUE(passes());
    EXPECT_FALSE(passes());
}

TEST_F(Gate, StartsClosedWhenAsked)
{
    gate.set(Gate_component::open_on_start_key, false).run();
    EXPECT_FALSE(passes());
    control({1.0});
    EXPECT_TRUE(passes());
    // The gate is open at this point, so the restart has to bring back the configured start state.
    gate.stop();
    gate.start();
    EXPECT_FALSE(passes());
}

// Opening a gate that is already open is no switch, so the first 1.0 logs nothing and the 0.0 logs
// the line. After a restart the gate is open again and the next 0.0 counts as a first switch.
TEST_F(Gate, LogsTheFirstSwitchOfEachRun)
{
    const std::string line = "Gate 'gate1' has been switched for the first time since start.";
    keldo::test::Captured_log log;
    gate.run();
    control({1.0});
    EXPECT_EQ(keldo::test::count_lines(log, "Debug", line), 0);
    control({0.0});
    control({1.0});
    EXPECT_EQ(keldo::test::count_lines(log, "Debug", line), 1);
    gate.stop();
    gate.start();
    control({0.0});
    EXPECT_EQ(keldo::test::count_lines(log, "Debug", line), 2);
}

} // namespace

/*
 * Runs the PTZ button mapper and the PTZ button sensor alone in a harness, without an engine. A
 * test sets properties, runs the component, delivers containers to "input" and reads the
 * containers recorded on "output". The mapper replaces pressed keys by their mapped ones; the
 * sensor works in both directions, turning presses into sensor values and positive sensor values
 * into presses. Properties are set before run(), and messages are delivered after it. Log lines
 * are counted as well, since the components report their first piece of work once.
 */
#include "keldo/cmp/builtin/ptz_button_mapper.h"
#include "keldo/cmp/builtin/ptz_button_sensor.h"

#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using keldo::cmp::builtin::Ptz_button_mapper;
using keldo::cmp::builtin::Ptz_button_sensor;
using namespace keldo::test; // the harness, the sensor fills and the log checks
namespace pbc = keldo::pb::container::v1;
using Command = pbc::commands::Command;

// Builds one PTZ command for "cam1". The stop flag and the id have nothing to do with the keys;
// they are there so that a test can see whether the other fields survive the mapping.
pbc::BaseType with_ptz_command(std::vector<std::string> pressed)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("joystick");
    Command& command = *base_type.add_commands();
    command.set_mytype(Command::PTZ);
    auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
    ptz.set_id("cam1");
    ptz.set_stop(true);
    for (auto& key : pressed)
        ptz.add_buttonidpressed(key);
    return base_type;
}

// The command index must exist. A command without the PTZ extension gives an empty list, because
// GetExtension then returns the default instance.
std::vector<std::string> pressed(const pbc::BaseType& base_type, int command = 0)
{
    const auto& ptz = base_type.commands(command).GetExtension(pbc::commands::PTZ::ptzCommand);
    return std::vector<std::string>(ptz.buttonidpressed().begin(), ptz.buttonidpressed().end());
}

// Wraps the entries as property values and hands them over in one call, in order. The order
// matters because a later entry for the same key replaces an earlier one.
void set_maps(Builtin_harness<Ptz_button_mapper>& mapper, std::vector<keldo::cmp::Key_value> maps)
{
    std::vector<keldo::cmp::Property_value> values(maps.begin(), maps.end());
    mapper.component->properties().get_property("key_values")->set_values(std::move(values));
}

TEST(Ptz_button_mapper, MapsEachKeyOnceAndTheLastEntryOfAKeyWins)
{
    Builtin_harness<Ptz_button_mapper> mapper{"mapper1"};
    // A to B and B to C would chain if results were mapped again, and D has two entries. The input
    // A, B, X, D therefore becomes B, C, X, F: X has no map and stays, and D takes its last entry.
    set_maps(mapper, {{"one", "A", "B"}, {"two", "B", "C"}, {"three", "D", "E"}, {"four", "D", "F"}});
    mapper.run();
    const auto input = safe_message(with_ptz_command({"A", "B", "X", "D"}));
    EXPECT_TRUE(mapper.deliver("input", input));
    const auto outputs = mapper.outputs.on("output");
    ASSERT_EQ(outputs.size(), 1u);
    const auto out = container_of(outputs[0]);
    EXPECT_EQ(pressed(out), (std::vector<std::string>{"B", "C", "X", "F"}));
    EXPECT_TRUE(out.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).stop());
    EXPECT_EQ(out.commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).id(), "cam1");
    // The mapping is done on a copy; the delivered message still holds its original keys, which
    // matters when other receivers share it.
    EXPECT_EQ(pressed(container_of(input)), (std::vector<std::string>{"A", "B", "X", "D"}));
}

// No maps are set here, so the component works with the default value of its property. The debug
// line marks the first key that was mapped, and the test follows when it is written.
TEST(Ptz_button_mapper, DefaultMapCountsAsAMappingOncePerStart)
{
    Builtin_harness<Ptz_button_mapper> mapper{"mapper1"};
    const std::string line = "PTZ Button Mapper 'mapper1' has mapped for the first time.";
    Captured_log log;
    mapper.run();
    auto no_commands = container_with_sensors({});
    auto serial = with_ptz_command({""});
    // The PTZ extension with its key stays in the command, but the type now says SERIAL, so the
    // mapper must go by the type and leave the key alone.
    serial.mutable_commands(0)->set_mytype(Command::SERIAL);
    pbc::BaseType bare;
    bare.set_sourceid("");
    // The opposite case: the type is PTZ but there is no extension and hence no key.
    bare.add_commands()->set_mytype(Command::PTZ);
    for (const auto& unchanged : {no_commands, serial, bare})
        mapper.deliver("input", safe_message(unchanged));
    // All three are still forwarded, without counting as mapped.
    EXPECT_EQ(mapper.outputs.count(), 3u);
    EXPECT_EQ(count_lines(log, "Debug", line), 0);
    mapper.deliver("input", safe_message(with_ptz_command({"", "Z"})));
    EXPECT_EQ(pressed(container_of(mapper.outputs.on("output").back())), (std::vector<std::string>{"", "Z"}));
    mapper.deliver("input", safe_message(with_ptz_command({""})));
    // Two messages with a mapped key have passed by now, yet the line was written once.
    EXPECT_EQ(count_lines(log, "Debug", line), 1);
    // A stop and start resets the first-time state, so the next mapping writes the line again and
    // the total becomes 2.
    mapper.stop();
    mapper.start();
    mapper.deliver("input", safe_message(with_ptz_command({""})));
    EXPECT_EQ(count_lines(log, "Debug", line), 2);
}

// From command to sensor: each press of the configured key adds one sensor. F, Z, F with the key F
// gives two sensors, not one, and Z gives none.
TEST(Ptz_button_sensor, PressesBecomeSensors)
{
    Builtin_harness<Ptz_button_sensor> sensor{"bs1"};
    sensor.set("button_value", std::string("F")).run();
    auto input = with_ptz_command({"F", "Z", "F"});
    // A command of another type adds no sensor and stays in the container, so the output still has
    // two commands.
    input.add_commands()->set_mytype(Command::SERIAL);
    sensor.deliver("input", safe_message(input));
    const auto out = container_of(sensor.outputs.on("output").at(0));
    ASSERT_EQ(out.sensors_size(), 2);
    for (const Sensor& s : out.sensors())
    {
        EXPECT_EQ(s.data(), Sensor::DOUBLE);
        EXPECT_EQ(s.structure(), Sensor::SCALAR);
        EXPECT_EQ(s.doublevalue_size(), 1);
        EXPECT_EQ(s.doublevalue(0), 1.0);
        EXPECT_EQ(s.dimension_size(), 1);
        EXPECT_EQ(s.units().unitvalue(), pbc::units::Unit::Normalized);
        EXPECT_FALSE(s.has_name());
    }
    EXPECT_EQ(out.commands_size(), 2);
    EXPECT_EQ(pressed(out), (std::vector<std::string>{"F", "Z", "F"}));
}

// From sensor to command: the element at the configured index of a sensor's double list presses
// the button when it is greater than 0.
TEST(Ptz_button_sensor, PositiveValuesPressTheButton)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With index 1 the second element decides. {0.0, 0.5} presses; 0.0 and -1.0 do not; {0.5} has
    // no second element; NaN is not greater than 0. The float and integer lists hold positive
    // values but are not looked at.
    const std::vector<std::pair<std::function<void(Sensor&)>, bool>> cases = {
        {doubles({0.0, 0.5}), true}, {doubles({0.0, 0.0}), false}, {doubles({0.0, -1.0}), false},
        {doubles({0.5}), false},     {doubles({0.0, nan}), false}, {floats({1.0f, 1.0f}), false},
        {ints({1, 1}), false},
    };
    for (const auto& [fill, presses] : cases)
    {
        // Run with and without a PTZ id, because the id field must be left unset, not set to an
        // empty text, when none is configured.
        for (const std::string ptz_id : {"", "dome"})
        {
            Builtin_harness<Ptz_button_sensor> sensor;
            sensor.set("element_index_id", std::uint32_t(1))
                .set("button_value", std::string("K"))
                .set("button_ptz_id", ptz_id)
                .run();
            sensor.deliver("input", sensors_message({fill}));
            const auto out = container_of(sensor.outputs.on("output").at(0));
            ASSERT_EQ(out.commands_size(), presses ? 1 : 0);
            if (!presses)
                continue;
            const Command& command = out.commands(0);
            EXPECT_EQ(command.mytype(), Command::PTZ);
            EXPECT_FALSE(command.has_commandid());
            EXPECT_EQ(pressed(out), std::vector<std::string>{"K"});
            const auto& ptz = command.GetExtension(pbc::commands::PTZ::ptzCommand);
            EXPECT_EQ(ptz.has_id(), !ptz_id.empty());
            EXPECT_EQ(ptz.id(), ptz_id);
        }
    }
}

// The index 2147483648 is 2^31, one more than a signed 32-bit integer can hold. It matters only
// once a list of doubles is looked at.
TEST(Ptz_button_sensor, DebugLineForTheFirstMessageAndLargeIndex)
{
    Builtin_harness<Ptz_button_sensor> sensor{"bs1"};
    const std::string line = "PTZ Button Sensor 'bs1' has functioned for the first time.";
    Captured_log log;
    sensor.set("element_index_id", std::uint32_t(2147483648u)).run();
    // A float sensor and an empty container are both forwarded, as neither holds a double list to
    // index, and the debug line is written for the first of them.
    EXPECT_TRUE(sensor.deliver("input", sensors_message({floats({1.0f})})));
    EXPECT_TRUE(sensor.deliver("input", sensors_message({})));
    EXPECT_EQ(count_lines(log, "Debug", line), 1);
    // With a double list present, delivery reports failure and nothing is sent, so the output
    // count stays at 2.
    EXPECT_FALSE(sensor.deliver("input", sensors_message({doubles({1.0})})));
    EXPECT_EQ(sensor.outputs.count(), 2u);
}

} // namespace

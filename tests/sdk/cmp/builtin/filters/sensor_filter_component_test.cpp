/*
 * Checks a filter that forwards a container with only the sensors chosen by name or by position,
 * and sends nothing when none is chosen. Each test sets the name or the index before run, delivers
 * containers to "input" and reads "output". The chosen sensors keep their order and values, the
 * rest of the container goes along, and the input message itself must stay unchanged.
 */
#include "keldo/cmp/builtin/sensor_filter_component.h"

#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace
{

using keldo::cmp::builtin::Sensor_filter_component;
using keldo::test::Builtin_harness;
using keldo::test::Sensor;
using namespace keldo::test; // the sensor fills

// Gives one entry per sensor, in order, so that comparing lists checks count, order and names
// together. A sensor without a name gets a marker instead of being left out.
std::vector<std::string> names(const std::vector<Sensor>& sensors)
{
    std::vector<std::string> result;
    for (const auto& s : sensors)
        result.push_back(s.has_name() ? s.name() : "<none>");
    return result;
}

TEST(Sensor_filter, SelectsByNameOrPosition)
{
    struct Case
    {
        std::string name;
        std::uint32_t index;
        std::vector<std::string> expected; // empty: nothing sent
    };
    // A given name overrides the index: C stands at position 2, yet {"C", 3} selects it and not
    // the B at position 3. Names match by case, so "b" finds nothing, and a name selects every
    // sensor that bears it. Positions count from 0, so 4 lies just past the four sensors.
    const std::vector<Case> cases = {
        {"B", 0, {"B", "B"}}, {"", 1, {"B"}},        {"", 4, {}},
        {"b", 0, {}},         {"", 4294967295u, {}}, {"C", 3, {"C"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "name '" << c.name << "', index " << c.index);
        Builtin_harness<Sensor_filter_component> filter{"filter1"};
        filter.set("sensor_name_id", c.name).set("sensor_index_id", c.index).run();
        auto base_type = container_with_sensors(
            {named("A", doubles({1})), named("B", doubles({2})), named("C"), named("B", ints({4}))});
        // The source id and the coordinate are set only to show below that selecting sensors does
        // not strip the rest of the container.
        base_type.set_sourceid("camera");
        base_type.add_coordinates()->set_mytype(keldo::pb::container::v1::coordinates::Coordinate::Time);
        const auto input = safe_message(base_type);
        // Delivery succeeds even when nothing is selected; an empty selection is not an error.
        EXPECT_TRUE(filter.deliver("input", input));
        const auto outputs = filter.outputs.on("output");
        if (c.expected.empty())
        {
            EXPECT_TRUE(outputs.empty());
            continue;
        }
        ASSERT_EQ(outputs.size(), 1u);
        const auto sensors = sensors_of(outputs[0]);
        EXPECT_EQ(names(sensors), c.expected);
        const auto out = container_of(outputs[0]);
        EXPECT_EQ(out.sourceid(), "camera");
        EXPECT_EQ(out.coordinates_size(), 1);
        // The input keeps all its sensors.
        EXPECT_EQ(sensors_of(input).size(), 4u);
    }
}

// The sensor between the two matches has no name and must be skipped. The matches hold different
// element types, which shows that sensors are forwarded whole.
TEST(Sensor_filter, NamedSelectionKeepsTheWholeSensorsInOrder)
{
    Builtin_harness<Sensor_filter_component> filter;
    filter.set("sensor_name_id", std::string("B")).run();
    filter.deliver("input",
                   sensors_message({named("B", doubles({1, 2})), [](Sensor& s) { s.add_intvalue(1); },
                                    named("B", texts({"x"}))}));
    const auto outputs = filter.outputs.on("output");
    ASSERT_EQ(outputs.size(), 1u);
    const auto sensors = sensors_of(outputs[0]);
    ASSERT_EQ(sensors.size(), 2u);
    EXPECT_EQ(sensors[0].doublevalue_size(), 2);
    EXPECT_EQ(sensors[1].strvalue(0), "x");
}

TEST(Sensor_filter, SensorWithoutNameIsNeverSelectedByName)
{
    Builtin_harness<Sensor_filter_component> filter;
    filter.set("sensor_name_id", std::string("x")).run();
    filter.deliver("input", sensors_message({doubles({1})}));
    EXPECT_EQ(filter.outputs.count(), 0u);
}

// The line belongs to the first selection that succeeds, not to the first message. With index 1, a
// message of one sensor selects nothing and logs nothing; the next, with two sensors, logs the
// line. A restart allows it once more.
TEST(Sensor_filter, DebugLineOncePerStart)
{
    Builtin_harness<Sensor_filter_component> filter{"filter1"};
    const std::string line = "Sensor filter 'filter1' has functioned for the first time since start.";
    Captured_log log;
    filter.set("sensor_index_id", std::uint32_t(1)).run();
    filter.deliver("input", sensors_message({doubles({1})}));
    EXPECT_EQ(count_lines(log, "Debug", line), 0);
    filter.deliver("input", sensors_message({doubles({1}), doubles({2})}));
    filter.deliver("input", sensors_message({doubles({1}), doubles({2})}));
    EXPECT_EQ(count_lines(log, "Debug", line), 1);
    filter.stop();
    filter.start();
    filter.deliver("input", sensors_message({doubles({1}), doubles({2})}));
    EXPECT_EQ(count_lines(log, "Debug", line), 2);
}

} // namespace

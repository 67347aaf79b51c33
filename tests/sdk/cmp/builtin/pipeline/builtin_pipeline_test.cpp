// Builtin components inside a pipeline run by the synchronous scheduler
// engine: the clock feeding test sinks and the constant value, and the clock's
// RPC set answered by the component the engine built.
#include "../builtin_pipeline_fixture.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/builtin/clock_component.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/component/component_outputs.h"
#include "support/component/component_rpc.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace keldo::test;
namespace proto = keldo::pb::controlmessages::v1;
namespace pbc = keldo::pb::container::v1;

const std::string clock_type = "keldo::cmp::msg::Clock_component";
const std::string constant_type = "keldo::cmp::msg::Constant_value";

using Builtin_pipeline = Engine_test;

// A clock of 4 Hz ticks 4 or 5 times in one second (first tick at start);
// checked as 3 to 6 for a loaded machine.
TEST_F(Builtin_pipeline, clock_at_4_hz_ticks_4_to_5_times_a_second_into_a_sink)
{
    const auto engine =
        build_builtin_engine(v2_pipeline(component(1, "clock", clock_type, property("frequency", "4")) +
                                         component(2, "sink", sink_type()) + connection(1, "output", 2, "input")));
    ASSERT_NE(engine, nullptr);
    const auto clock = any_component(*engine, "clock");
    ASSERT_NE(clock, nullptr);
    Component_outputs ticks(*clock);

    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    engine->stop();
    const auto count = ticks.count();
    EXPECT_GE(count, 3u);
    EXPECT_LE(count, 6u);
    for (const auto& tick : ticks.all())
    {
        const auto container = container_of(tick.message);
        EXPECT_EQ(container.sourceid(), "clock");
        ASSERT_EQ(container.sensors_size(), 1);
        ASSERT_EQ(container.sensors(0).doublevalue_size(), 1);
        EXPECT_EQ(container.sensors(0).doublevalue(0), 1.0);
    }
    const auto sink = component_of(*engine, "sink");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->get_state(), keldo::cmp::component_state::Initialized);
}

proto::RPCResponse rpc_set(keldo::cmp::Component& component, const std::vector<std::string>& args)
{
    return keldo::test::component_rpc(component, "set", args);
}

// The clock the engine built answers "set": an unparsable frequency gets the
// parse error and keeps the value; a number is taken and read back.
TEST_F(Builtin_pipeline, clock_rpc_set_of_the_engine_built_clock)
{
    const auto engine =
        build_builtin_engine(v2_pipeline(component(1, "clock", clock_type, property("frequency", "4")) +
                                         component(2, "sink", sink_type()) + connection(1, "output", 2, "input")));
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(engine->initialize());
    const auto clock = any_component(*engine, "clock");
    ASSERT_NE(clock, nullptr);

    struct Case
    {
        const char* text;
        bool refused;
        double held;
    };
    const std::vector<Case> cases = {
        {"abc", true, 4.0},
        {"1e", true, 4.0},
        {"2.5", false, 2.5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto response = rpc_set(*clock, {"frequency", c.text});
        std::string errors;
        for (const auto& error : response.errors())
            errors += error + "\n";
        if (c.refused)
            EXPECT_NE(errors.find(std::string("Cannot parse property value '") + c.text + "'"), std::string::npos)
                << errors;
        else
            EXPECT_EQ(errors, "");
        EXPECT_EQ(std::get<double>(clock->properties().get_property("frequency")->get_value()), c.held);
        ASSERT_EQ(response.propertyvalues_size(), 1);
        EXPECT_EQ(response.propertyvalues(0).key(), "frequency");
    }
}

// The clock triggers a constant value of an unsigned type: "-1" wraps modulo
// 2^32, as property values of unsigned type do, and "-1,7" gives a vector.
TEST_F(Builtin_pipeline, constant_value_of_unsigned_minus_one_wraps_around)
{
    struct Case
    {
        const char* type;
        const char* value;
        std::vector<unsigned long long> expected;
    };
    const std::vector<Case> cases = {
        {"UNSIGNED_INTEGER", "-1", {4294967295ull}},
        {"UNSIGNED_INTEGER", "-1,7", {4294967295ull, 7ull}},
        {"UNSIGNED_LONG", "-1", {18446744073709551615ull}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        const auto engine = build_builtin_engine(
            v2_pipeline(component(1, "clock", clock_type, property("frequency", "20")) +
                        component(2, "constant", constant_type,
                                  property("type_id", c.type) + property("value_id", c.value)) +
                        component(3, "sink", sink_type()) + connection(1, "output", 2, "input") +
                        connection(2, "output", 3, "input")));
        ASSERT_NE(engine, nullptr);
        const auto constant = any_component(*engine, "constant");
        ASSERT_NE(constant, nullptr);
        Component_outputs sent(*constant);
        ASSERT_TRUE(engine->initialize());
        ASSERT_TRUE(engine->start());
        EXPECT_TRUE(wait_until([&] { return sent.count() >= 2; }));
        engine->stop();
        const auto outputs = sent.on("output");
        ASSERT_FALSE(outputs.empty());
        const auto container = container_of(outputs.front());
        ASSERT_EQ(container.sensors_size(), 1);
        const auto& sensor = container.sensors(0);
        std::vector<unsigned long long> values;
        for (const auto v : sensor.unsignedintvalue())
            values.push_back(v);
        for (const auto v : sensor.unsignedlongvalue())
            values.push_back(v);
        EXPECT_EQ(values, c.expected);
        ASSERT_EQ(sensor.dimension_size(), 1);
        EXPECT_EQ(sensor.dimension(0), static_cast<int>(c.expected.size()));
    }
}

} // namespace

/*
 * Drives a clock component through the harness and checks its ticks, its period and its RPC
 * methods. Ticks arrive on their own after the start, so the tick tests wait for a count of
 * outputs and stop the clock before reading them. The RPC tests send a method with text arguments
 * and compare the answer with the property in the container and with the change events that the
 * fixture counts. One test calls the clock's own initialize and looks at the runnable it creates,
 * without any ticking.
 */
#include "keldo/cmp/builtin/clock_component.h"
#include "keldo/run/blocking_runnable.h"

#include "builtin_harness.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "support/captured_log.h"
#include "support/component/component_rpc.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>

namespace
{

using keldo::cmp::builtin::Clock_component;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using keldo::test::wait_until;
namespace proto = keldo::pb::controlmessages::v1;
using Sensor = keldo::pb::container::v1::sensors::Sensor;

proto::RPCResponse call(keldo::cmp::Component& component, const std::string& method,
                        const std::vector<std::string>& args)
{
    return keldo::test::component_rpc(component, method, args);
}

// Turns the answer into pairs of key and text, in the order of the answer. Only the first value of
// a property is kept, and a property without values gives an empty text instead of being dropped.
std::vector<std::pair<std::string, std::string>> values_of(const proto::RPCResponse& response)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& property : response.propertyvalues())
        result.emplace_back(property.key(), property.values_size() ? property.values(0).stringvalue() : "");
    return result;
}

double frequency(Clock_component& clock)
{
    // std::get throws when the property holds another type, so each read also checks that the
    // frequency is still a double.
    return std::get<double>(clock.properties().get_property("frequency")->get_value());
}

struct Clock : testing::Test
{
    Clock()
    {
        clock.component->processing_subject().subject_signal().connect(
            [this](const keldo::cmp::Component_change_event& event)
            {
                // Events are told apart by number, and only number 3 is counted. The tests expect
                // one for each `set` of the frequency that carries a value, even when that value
                // is refused.
                if (static_cast<int>(event) == 3)
                    ++rpc_events;
            });
    }
    Builtin_harness<Clock_component> clock{"clock1"};
    // Atomic, so that the count is right whichever thread raises the signal.
    std::atomic<int> rpc_events{0};
};

TEST_F(Clock, DeclaresItsFrequency)
{
    const auto property = clock.component->properties().get_property("frequency");
    EXPECT_EQ(property->display_name().str(), "Frequency");
    EXPECT_EQ(property->description().str(), "A frequency in herz, i.e. ticks per second.");
    EXPECT_EQ(frequency(*clock.component), 1.0);
    EXPECT_EQ(property->valid_values(), nullptr);
}

TEST_F(Clock, TicksAtOnceWithOneSensor)
{
    clock.run();
    // An assertion, not an expectation: front() below must not be called on an empty list.
    ASSERT_TRUE(wait_until([&] { return clock.outputs.count() >= 1; }));
    clock.stop();
    const auto emitted = clock.outputs.all().front();
    EXPECT_EQ(emitted.pipe, "output");
    EXPECT_EQ(emitted.source_id, "clock1");
    const auto container = container_of(emitted.message);
    EXPECT_EQ(container.sourceid(), "clock1");
    EXPECT_EQ(container.coordinates_size(), 1);
    ASSERT_EQ(container.sensors_size(), 1);
    const Sensor& sensor = container.sensors(0);
    EXPECT_EQ(sensor.name(), "clock1");
    EXPECT_EQ(sensor.units().unitvalue(), keldo::pb::container::v1::units::Unit::Unknown);
    EXPECT_EQ(sensor.structure(), Sensor::SCALAR);
    EXPECT_EQ(sensor.data(), Sensor::DOUBLE);
    ASSERT_EQ(sensor.doublevalue_size(), 1);
    EXPECT_EQ(sensor.doublevalue(0), 1.0);
    EXPECT_EQ(std::vector<int>(sensor.dimension().begin(), sensor.dimension().end()), std::vector<int>{1});
    EXPECT_EQ(container.data_size(), 0);
}

TEST_F(Clock, TicksOncePerPeriod)
{
    // 20 ticks per second make a period of 1 / 20 = 0.05 s. The value has to be set before run(),
    // because initialize fixes the period.
    clock.set("frequency", 20.0);
    // Taken before the start, so that the span covers every period between the ticks. Four periods
    // are 200 ms; the bound of 195 leaves 5 ms of tolerance. The steady clock does not jump when
    // the system time is changed.
    const auto started = std::chrono::steady_clock::now();
    clock.run();
    ASSERT_TRUE(wait_until([&] { return clock.outputs.count() >= 5; }));
    // Five ticks, the first at the start: at least four periods of 50 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(195));
    clock.stop();
    const auto all = clock.outputs.all();
    // Strictly less: the fifth tick must carry a later time stamp than the first. Both indices
    // exist, as at least five outputs were awaited.
    EXPECT_LT(container_of(all[0].message)
                  .coordinates(0)
                  .GetExtension(keldo::pb::container::v1::coordinates::Time::coordinate)
                  .stamp(),
              container_of(all[4].message)
                  .coordinates(0)
                  .GetExtension(keldo::pb::container::v1::coordinates::Time::coordinate)
                  .stamp());
}

// Exposes the runnables that the component base would start.
struct Exposed_clock : Clock_component
{
    using Clock_component::create_blocking_runnables;
    using Clock_component::initialize;
};

TEST(Clock_period, IsTheInverseOfTheFrequency)
{
    Exposed_clock clock;
    const keldo::cmp::Component_context context;
    clock.properties().get_property("frequency")->set_value(keldo::cmp::Property_value(25.0));
    // Stores the period, here 1 / 25 = 0.04 s, which create_blocking_runnables reads afterwards.
    ASSERT_TRUE(clock.initialize(context));
    const auto runnables = clock.create_blocking_runnables(context);
    ASSERT_EQ(runnables.size(), 1u);
    const auto ticker = std::dynamic_pointer_cast<keldo::run::Blocking_runnable>(runnables[0]);
    // The cast gives null for a runnable of another type, which must not be dereferenced below.
    ASSERT_TRUE(ticker);
    EXPECT_DOUBLE_EQ(ticker->period(), 0.04);
    EXPECT_EQ(ticker->start_policy(), 0);
    // A frequency set later changes the period only at the next initialize.
    clock.properties().get_property("frequency")->set_value(keldo::cmp::Property_value(2.0));
    EXPECT_DOUBLE_EQ(
        std::dynamic_pointer_cast<keldo::run::Blocking_runnable>(clock.create_blocking_runnables(context)[0])
            ->period(),
        0.04);

    // Without initialize there is no stored period, and asking for the runnables throws instead of
    // falling back to a default.
    Exposed_clock uninitialized;
    EXPECT_THROW(uninitialized.create_blocking_runnables(context), std::bad_optional_access);
}

TEST_F(Clock, RefusesAFrequencyWithoutPeriod)
{
    // None of these has a usable inverse: 1 / 0 is infinite, -1 gives a negative period, NaN stays
    // NaN, and an infinite frequency would give a period of 0.
    for (const double f : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        // A new log for each value, so that a message from an earlier pass cannot satisfy the
        // check.
        keldo::test::Captured_log log;
        // The property itself takes the value when it is set this way; the refusal comes from
        // initialize.
        clock.set("frequency", f);
        EXPECT_FALSE(clock.initialize());
        EXPECT_TRUE(log.contains("Clock 'clock1': Exception during initialization: keldo::cmp: The value of "
                                 "property 'frequency' is not valid."));
    }
    // A failed initialize is not final: with a valid frequency the same component initializes.
    clock.set("frequency", 2.0);
    EXPECT_TRUE(clock.initialize());
}

TEST_F(Clock, GetCapabilitiesHidesTheBaseProperties)
{
    const auto response = call(*clock.component, "get_capabilities", {});
    // The container also holds "instance_id", but the capabilities list the frequency alone.
    ASSERT_EQ(response.properties_size(), 1);
    EXPECT_EQ(response.properties(0).id(), "frequency");
    std::set<std::string> methods;
    for (const auto& m : response.methoddescriptions())
        methods.insert(m.name());
    EXPECT_EQ(methods, (std::set<std::string>{"get_capabilities", "get", "set"}));
}

TEST_F(Clock, GetReturnsTheNamedValues)
{
    // A hidden name and an unknown one are both left out of the answer without an error.
    const auto response = call(*clock.component, "get", {"frequency", "instance_id", "none"});
    EXPECT_EQ(values_of(response), (std::vector<std::pair<std::string, std::string>>{{"frequency", "1"}}));
    EXPECT_EQ(response.errors_size(), 0);
}

TEST_F(Clock, SetChangesTheFrequencyButNotThePeriod)
{
    clock.run();
    const auto response = call(*clock.component, "set", {"frequency", "2.5"});
    EXPECT_EQ(response.errors_size(), 0);
    // The answer carries the value as it stands after the call, written as text.
    EXPECT_EQ(values_of(response), (std::vector<std::pair<std::string, std::string>>{{"frequency", "2.5"}}));
    EXPECT_EQ(frequency(*clock.component), 2.5);
    EXPECT_EQ(rpc_events, 1);
    clock.stop();
}

TEST_F(Clock, SetReportsATextThatIsNoNumber)
{
    // Initialized but not started: `set` is answered all the same, and no ticks are involved.
    clock.initialize();
    const auto response = call(*clock.component, "set", {"frequency", "often"});
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_NE(response.errors(0).find("Cannot parse property value 'often'"), std::string::npos);
    // The text was not parsed, so the default of 1 stays and is what the answer reports.
    EXPECT_EQ(values_of(response), (std::vector<std::pair<std::string, std::string>>{{"frequency", "1"}}));
    EXPECT_EQ(rpc_events, 1);
}

TEST_F(Clock, SetRefusesAFrequencyWithoutPeriodAndAnswersTheValueThatStays)
{
    clock.initialize();
    // These texts, "inf" and "nan" included, do parse as doubles. They are refused as invalid
    // values, with another error than the one for a text like "often".
    for (const std::string text : {"0", "-1", "inf", "-inf", "nan"})
    {
        SCOPED_TRACE(text);
        // All passes share one clock and its counter, so each compares with the count before its
        // own call.
        const int events_before = rpc_events;
        const auto response = call(*clock.component, "set", {"frequency", text});
        ASSERT_EQ(response.errors_size(), 1);
        EXPECT_EQ(response.errors(0),
                  "Clock 'clock1': Exception in RPC method 'set': keldo::cmp: The value of "
                  "property 'frequency' is not valid.");
        EXPECT_EQ(values_of(response),
                  (std::vector<std::pair<std::string, std::string>>{{"frequency", "1"}}));
        EXPECT_EQ(frequency(*clock.component), 1.0);
        EXPECT_EQ(rpc_events, events_before + 1);
    }
}

TEST_F(Clock, SetWithOneArgumentDoesNothing)
{
    clock.initialize();
    // A name without a value is ignored: no error, no value in the answer and no event.
    const auto response = call(*clock.component, "set", {"frequency"});
    EXPECT_EQ(response.errors_size(), 0);
    EXPECT_EQ(response.propertyvalues_size(), 0);
    EXPECT_EQ(rpc_events, 0);
}

TEST_F(Clock, SetOfAHiddenPropertySetsNothing)
{
    clock.initialize();
    const auto response = call(*clock.component, "set", {"instance_id", "other"});
    EXPECT_EQ(response.propertyvalues_size(), 0);
    // The container is read directly, since the empty answer alone would not show that the id is
    // unchanged.
    EXPECT_EQ(clock.component->properties().get_property("instance_id")->get_value(),
              keldo::cmp::Property_value(std::string("clock1")));
}

TEST_F(Clock, UnknownMethodsAreAnsweredWithAnError)
{
    const auto response = call(*clock.component, "reset", {});
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_NE(response.errors(0).find("Unhandled RPC method."), std::string::npos);
}

} // namespace

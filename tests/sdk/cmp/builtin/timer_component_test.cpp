/*
 * Runs a timer component in a test harness and checks what it emits, when it emits and how it
 * stops. The usual path is to set properties, call run, poll until enough outputs have been
 * collected, stop, and then read them. The payload and the message type together decide the
 * content of a message, while interval and offset decide its timing. One test works without the
 * harness and reads the period straight from the runnable that the timer creates.
 */
#include "keldo/cmp/builtin/timer_component.h"
#include "keldo/run/blocking_runnable.h"

#include "builtin_harness.h"
#include "support/captured_log.h"
#include "support/log_lines.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using keldo::cmp::builtin::Timer_component;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using keldo::test::wait_until;
using Sensor = keldo::pb::container::v1::sensors::Sensor;

struct Timer : testing::Test
{
    Builtin_harness<Timer_component> timer{"timer1"};

    // Treats the count as a lower limit, because the timer may emit more between the last poll and
    // the stop. Tests that then index into the outputs assert on the result, so that they end
    // before reading an element that isn't there.
    bool wait_for(std::size_t count)
    {
        return wait_until([&] { return timer.outputs.count() >= count; });
    }
};

TEST_F(Timer, SendsContainersByDefault)
{
    timer.run();
    ASSERT_TRUE(wait_for(2));
    timer.stop();
    for (const auto& emitted : timer.outputs.all())
    {
        EXPECT_EQ(emitted.pipe, "output");
        EXPECT_EQ(emitted.source_id, "timer1");
        EXPECT_EQ(emitted.message->get_source_id(), "timer1");
        const auto container = container_of(emitted.message);
        EXPECT_EQ(container.sourceid(), "timer1");
        EXPECT_EQ(container.coordinates_size(), 1);
        // No payload was set in this test, so the container has a coordinates entry but neither
        // data nor sensors.
        EXPECT_EQ(container.data_size(), 0);
        EXPECT_EQ(container.sensors_size(), 0);
    }
}

TEST_F(Timer, APayloadFillsTheDataBuffer)
{
    // The payload acts as a length here: 5 gives a buffer of five "d" characters.
    timer.set(Timer_component::payload_key, 5u).run();
    ASSERT_TRUE(wait_for(1));
    timer.stop();
    const auto container = container_of(timer.outputs.all().front().message);
    ASSERT_EQ(container.data_size(), 1);
    EXPECT_EQ(container.data(0).buffer(), "ddddd");
    ASSERT_EQ(container.data(0).streamindices_size(), 1);
    EXPECT_EQ(container.data(0).streamindices(0), "");
}

TEST_F(Timer, SensorMessagesCarryThePayloadTwice)
{
    // For sensor messages the payload is the value itself: 7 arrives once as the double 7.0 and
    // once as the integer 7.
    timer.set(Timer_component::output_message_type_key, std::string("sensor"))
        .set(Timer_component::payload_key, 7u);
    timer.run();
    ASSERT_TRUE(wait_for(1));
    timer.stop();
    const auto container = container_of(timer.outputs.all().front().message);
    ASSERT_EQ(container.sensors_size(), 2);
    const Sensor& real = container.sensors(0);
    EXPECT_EQ(real.name(), "timer_sensor_double");
    EXPECT_EQ(real.data(), Sensor::DOUBLE);
    ASSERT_EQ(real.doublevalue_size(), 1);
    EXPECT_EQ(real.doublevalue(0), 7.0);
    const Sensor& integer = container.sensors(1);
    EXPECT_EQ(integer.name(), "timer_sensor_int");
    EXPECT_EQ(integer.data(), Sensor::INTEGER);
    ASSERT_EQ(integer.intvalue_size(), 1);
    EXPECT_EQ(integer.intvalue(0), 7);
    for (const Sensor& s : container.sensors())
    {
        EXPECT_EQ(s.units().unitvalue(), keldo::pb::container::v1::units::Unit::Unknown);
        EXPECT_EQ(s.structure(), Sensor::SCALAR);
        EXPECT_EQ(std::vector<int>(s.dimension().begin(), s.dimension().end()), std::vector<int>{1});
    }
}

TEST_F(Timer, APayloadBeyondIntegersEndsTheRunWithAWarning)
{
    keldo::test::Captured_log log;
    timer.set(Timer_component::output_message_type_key, std::string("sensor"))
        .set(Timer_component::payload_key, 3000000000u)
        .set(Timer_component::interval_duration_key, 0.01);
    timer.run();
    const std::string warning = "Error while running the blocking runnable: keldo: Cast to failed.";
    ASSERT_TRUE(wait_until([&] { return keldo::test::count_lines(log, "Warning", warning) > 0; }));
    // At an interval of 0.01 s these 100 ms leave time for several more rounds. Had the run gone
    // on after the failure, the warning would be counted more than once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    timer.stop();
    EXPECT_EQ(keldo::test::count_lines(log, "Warning", warning), 1);
    // The double sensor could have held the value, but nothing is sent when the integer one fails.
    EXPECT_EQ(timer.outputs.count(), 0u);
}

TEST_F(Timer, EmptyMessagesIgnoreThePayload)
{
    timer.set(Timer_component::output_message_type_key, std::string("empty"))
        .set(Timer_component::payload_key, 9u)
        .set(Timer_component::interval_duration_key, 0.01);
    timer.run();
    ASSERT_TRUE(wait_for(2));
    timer.stop();
    const auto all = timer.outputs.all();
    EXPECT_EQ(all[0].message->get_type(), "empty");
    // The pointers differ, so the second tick sent a new message object and didn't reuse the
    // first. Both elements exist because the wait above asked for two.
    EXPECT_NE(all[0].message, all[1].message);
}

TEST_F(Timer, NoIntervalMeansNoPause)
{
    timer.set(Timer_component::interval_duration_key, -1.0).run();
    EXPECT_TRUE(wait_for(50));
    timer.stop();
}

// The using declarations make both methods public here, so that a test can call them directly.
struct Exposed_timer : Timer_component
{
    using Timer_component::create_blocking_runnables;
    using Timer_component::initialize;
};

TEST(Timer_period, IsTheIntervalOfTheLastInitialize)
{
    const keldo::cmp::Component_context context;
    // Pairs of the interval set and the period expected. Positive intervals pass through
    // unchanged; zero, a negative number and NaN all give a period of 0.
    const std::pair<double, double> cases[] = {
        {0.25, 0.25}, {1.5, 1.5}, {0.0, 0.0}, {-2.0, 0.0}, {std::nan(""), 0.0}};
    for (const auto& [interval, period] : cases)
    {
        Exposed_timer timer;
        timer.properties()
            .get_property(Timer_component::interval_duration_key)
            ->set_value(keldo::cmp::Property_value(interval));
        // The order matters: the interval is set first, initialize comes next, and the runnable is
        // created last and carries the resulting period.
        ASSERT_TRUE(timer.initialize(context));
        const auto runnables = timer.create_blocking_runnables(context);
        ASSERT_EQ(runnables.size(), 1u);
        const auto runnable = std::dynamic_pointer_cast<keldo::run::Blocking_runnable>(runnables[0]);
        ASSERT_TRUE(runnable);
        EXPECT_DOUBLE_EQ(runnable->period(), period) << interval;
    }
}

TEST_F(Timer, WaitsTheOffsetBeforeTheFirstMessage)
{
    timer.set(Timer_component::offset_duration_key, 0.2).set(Timer_component::interval_duration_key, 0.01);
    // The time is taken before run, so start-up work can only lengthen the measured span and never
    // make it fall short of 200 ms.
    const auto started = std::chrono::steady_clock::now();
    timer.run();
    ASSERT_TRUE(wait_for(1));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
    timer.stop();
}

TEST_F(Timer, StopEndsTheOffsetWhichIsWaitedOnlyOnce)
{
    // With an offset of an hour, a stop that didn't interrupt the wait would hang the test.
    timer.set(Timer_component::offset_duration_key, 3600.0).set(Timer_component::interval_duration_key, 0.01);
    timer.run();
    // Gives the timer time to enter the offset wait before it is stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(timer.stop());
    EXPECT_EQ(timer.outputs.count(), 0u);

    // A message soon after this second start shows that the hour isn't waited again, although the
    // first wait was cut short.
    EXPECT_TRUE(timer.start());
    EXPECT_TRUE(wait_for(1));
    timer.stop();
}

} // namespace

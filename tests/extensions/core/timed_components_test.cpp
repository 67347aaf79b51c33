// Message Timeout and Message delay on their own worker threads, driven
// through the component life cycle as the engine drives them. Time bounds
// are wide, so that a loaded machine does not fail them.
#include "core_fixture.h"

#include "support/captured_log.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace keldo::test::core
{
namespace
{

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string timeout_type = "keldo::xtn::core::Message_timeout";
const std::string delay_type = "keldo::xtn::core::Core_message_delay_component";

// When each message left the output, measured from the recorder's making.
class Timed_outputs
{
  public:
    // The start time is taken before the slot is connected, so a recorded time counts from just
    // before the first message that could be seen. The slot captures this, so the object has to
    // stay where it was built.
    explicit Timed_outputs(cmp::Component& component) : start_(Clock::now())
    {
        connection_ =
            component.connect_output("output",
                                     [this](const cmp::Component::Input_message& message, const std::string&)
                                     {
                                         // Messages arrive on the component's worker thread while
                                         // the test reads on its own, so both sides take the same
                                         // mutex.
                                         const std::lock_guard<std::mutex> lock(mutex_);
                                         sent_.push_back({Clock::now() - start_, message});
                                     });
    }
    struct Sent
    {
        Clock::duration at;
        cmp::Component::Input_message message;
    };
    // Hands out a copy made under the lock. A test can index it freely while the worker goes on
    // appending; a reference would leave the protection of the mutex.
    std::vector<Sent> sent() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return sent_;
    }
    std::size_t count() const { return sent().size(); }
    Clock::time_point start() const { return start_; }

  private:
    Clock::time_point start_;
    mutable std::mutex mutex_;
    std::vector<Sent> sent_;
    // Declared last and therefore destroyed first: the slot is disconnected before the vector and
    // the mutex it uses go away.
    boost::signals2::scoped_connection connection_;
};

// Turns clock ticks into fractional seconds, so that bounds such as 1.5 can be compared; 1500 ms
// gives 1.5 where a cast to whole seconds would give 1.
double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

TEST(Message_timeout, sends_nothing_while_input_comes_in_time)
{
    Running_component timeout(timeout_type, {{"timeout_id", std::uint32_t{3}}});
    ASSERT_TRUE(timeout.started);
    // Ten messages at 500 ms cover about five seconds, well past the third tick at which a
    // component without input would have sent.
    for (int i = 0; i < 10; ++i)
    {
        timeout.receive(sensor_message({{"x", 1.0}}));
        // Half a tick, so that input falls between any two ticks and the count of silent ticks
        // does not reach three.
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(timeout.outputs->count(), 0u);
}

TEST(Message_timeout, without_input_sends_timeout_from_the_third_tick_on_once_a_second)
{
    Running_component timeout(timeout_type, {{"timeout_id", std::uint32_t{3}}});
    Timed_outputs timed(*timeout.component);
    ASSERT_TRUE(timeout.started);
    // The third message is due about four seconds after the start (ticks at 2, 3 and 4 s); the
    // rest of the 15 s is margin for a slow machine.
    ASSERT_TRUE(wait_until([&] { return timed.count() >= 3; }, 15s));
    const auto sent = timed.sent();
    // Ticks at 0, 1 and 2 s: the third sends.
    EXPECT_GT(seconds(sent[0].at), 1.5);
    EXPECT_LT(seconds(sent[0].at), 4.0);
    // Two ticks lie between the first and the third message, so about 2 s. A burst of three
    // messages at once would fail here.
    EXPECT_GT(seconds(sent[2].at - sent[0].at), 1.5);

    const auto& container = container_of(sent[0].message);
    EXPECT_EQ(container.sourceid(), "under_test");
    EXPECT_EQ(container.data_size(), 0);
    ASSERT_EQ(container.coordinates_size(), 1);
    EXPECT_EQ(container.coordinates(0).mytype(), pbc::coordinates::Coordinate::Time);
    ASSERT_EQ(container.sensors_size(), 1);
    const auto& sensor = container.sensors(0);
    EXPECT_EQ(sensor.name(), "TIMEOUT");
    EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::Normalized);
    EXPECT_EQ(sensor.structure(), pbc::sensors::Sensor::SCALAR);
    EXPECT_EQ(sensor.data(), pbc::sensors::Sensor::DOUBLE);
    // Copying the repeated field into a vector compares its length and its value in one check.
    EXPECT_EQ(std::vector<double>(sensor.doublevalue().begin(), sensor.doublevalue().end()),
              std::vector<double>{1.0});
    EXPECT_EQ(std::vector<int>(sensor.dimension().begin(), sensor.dimension().end()), std::vector<int>{1});
}

TEST(Message_timeout, zero_and_one_send_on_every_tick_whatever_comes_in)
{
    // A limit of 0 does not switch the component off: it behaves as 1 does, where a single tick is
    // enough to send.
    for (const std::uint32_t limit : {0u, 1u})
    {
        Running_component timeout(timeout_type, {{"timeout_id", limit}});
        Timed_outputs timed(*timeout.component);
        ASSERT_TRUE(timeout.started);
        // 2.5 s hold ticks at about 0, 1 and 2 s, so three messages are expected; the bounds of 2
        // and 4 allow for one tick lost or gained at the edges. Input every 100 ms would keep a
        // limit of 3 silent.
        const auto end = Clock::now() + 2500ms;
        while (Clock::now() < end)
        {
            timeout.receive(sensor_message({{"x", 1.0}}));
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_GE(timed.count(), 2u) << limit;
        EXPECT_LE(timed.count(), 4u) << limit;
    }
}

TEST(Message_delay, releases_messages_in_order_after_the_delay)
{
    struct Case
    {
        double delay;
        double expected; // seconds after arrival
    };
    // The second case shows that a negative delay does not mean immediate release: -3.0 is held
    // for one second, just as 1.0 is.
    for (const Case c : {Case{1.0, 1.0}, Case{-3.0, 1.0}})
    {
        Running_component delay(delay_type, {{"delay_id", c.delay}});
        Timed_outputs timed(*delay.component);
        ASSERT_TRUE(delay.started);
        const auto first = sensor_message({{"n", 1.0}});
        const auto second = sensor_message({{"n", 2.0}});
        EXPECT_TRUE(delay.receive(first));
        // The gap must survive the delay: the second message is due 0.1 s after the first, which
        // is where the bounds for it come from.
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(delay.receive(second));
        ASSERT_TRUE(wait_until([&] { return timed.count() == 2; }, 10s));
        const auto sent = timed.sent();
        EXPECT_EQ(sent[0].message, first);
        EXPECT_EQ(sent[1].message, second);
        // The recorder was made before the message was received, so its times can only be longer
        // than the delay itself. That makes the lower bound exact, while the upper one leaves half
        // a second for scheduling.
        EXPECT_GE(seconds(sent[0].at), c.expected);
        EXPECT_LT(seconds(sent[0].at), c.expected + 0.5);
        EXPECT_GE(seconds(sent[1].at), c.expected + 0.1);
        EXPECT_LT(seconds(sent[1].at), c.expected + 0.6);
    }
}

TEST(Message_delay, a_stop_during_a_long_delay_drops_the_held_message)
{
    Running_component delay(delay_type, {{"delay_id", 5.0}});
    Timed_outputs timed(*delay.component);
    ASSERT_TRUE(delay.started);
    EXPECT_TRUE(delay.receive(sensor_message({{"n", 1.0}})));
    // Halfway through the delay of 5 s, when the worker has taken the message and is waiting with
    // it.
    std::this_thread::sleep_for(2500ms);
    const auto stopping = Clock::now();
    EXPECT_TRUE(delay.component->stop_component());
    // The worker notices within a step of one second.
    EXPECT_LT(seconds(Clock::now() - stopping), 1.5);
    // 2.5 s before the stop and 3 s after it make 5.5 s, past the moment of release. A message
    // that was merely late would show up by now.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(timed.count(), 0u);
}

// Delays longer than the steady clock holds (in nanoseconds) are clamped to
// its longest wait: the message waits, and a stop still ends it in a step.
TEST(Message_delay, a_delay_beyond_the_clock_holds_the_message_until_the_stop)
{
    // As nanoseconds in 64 bits the clock reaches about 9.2e9 seconds. 1e12 still fits an integer
    // count of seconds but not of nanoseconds, and 1e300 fits neither, so the two values overflow
    // at different points of a conversion.
    for (const double seconds_of_delay : {1e300, 1e12})
    {
        Running_component delay(delay_type, {{"delay_id", seconds_of_delay}});
        Timed_outputs timed(*delay.component);
        ASSERT_TRUE(delay.started);
        EXPECT_TRUE(delay.receive(sensor_message({{"n", 1.0}})));
        // Longer than one step of the worker, so the message has outlasted at least one wake-up. A
        // delay that wrapped round to a negative wait would have released it by now.
        std::this_thread::sleep_for(1200ms);
        EXPECT_EQ(timed.count(), 0u) << seconds_of_delay;
        const auto stopping = Clock::now();
        EXPECT_TRUE(delay.component->stop_component());
        EXPECT_LT(seconds(Clock::now() - stopping), 1.5) << seconds_of_delay;
        EXPECT_EQ(timed.count(), 0u) << seconds_of_delay;
    }
}

TEST(Message_delay, a_full_queue_drops_the_newest_message_with_a_throttled_error)
{
    const Captured_log log(log::Severity::Error);
    // The long delay keeps the worker busy with the first message, so nothing drains the queue of
    // two while the test fills it.
    Running_component delay(delay_type, {{"delay_id", 5.0}, {"queue_size_id", std::uint32_t{2}}});
    ASSERT_TRUE(delay.started);
    EXPECT_TRUE(delay.receive(sensor_message({{"n", 1.0}})));
    // The worker takes the first and holds it; two wait in the queue.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(delay.receive(sensor_message({{"n", 2.0}})));
    EXPECT_TRUE(delay.receive(sensor_message({{"n", 3.0}})));
    EXPECT_FALSE(delay.receive(sensor_message({{"n", 4.0}})));
    EXPECT_FALSE(delay.receive(sensor_message({{"n", 5.0}})));
    // Two messages were refused, yet one line is expected: the second refusal follows at once and
    // falls under the throttle.
    std::size_t lines = 0;
    for (const auto& message : log.messages())
        if (message.find("Message queue is full, message is dropped.") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1u) << testing::PrintToString(log.messages());
}

TEST(Message_delay, stopping_and_starting_while_messages_flow_keeps_their_order)
{
    // The 30 rounds send 235 messages in all, so a queue of 1000 cannot fill up and a refused
    // message cannot be the cause of a gap.
    Running_component delay(delay_type, {{"delay_id", 0.01}, {"queue_size_id", std::uint32_t{1000}}});
    Timed_outputs timed(*delay.component);
    ASSERT_TRUE(delay.started);
    int next = 0;
    for (int round = 0; round < 30; ++round)
    {
        // Running_component has already started the component for round 0; later rounds start it
        // again after the stop that ended the round before.
        if (round > 0)
        {
            ASSERT_TRUE(delay.component->start_component());
        }
        for (int i = 0; i < 5 + round % 7; ++i)
            delay.receive(sensor_message({{"n", static_cast<double>(next++)}}));
        // Pauses of 0, 10, 20 and 30 ms against a delay of 10 ms put the stop before, near and
        // after the release of the messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
        ASSERT_TRUE(delay.component->stop_component());
    }
    const auto sent = timed.sent();
    EXPECT_GT(sent.size(), 0u);
    // A stop may drop held messages, so gaps in the numbers are allowed. A repeated or overtaken
    // number is not, hence the strict comparison starting from -1, below the first number 0.
    double last = -1;
    for (const auto& s : sent)
    {
        const double n = container_of(s.message).sensors(0).doublevalue(0);
        EXPECT_GT(n, last);
        last = n;
    }
    ASSERT_TRUE(delay.component->start_component());
}

} // namespace
} // namespace keldo::test::core

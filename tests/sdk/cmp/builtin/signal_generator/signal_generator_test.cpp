/*
 * Tests the signal generator alone in a harness, with the test playing the clock. A message
 * delivered to "clk" makes the generator send one container with one sensor, whose value is
 * amplitude * sin(2 pi * frequency * t + phase), with t counted from the last start. Properties
 * are set either through the harness before run() or by RPC while running, and the next sample
 * shows the effect. Since t is real time, the tests either bound the drift or choose parameters
 * that do not depend on it.
 */
#include "keldo/cmp/builtin/signal_generator.h"

#include "keldo/cmp/empty_message.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/component/component_rpc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using keldo::cmp::builtin::Signal_generator;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
using keldo::test::Sensor;
using keldo::test::sensors_message;
namespace proto = keldo::pb::controlmessages::v1;
namespace pbc = keldo::pb::container::v1;

proto::RPCResponse call(keldo::cmp::Component& component, const std::string& method,
                        const std::vector<std::string>& args)
{
    return keldo::test::component_rpc(component, method, args);
}

// Lists the keys in the order of the reply and keeps duplicates, so a comparison also checks order
// and count.
std::vector<std::string> value_keys(const proto::RPCResponse& response)
{
    std::vector<std::string> keys;
    for (const auto& property : response.propertyvalues())
        keys.push_back(property.key());
    return keys;
}

// Holds a generator that is not yet running, so a test can set properties first and then call
// run().
struct Generator : testing::Test
{
    Builtin_harness<Signal_generator> generator{"sig1"};
    const std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> tick = sensors_message({});

    // Sends one tick and returns the resulting sensor as a copy. The old outputs are cleared
    // first, so the one output found belongs to this tick. The output is read right after
    // deliver(), without waiting.
    Sensor sample()
    {
        generator.outputs.clear();
        EXPECT_TRUE(generator.deliver("clk", tick));
        const auto outputs = generator.outputs.on("output");
        EXPECT_EQ(outputs.size(), 1u);
        // at() throws when nothing was sent, which ends the test where [0] would read out of
        // range.
        const auto base_type = container_of(outputs.at(0));
        EXPECT_EQ(base_type.sourceid(), "sig1");
        EXPECT_EQ(base_type.sensors_size(), 1);
        return base_type.sensors(0);
    }
};

TEST_F(Generator, SamplesTheSineSinceStart)
{
    // No property is set, so the expected name, unit, amplitude 2, frequency 0.1 and phase 1 are
    // the generator's defaults.
    generator.run();
    const auto started = std::chrono::steady_clock::now();
    const Sensor first = sample();
    // The bound used below comes from the steepest slope of the wave, 2 * 2 pi * 0.1, about 1.257
    // per second. Scaling it by the time passed keeps the check tight on a fast machine and
    // tolerant on a slow one.
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(first.name(), "sinusoid");
    EXPECT_EQ(first.units().unitvalue(), pbc::units::Unit::A);
    EXPECT_EQ(first.structure(), Sensor::SCALAR);
    EXPECT_EQ(first.data(), Sensor::DOUBLE);
    EXPECT_EQ(first.dimension(0), 1);
    // 2 sin(2pi 0.1 t + 1) moves by at most 1.26 per second from 2 sin(1).
    EXPECT_NEAR(first.doublevalue(0), 2.0 * std::sin(1.0), 1.26 * t + 1e-9);

    // Zero frequency and phase pi/2: the amplitude itself, whenever sampled.
    call(*generator.component, "set", {"signal_gen_f", "0"});
    call(*generator.component, "set", {"signal_phase", "1.5707963267948966"});
    call(*generator.component, "set", {"signal_gen_a", "5"});
    // The three changes were made without a restart and already apply to this sample.
    EXPECT_DOUBLE_EQ(sample().doublevalue(0), 5.0);
}

TEST_F(Generator, TimeRestartsWithEveryStart)
{
    // f = 0.25: sin(pi t / 2) rises for the first second; a restart brings it back towards sin(0).
    generator.set("signal_gen_f", 0.25).set("signal_phase", 0.0).set("signal_gen_a", 1.0).run();
    // sleep_for waits at least the given time, and at 0.5 s the wave is at sin(pi / 4), about
    // 0.707, just above the 0.7 asked for. It stays above 0.7 until about 1.5 s, so a late wake-up
    // is tolerated.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = sample().doublevalue(0);
    EXPECT_GT(before, 0.7);
    generator.stop();
    generator.start();
    // Compared with the earlier sample and not with a fixed small number, so a slow restart does
    // not fail the test.
    EXPECT_LT(sample().doublevalue(0), before);
}

TEST_F(Generator, OtherInputsAndEmptyMessagesOnTheClock)
{
    generator.run();
    EXPECT_FALSE(generator.deliver("clk", std::make_shared<keldo::cmp::Empty_message>()));
    EXPECT_EQ(generator.outputs.count(), 0u); // the clock takes "base_type_safe" only
    // A refused message leaves the generator working: the next valid tick still gives exactly one
    // sample.
    sample();
}

// A reply holds the values touched and a list of errors. The test goes from an accepted value to
// one outside the known units and one that cannot be parsed as a number.
TEST_F(Generator, RpcSetsTheUnitAndReportsRefusals)
{
    generator.run();
    const auto reply = call(*generator.component, "set", {"units_id", "m"});
    EXPECT_EQ(value_keys(reply), std::vector<std::string>{"units_id"});
    EXPECT_EQ(reply.errors_size(), 0);
    EXPECT_EQ(sample().units().unitvalue(), pbc::units::Unit::m);

    const auto refused = call(*generator.component, "set", {"units_id", "parsec"});
    EXPECT_GE(refused.errors_size(), 1);
    // The refused unit leaves the last accepted one, m, in place.
    EXPECT_EQ(sample().units().unitvalue(), pbc::units::Unit::m);

    const auto unparsable = call(*generator.component, "set", {"signal_gen_a", "big"});
    ASSERT_GE(unparsable.errors_size(), 1);
    EXPECT_NE(unparsable.errors(0).find("Cannot parse property value 'big'"), std::string::npos);
    // The key is reported even though its value was refused, so a caller must look at the errors
    // and not at the keys to learn whether a "set" worked.
    EXPECT_EQ(value_keys(unparsable), std::vector<std::string>{"signal_gen_a"});

    call(*generator.component, "set", {"name_id", "wave"});
    EXPECT_EQ(sample().name(), "wave");
}

// A "set" of branch takes effect but is left out of the reply. A "get" does name it, while
// instance_id is missing there although it was asked for.
TEST_F(Generator, BranchIsSetButNotReported)
{
    generator.run();
    const auto reply = call(*generator.component, "set", {"branch", "3"});
    EXPECT_TRUE(value_keys(reply).empty());
    // Read directly from the component, because the reply gives no sign that the value arrived.
    EXPECT_EQ(std::get<std::uint32_t>(generator.component->properties().get_property("branch")->get_value()),
              3u);
    const auto got = call(*generator.component, "get", {"branch", "signal_gen_f", "instance_id"});
    EXPECT_EQ(value_keys(got), (std::vector<std::string>{"branch", "signal_gen_f"}));
}

} // namespace

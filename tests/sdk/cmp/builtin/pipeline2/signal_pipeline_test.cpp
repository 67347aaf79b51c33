// The signal generator sampled by the clock inside a pipeline run by the
// synchronous scheduler engine, and its amplitude changed by RPC while running.
#include "../builtin_pipeline_fixture.h"

#include "keldo/cmp/builtin/builtin_catalog.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include "support/component/component_outputs.h"
#include "support/component/component_rpc.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace keldo::test;
namespace proto = keldo::pb::controlmessages::v1;
namespace pbc = keldo::pb::container::v1;

const std::string clock_type = "keldo::cmp::msg::Clock_component";
const std::string generator_type = "keldo::cmp::msg::Signal_generator";

// Collects one value per well-formed message. A message without exactly one sensor holding exactly
// one double fails the test but is skipped here, so the result can be shorter than the input and
// callers check its size before using it.
std::vector<double> samples_of(const std::vector<keldo::cmp::Component::Input_message>& messages)
{
    std::vector<double> values;
    for (const auto& message : messages)
    {
        const auto safe = keldo::cmp::message_cast<keldo::cmp::msg::Base_type_safe_message>(message);
        const pbc::BaseType container = *safe->get_base_type_safe()->read();
        EXPECT_EQ(container.sourceid(), "gen");
        EXPECT_EQ(container.sensors_size(), 1);
        if (container.sensors_size() != 1)
            continue;
        EXPECT_EQ(container.sensors(0).doublevalue_size(), 1);
        if (container.sensors(0).doublevalue_size() == 1)
            values.push_back(container.sensors(0).doublevalue(0));
    }
    return values;
}

proto::RPCResponse rpc_set(keldo::cmp::Component& component, const std::vector<std::string>& args)
{
    return keldo::test::component_rpc(component, "set", args);
}

// Gives 0 for an empty list, which would satisfy an upper bound without proving anything; the
// callers therefore first assert that there are samples.
double largest_magnitude(const std::vector<double>& values)
{
    double m = 0.0;
    for (const auto v : values)
        m = std::max(m, std::fabs(v));
    return m;
}

using Signal_pipeline = Engine_test;

// A 50 Hz clock samples a 2 Hz sinusoid: the samples stay within the amplitude
// and vary; after "set" of the amplitude to 5 the samples stay within 5 and,
// over a full period, reach beyond the old amplitude.
TEST_F(Signal_pipeline, samples_follow_the_amplitude_and_an_rpc_set_changes_it)
{
    // Each clock output arrives at the generator's "clk" input and makes it send one sample, so
    // the clock's frequency sets the sampling rate and signal_gen_f the shape of the wave.
    const auto engine = build_builtin_engine(v2_pipeline(
        component(1, "clock", clock_type, property("frequency", "50")) +
        component(2, "gen", generator_type,
                  property("signal_gen_a", "1.5") + property("signal_gen_f", "2") + property("signal_phase", "0")) +
        component(3, "sink", sink_type()) + connection(1, "output", 2, "clk") + connection(2, "output", 3, "input")));
    ASSERT_NE(engine, nullptr);
    const auto generator = any_component(*engine, "gen");
    ASSERT_NE(generator, nullptr);
    // Records what the generator sends, and is created before the start so that the first samples
    // are included.
    Component_outputs sent(*generator);
    ASSERT_TRUE(engine->initialize());
    ASSERT_TRUE(engine->start());

    // More than a full period (0.5 s) at 50 Hz.
    EXPECT_TRUE(wait_until([&] { return sent.on("output").size() >= 40; }));
    const auto before = samples_of(sent.on("output"));
    // Has to stop the test when samples are missing: for an empty list minmax_element returns end
    // iterators, which must not be dereferenced.
    ASSERT_GE(before.size(), 10u);
    EXPECT_LE(largest_magnitude(before), 1.5 + 1e-9);
    const auto [low, high] = std::minmax_element(before.begin(), before.end());
    // A full swing at amplitude 1.5 is 3.0, from -1.5 to 1.5. Asking for more than 1.0 leaves room
    // for uneven ticks yet still fails for a constant signal.
    EXPECT_GT(*high - *low, 1.0) << "samples do not vary over a full period";

    // The engine keeps running during the call, so this covers a change between two ticks without
    // a restart.
    const auto response = rpc_set(*generator, {"signal_gen_a", "5"});
    EXPECT_EQ(response.errors_size(), 0);
    EXPECT_EQ(std::get<double>(generator->properties().get_property("signal_gen_a")->get_value()), 5.0);

    // Drops the samples of the old amplitude. One that was computed before the change but arrives
    // after this line does no harm, because it also lies within 5.
    sent.clear();
    // Forty samples at 50 Hz take about 0.8 s, which is 1.6 periods of the 2 Hz wave, so the peaks
    // near 5 and -5 are covered.
    EXPECT_TRUE(wait_until([&] { return sent.on("output").size() >= 40; }));
    engine->stop();
    const auto after = samples_of(sent.on("output"));
    ASSERT_GE(after.size(), 10u);
    EXPECT_LE(largest_magnitude(after), 5.0 + 1e-9);
    EXPECT_GT(largest_magnitude(after), 1.5) << "the new amplitude is not used";
}

} // namespace

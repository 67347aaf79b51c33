/*
 * Runs the components that turn numbers into logical values, negate them or reverse logical
 * values, and compares the sensors they send with worked lists. Most checks go through process,
 * which delivers one message, demands a single output and hands back its sensors. The inputs mix
 * data types on purpose, since each component changes some sensors and must pass on the rest as
 * they were. The first-time debug line is checked as well, including when it must stay away.
 */
#include "keldo/cmp/builtin/inverter_component.h"
#include "keldo/cmp/builtin/not_component.h"
#include "keldo/cmp/builtin/real_to_logical_component.h"

#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using keldo::cmp::builtin::Inverter_component;
using keldo::cmp::builtin::Not_component;
using keldo::cmp::builtin::Real_to_logical_component;
using namespace keldo::test; // the harness, the sensor fills and the log checks
namespace pbc = keldo::pb::container::v1;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Lets lists of different element types be compared with one vector of doubles. Widening a float
// to double is exact, so nothing is hidden by it.
template <typename List> std::vector<double> as_doubles(const List& list)
{
    return std::vector<double>(list.begin(), list.end());
}

// The one output of one delivered message, and that the input stayed as it was.
template <typename T>
std::vector<Sensor> process(Builtin_harness<T>& component, const std::string& pipe,
                            const std::shared_ptr<keldo::cmp::msg::Base_type_safe_message>& input)
{
    // The whole message is compared in serialized form, so a change to any of its fields shows.
    // The partial variant does not insist on required fields, which suits sensors that are built
    // without a data type.
    const auto before = container_of(input).SerializePartialAsString();
    // Without this the outputs of earlier calls would add up and the demand for a single output
    // would fail on the second call. It also means that a count taken after process covers the
    // last delivery alone.
    component.outputs.clear();
    EXPECT_TRUE(component.deliver(pipe, input));
    EXPECT_EQ(container_of(input).SerializePartialAsString(), before);
    const auto outputs = component.outputs.on("output");
    // A wrong count is recorded with EXPECT, as the function returns a value. With no output the
    // list is empty, and the size check of the caller stops the test before it reads an element.
    EXPECT_EQ(outputs.size(), 1u);
    if (outputs.empty())
        return {};
    // The output has to carry the timestamp of its input and not one of its own.
    EXPECT_EQ(outputs[0]->get_synchronization_timestamp(), input->get_synchronization_timestamp());
    return sensors_of(outputs[0]);
}

TEST(Real_to_logical, ConvertsAboveTheThreshold)
{
    Builtin_harness<Real_to_logical_component> r2l{"r2l"};
    r2l.run();
    // The threshold is left at its default. 0.5 gives 0 and 0.51 gives 1, so a value has to lie
    // above 0.5 and not just reach it. A NaN is above nothing and gives 0.
    auto sensors = process(r2l, "input",
                           sensors_message({doubles({0.5, 0.51, -1.0, nan}), ints({1, 0}),
                                            [](Sensor& s)
                                            {
                                                ints({1})(s);
                                                s.add_doublevalue(7.0);
                                            },
                                            ints({}), texts({"1"}), [](Sensor& s) { s.add_intvalue(3); }}));
    ASSERT_EQ(sensors.size(), 6u);
    EXPECT_EQ(as_doubles(sensors[0].doublevalue()), (std::vector<double>{0.0, 1.0, 0.0, 0.0}));
    EXPECT_EQ(sensors[0].units().unitvalue(), pbc::units::Unit::Normalized);
    // The integer sensor changes its type: its values move to the double list as 1.0 and 0.0, and
    // the integer list ends up empty.
    EXPECT_EQ(sensors[1].data(), Sensor::DOUBLE);
    EXPECT_EQ(sensors[1].intvalue_size(), 0);
    EXPECT_EQ(as_doubles(sensors[1].doublevalue()), (std::vector<double>{1.0, 0.0}));
    // This sensor is of integer type but already held a double. The converted value is appended
    // and does not replace it, hence 7.0 followed by 1.0.
    EXPECT_EQ(as_doubles(sensors[2].doublevalue()), (std::vector<double>{7.0, 1.0}));
    // Empty lists, texts and sensors without a data type pass unchanged.
    EXPECT_EQ(sensors[3].data(), Sensor::INTEGER);
    EXPECT_FALSE(sensors[3].has_units());
    EXPECT_EQ(sensors[4].strvalue(0), "1");
    EXPECT_FALSE(sensors[5].has_data());
    EXPECT_EQ(sensors[5].intvalue(0), 3);
}

TEST(Real_to_logical, ThresholdAndLargeUnsigned)
{
    Builtin_harness<Real_to_logical_component> r2l;
    // 1e19 lies between the two inputs, about 1.8e19 and 9e18. The larger one exceeds the int64
    // range, and read as signed it would be -1 and wrongly give 0.
    r2l.set("threshold_id", 1e19).run();
    const auto sensors = process(
        r2l, "input", sensors_message({unsigned_longs({18446744073709551615ull, 9000000000000000000ull})}));
    ASSERT_EQ(sensors.size(), 1u);
    EXPECT_EQ(as_doubles(sensors[0].doublevalue()), (std::vector<double>{1.0, 0.0}));
}

TEST(Real_to_logical, DebugLineOncePerStart)
{
    Builtin_harness<Real_to_logical_component> r2l{"r2l"};
    const std::string line = "Real_to_logical 'r2l' has functioned for the first time since start.";
    Captured_log log;
    r2l.run();
    keldo::pb::container::v1::BaseType empty;
    empty.set_sourceid("");
    // A message without sensors is passed on but converts nothing, so it must not use up the
    // first-time line.
    EXPECT_EQ(process(r2l, "input", safe_message(empty)).size(), 0u);
    EXPECT_EQ(r2l.outputs.count(), 1u);
    EXPECT_EQ(count_lines(log, "Debug", line), 0);
    process(r2l, "input", sensors_message({doubles({1.0}), doubles({2.0})}));
    process(r2l, "input", sensors_message({doubles({1.0})}));
    // Three sensors in two messages have been converted by now, and there is still a single line.
    EXPECT_EQ(count_lines(log, "Debug", line), 1);
    r2l.stop();
    r2l.start();
    process(r2l, "input", sensors_message({doubles({1.0})}));
    // A restart allows the line again. The log has been capturing since before the first run, so
    // the total is 2.
    EXPECT_EQ(count_lines(log, "Debug", line), 2);
}

TEST(Inverter, NegatesRoundsAndClamps)
{
    Builtin_harness<Inverter_component> inverter{"inv"};
    inverter.run();
    // 2^53 + 1 is the first whole number a double can't hold. The input two53 + 1 is expected to
    // come out as -two53, which shows that the long values are calculated as doubles and lose the
    // last 1.
    const std::int64_t two53 = std::int64_t(1) << 53;
    const auto sensors =
        process(inverter, "input",
                sensors_message({ints({25, -19, 0, std::numeric_limits<std::int32_t>::min()}),
                                 doubles({2.5, 2.4, -0.5, 0.0, inf, -inf, nan}), floats({1.5f, -2.5f}),
                                 longs({two53 + 1, std::numeric_limits<std::int64_t>::max(),
                                        std::numeric_limits<std::int64_t>::min()}),
                                 [](Sensor& s)
                                 {
                                     s.add_unsignedintvalue(5);
                                     s.add_unsignedlongvalue(6);
                                     s.add_strvalue("7");
                                     s.add_intvalue(8);
                                 }}));
    ASSERT_EQ(sensors.size(), 5u);
    // Negating the smallest int32 would give 2147483648, which does not fit, so the result is held
    // at 2147483647.
    EXPECT_EQ(std::vector<std::int32_t>(sensors[0].intvalue().begin(), sensors[0].intvalue().end()),
              (std::vector<std::int32_t>{-25, 19, 0, 2147483647}));
    const auto d = as_doubles(sensors[1].doublevalue());
    // Halves round away from zero after the negation: 2.5 becomes -3, and -0.5 becomes 1.
    // Infinities turn into the largest finite double of the opposite sign. The comparison stops
    // before the seventh element, since a NaN would make the vectors unequal whatever they held.
    EXPECT_EQ(std::vector<double>(d.begin(), d.begin() + 6),
              (std::vector<double>{-3.0, -2.0, 1.0, -0.0, -1.7976931348623157e308, 1.7976931348623157e308}));
    // -0.0 == 0.0 is true, so the vector comparison can't see the sign of the zero; signbit does.
    EXPECT_TRUE(std::signbit(d[3]));
    EXPECT_TRUE(std::isnan(d[6]));
    EXPECT_EQ(as_doubles(sensors[2].floatvalue()), (std::vector<double>{-2.0, 3.0}));
    // The largest int64 becomes 2^63 as a double, and its negation is exactly the smallest int64.
    // The smallest one negated is 2^63, one too many, and is held at the largest int64.
    EXPECT_EQ(std::vector<std::int64_t>(sensors[3].longvalue().begin(), sensors[3].longvalue().end()),
              (std::vector<std::int64_t>{-two53, std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()}));
    // Without a data type the signed list is negated all the same; the others stay.
    EXPECT_EQ(sensors[4].unsignedintvalue(0), 5u);
    EXPECT_EQ(sensors[4].unsignedlongvalue(0), 6u);
    EXPECT_EQ(sensors[4].strvalue(0), "7");
    EXPECT_EQ(sensors[4].intvalue(0), -8);
}

TEST(Inverter, FloatInfinityBecomesTheOppositeFiniteExtreme)
{
    Builtin_harness<Inverter_component> inverter;
    inverter.run();
    const auto sensors =
        process(inverter, "input", sensors_message({floats({std::numeric_limits<float>::infinity()})}));
    ASSERT_EQ(sensors.size(), 1u);
    // The limit is that of float. Limited to the range of double instead, the value would become
    // infinity again when stored as a float.
    EXPECT_EQ(sensors[0].floatvalue(0), -std::numeric_limits<float>::max());
}

TEST(Not, ReversesDoubleSensorsOnly)
{
    Builtin_harness<Not_component> not_component{"not1"};
    Captured_log log;
    not_component.run();
    const auto sensors = process(not_component, "control",
                                 sensors_message({doubles({0.7, 0.0, -3.0, nan}), floats({0.7f}), ints({1}),
                                                  [](Sensor& s) { s.add_doublevalue(0.7); }}));
    ASSERT_EQ(sensors.size(), 4u);
    // 0.7 counts as true and becomes 0. Zero, -3 and NaN count as false and become 1, unlike in
    // C++, where -3 and NaN would be true.
    EXPECT_EQ(as_doubles(sensors[0].doublevalue()), (std::vector<double>{0.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(sensors[1].floatvalue(0), 0.7f);
    EXPECT_EQ(sensors[2].intvalue(0), 1);
    // Holds a double but has no data type, so it stays 0.7. The type decides here, not the list in
    // which the value lies.
    EXPECT_EQ(sensors[3].doublevalue(0), 0.7);
    EXPECT_EQ(count_lines(log, "Debug", "Not 'not1' has anything done for the first time since start."), 1);
}

TEST(Not, NothingChangedWritesNoLine)
{
    Builtin_harness<Not_component> not_component{"not1"};
    Captured_log log;
    not_component.run();
    process(not_component, "control",
            sensors_message({floats({1.0f}), [](Sensor& s) { s.add_doublevalue(1.0); }}));
    // Looks at the whole log and not just at the first-time line, so a message of another level
    // would fail the test too. process has already made sure that the unchanged sensors were sent
    // on.
    EXPECT_TRUE(log.lines().empty());
}

} // namespace

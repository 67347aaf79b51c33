/*
 * Runs the binary and the unary numerical operator as whole components, from their properties and
 * input pipes to the sensor they send. The binary one keeps a value from each of inputA and inputB
 * and calculates only when a message arrives on control_pipe, while the unary one calculates on
 * each usable input. The tests follow that order: set properties, run, deliver operands, deliver
 * control, then read the outputs. They also fix what happens when an operand is missing, unusable
 * or refused, and which values outlive such a failure.
 */
#include "keldo/cmp/builtin/numerical_binary_operator_component.h"
#include "keldo/cmp/builtin/numerical_unary_operator_component.h"

#include "keldo/exception.h"
#include "sdk/cmp/builtin/builtin_harness.h"
#include "sdk/cmp/builtin/sensor_messages.h"
#include "support/captured_log.h"
#include "support/log_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using keldo::cmp::builtin::Numerical_binary_operator_component;
using keldo::cmp::builtin::Numerical_unary_operator_component;
using namespace keldo::test; // the harness, the sensor fills and the log checks
namespace pbc = keldo::pb::container::v1;

const std::string not_set = "Could not apply binary operator: at least one of the values is not set.";

// GoogleTest builds a new fixture for each test, so no kept operand, property or output passes
// from one test to the next.
struct Binary_operator : testing::Test
{
    Builtin_harness<Numerical_binary_operator_component> op{"binary1"};
    // Its 0.0 is no operand and does not enter a result. It is there because a control message
    // without a sensor sets off no calculation.
    const std::shared_ptr<keldo::cmp::msg::Base_type_safe_message> control =
        sensors_message({doubles({0.0})});

    // Gathers the sensors of all outputs since the start of the test. Nothing is cleared by
    // reading, so it can be called repeatedly, and a test that causes two outputs sees both.
    std::vector<Sensor> outputs() const
    {
        std::vector<Sensor> result;
        for (const auto& m : op.outputs.on("output"))
        {
            const auto sensors = sensors_of(m);
            EXPECT_EQ(sensors.size(), 1u);
            result.insert(result.end(), sensors.begin(), sensors.end());
        }
        return result;
    }
};

TEST_F(Binary_operator, AddsTheKeptValuesOnEachControlMessage)
{
    op.set("units_id", std::string("A")).run();
    EXPECT_TRUE(op.deliver("inputA", sensors_message({ints({2, 5})})));
    EXPECT_TRUE(op.deliver("inputB", sensors_message({ints({3})})));
    // Both operands have arrived, but without a control message nothing may be sent.
    EXPECT_EQ(op.outputs.count(), 0u);
    EXPECT_TRUE(op.deliver("control_pipe", control));
    EXPECT_TRUE(op.deliver("control_pipe", control));

    const auto results = outputs();
    ASSERT_EQ(results.size(), 2u);
    for (const Sensor& s : results)
    {
        EXPECT_EQ(s.name(), "binary operator output");
        EXPECT_EQ(s.data(), Sensor::INTEGER);
        ASSERT_EQ(s.intvalue_size(), 1);
        // Index 0 is the default for both inputs, so this is 2 + 3. The second control message
        // gives 5 again, which shows that the values are kept and that a result is not fed back as
        // an operand.
        EXPECT_EQ(s.intvalue(0), 5);
        EXPECT_EQ(s.structure(), Sensor::SCALAR);
        ASSERT_EQ(s.dimension_size(), 1);
        EXPECT_EQ(s.dimension(0), 1);
        EXPECT_EQ(s.units().unitvalue(), pbc::units::Unit::A);
    }
    EXPECT_EQ(op.outputs.all()[0].source_id, "binary1");
}

TEST_F(Binary_operator, IndexSelectsWithinTheFirstSensorOnly)
{
    // Only A gets an index; B stays at 0. A is therefore 5 and B is 3, which makes 15. Counting on
    // into the second sensors would bring 100 or 7 into the product.
    op.set("sensor_index_id_A", std::uint32_t(1)).set("operation_id", std::string("MULTIPLY")).run();
    op.deliver("inputA", sensors_message({ints({2, 5}), ints({100, 100})}));
    op.deliver("inputB", sensors_message({ints({3}), ints({7})}));
    op.deliver("control_pipe", control);
    const auto results = outputs();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].intvalue(0), 15);
}

TEST_F(Binary_operator, ControlBeforeBothValuesSinceStartIsThrottled)
{
    op.run();
    op.deliver("inputA", sensors_message({ints({1})}));
    op.deliver("inputB", sensors_message({ints({1})}));
    op.stop();
    ASSERT_TRUE(op.start());
    // Only A is delivered after the restart. Both values are still there from the first run, but
    // each has to arrive anew before a control message may use it.
    op.deliver("inputA", sensors_message({ints({4})}));
    {
        Captured_log log;
        for (int i = 0; i < 100; ++i)
        {
            // The missing value is not a failure of the delivery: each of the 100 control messages
            // is accepted, and just one error line is written for them all.
            EXPECT_TRUE(op.deliver("control_pipe", control));
        }
        EXPECT_EQ(count_lines(log, "Error", not_set), 1);
    }
    EXPECT_EQ(op.outputs.count(), 0u);
    // B kept from the earlier run counts again once it is delivered again.
    op.deliver("inputB", sensors_message({ints({1})}));
    op.deliver("control_pipe", control);
    ASSERT_EQ(outputs().size(), 1u);
    // 4 from the second run plus 1. With the A of the first run the sum would be 2.
    EXPECT_EQ(outputs()[0].intvalue(0), 5);
}

TEST_F(Binary_operator, MessagesWithoutAUsableFirstSensorAreIgnored)
{
    op.run();
    op.deliver("inputA", sensors_message({ints({1})}));
    op.deliver("inputB", sensors_message({ints({2})}));
    Captured_log log;
    keldo::pb::container::v1::BaseType empty;
    empty.set_sourceid("");
    op.deliver("inputA", safe_message(empty));
    // This sensor has a value but no data type, so it must not replace A. If it did, the sum below
    // would be 50 + 2 and not 1 + 2.
    op.deliver("inputA", sensors_message({[](Sensor& s) { s.add_intvalue(50); }}));
    op.deliver("control_pipe", safe_message(empty));
    EXPECT_EQ(op.outputs.count(), 0u);
    op.deliver("control_pipe", control);
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].intvalue(0), 3);
    // Ignoring such messages is silent, so not even a missing value may be reported here.
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Binary_operator, RefusalsAreLoggedAndKeepTheValues)
{
    // Index 3 is past the end of the two doubles sent to A. That message is still accepted, and
    // the refusal comes later, when the control message sets off the division.
    op.set("sensor_index_id_A", std::uint32_t(3)).set("operation_id", std::string("DIVIDE")).run();
    Captured_log log;
    // Index beyond the list: the empty text, which does not divide by a number.
    op.deliver("inputA", sensors_message({doubles({1.0, 2.0})}));
    op.deliver("inputB", sensors_message({doubles({2.0})}));
    EXPECT_FALSE(op.deliver("control_pipe", control));
    EXPECT_TRUE(
        log.contains("Numerical Binary Operator 'binary1': Exception while processing an input message: "
                     "Can't apply this binary operator to these types."));
    // Integer division by zero is refused the same way.
    op.set("sensor_index_id_A", std::uint32_t(0));
    // The index set before this is expected to hold after stop, initialize and start, in that
    // order. Since the restart also asks for new values, both operands are delivered again below.
    op.stop();
    ASSERT_TRUE(op.initialize());
    ASSERT_TRUE(op.start());
    // The smallest int32 divided by -1 has no int32 result, so the first control message is
    // refused. The next divisor, 0, is refused as well.
    op.deliver("inputA", sensors_message({ints({std::numeric_limits<std::int32_t>::min()})}));
    op.deliver("inputB", sensors_message({ints({-1})}));
    EXPECT_FALSE(op.deliver("control_pipe", control));
    op.deliver("inputB", sensors_message({ints({0})}));
    EXPECT_FALSE(op.deliver("control_pipe", control));
    EXPECT_EQ(op.outputs.count(), 0u);
    op.deliver("inputB", sensors_message({ints({2})}));
    EXPECT_TRUE(op.deliver("control_pipe", control));
    ASSERT_EQ(outputs().size(), 1u);
    // A has not been sent again since the two refusals, so it must have been kept: -2147483648 / 2
    // = -1073741824.
    EXPECT_EQ(outputs()[0].intvalue(0), -1073741824);
}

TEST_F(Binary_operator, TextOperandsAndComparisons)
{
    // Index 3 is beyond the one double in A, so A is the empty text. Adding works here because B
    // is a text too, and the result is B's text.
    op.set("sensor_index_id_A", std::uint32_t(3)).run();
    op.deliver("inputA", sensors_message({doubles({1.0})}));
    op.deliver("inputB", sensors_message({texts({"abc"})}));
    op.deliver("control_pipe", control);
    ASSERT_EQ(outputs().size(), 1u);
    EXPECT_EQ(outputs()[0].data(), Sensor::STRING);
    EXPECT_EQ(outputs()[0].strvalue(0), "abc");

    // Needs a component of its own, as op is set up for another operation and index. 2.5f is
    // compared with the long 2 as a float; cut down to an integer it would be 2, and the result
    // would be 0.
    Builtin_harness<Numerical_binary_operator_component> greater;
    greater.set("operation_id", std::string("TEST_GREATER")).run();
    greater.deliver("inputA", sensors_message({floats({2.5f})}));
    greater.deliver("inputB", sensors_message({longs({2})}));
    greater.deliver("control_pipe", control);
    const auto results = greater.outputs.on("output");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(sensors_of(results[0])[0].data(), Sensor::INTEGER);
    EXPECT_EQ(sensors_of(results[0])[0].intvalue(0), 1);
}

TEST_F(Binary_operator, IndexBeyondInt32FailsOnItsInputOnly)
{
    // The largest uint32 does not fit an int32. Setting the property and running are not stopped
    // by it; the cast fails when a message arrives on inputB, and that delivery returns false
    // while inputA goes on working.
    op.set("sensor_index_id_B", std::uint32_t(4294967295u)).run();
    Captured_log log;
    EXPECT_TRUE(op.deliver("inputA", sensors_message({ints({6})})));
    EXPECT_FALSE(op.deliver("inputB", sensors_message({ints({1})})));
    EXPECT_TRUE(
        log.contains("Numerical Binary Operator 'binary1': Exception while processing an input message: "
                     "keldo: Cast to failed."));
}

TEST(Binary_operator_setup, PropertiesAndInitialization)
{
    Builtin_harness<Numerical_binary_operator_component> op;
    const auto operation = op.component->properties().get_property("operation_id");
    // The defaults that other tests lean on when they set no operation or unit. The 11 valid
    // values match the number of binary operations.
    EXPECT_EQ(std::get<std::string>(operation->get_value()), "ADD");
    ASSERT_NE(operation->valid_values(), nullptr);
    EXPECT_EQ(operation->valid_values()->entries().size(), 11u);
    EXPECT_EQ(std::get<std::string>(op.component->properties().get_property("units_id")->get_value()),
              "Unknown");
    const auto& info = Numerical_binary_operator_component::component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::msg::Numerical_binary_operator_component");
    EXPECT_EQ(info.input_pipes().size(), 3u);
    EXPECT_EQ(info.processing_policy(), 1);
    EXPECT_FALSE(info.icon().empty());
}

TEST(Unary_operator, AppliesTheOperationToTheIndexedValue)
{
    Builtin_harness<Numerical_unary_operator_component> op{"unary1"};
    op.set("sensor_index_id", std::uint32_t(1)).set("units_id", std::string("m")).run();
    EXPECT_TRUE(op.deliver("input", sensors_message({doubles({1.5, -2.0}), doubles({-9.0, -9.0})})));
    const auto results = op.outputs.on("output");
    ASSERT_EQ(results.size(), 1u);
    const Sensor s = sensors_of(results[0]).at(0);
    EXPECT_EQ(s.name(), "unary operator output");
    EXPECT_EQ(s.data(), Sensor::DOUBLE);
    // The operation is left at its default, which turns -2.0 into 2.0. Index 1 counts within the
    // first sensor; the second sensor would have given a value made from -9.0.
    EXPECT_EQ(s.doublevalue(0), 2.0);
    EXPECT_EQ(s.structure(), Sensor::SCALAR);
    EXPECT_EQ(s.dimension(0), 1);
    EXPECT_EQ(s.units().unitvalue(), pbc::units::Unit::m);
}

TEST(Unary_operator, KeepsOrChangesTheTypeByOperation)
{
    struct Case
    {
        std::string operation;
        std::function<void(Sensor&)> input;
        Sensor::DataType type;
        double value;
    };
    // Counting past a limit wraps within the type: 0 - 1 becomes 4294967295 and 2147483647 + 1
    // becomes -2147483648. SQRT keeps a float as a float, so its expected value is the float root
    // widened to double, while integers go to double for SQRT and COS.
    const std::vector<Case> cases = {
        {"DECREMENT", unsigned_ints({0}), Sensor::UNSIGNED_INTEGER, 4294967295.0},
        {"INCREMENT", ints({2147483647}), Sensor::INTEGER, -2147483648.0},
        {"SQRT", floats({2.0f}), Sensor::FLOAT, std::sqrt(2.0f)},
        {"SQRT", ints({2}), Sensor::DOUBLE, 1.4142135623730951},
        {"COS", longs({0}), Sensor::DOUBLE, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.operation);
        // A new component for each case, so its outputs hold one message and the operation of the
        // case before has no effect.
        Builtin_harness<Numerical_unary_operator_component> op;
        op.set("operation_id", c.operation).run();
        op.deliver("input", sensors_message({c.input}));
        const auto results = op.outputs.on("output");
        ASSERT_EQ(results.size(), 1u);
        const Sensor s = sensors_of(results[0]).at(0);
        EXPECT_EQ(s.data(), c.type);
        const auto value = keldo::cmp::builtin::sensor_value_at(s, 0);
        ASSERT_TRUE(value);
        std::visit(
            [&](const auto& v)
            {
                // The branch has to be chosen at compile time, because the visitor is also built
                // for the text alternative and a string can't be cast to double.
                if constexpr (std::is_arithmetic_v<std::decay_t<decltype(v)>>)
                {
                    EXPECT_EQ(static_cast<double>(v), c.value);
                }
                else
                {
                    ADD_FAILURE() << "text result";
                }
            },
            *value);
    }
}

TEST(Unary_operator, RefusalsAndMissingValues)
{
    Builtin_harness<Numerical_unary_operator_component> op{"unary1"};
    op.set("sensor_index_id", std::uint32_t(3)).run();
    Captured_log log;
    // Beyond the list: the empty text, which no operation takes.
    EXPECT_FALSE(op.deliver("input", sensors_message({doubles({1.0, 2.0})})));
    // Index 3 exists here and holds 4, so this refusal comes from the type: the default operation
    // does not take an unsigned long.
    EXPECT_FALSE(op.deliver("input", sensors_message({unsigned_longs({1, 2, 3, 4})})));
    EXPECT_TRUE(
        log.contains("Numerical Unary Operator 'unary1': Exception while processing an input message: "
                     "Can't apply this unary operator this type."));
    keldo::pb::container::v1::BaseType empty;
    empty.set_sourceid("");
    // A message without sensors is accepted and skipped, in contrast to the refusals above, and
    // like them it produces no output.
    EXPECT_TRUE(op.deliver("input", safe_message(empty)));
    EXPECT_EQ(op.outputs.count(), 0u);

    op.set("sensor_index_id", std::uint32_t(4294967295u));
    op.stop();
    ASSERT_TRUE(op.initialize());
    ASSERT_TRUE(op.start());
    // Initialize and start have accepted the index beyond int32; only the delivery fails, and
    // nothing is sent.
    EXPECT_FALSE(op.deliver("input", sensors_message({doubles({1.0})})));
    EXPECT_EQ(op.outputs.count(), 0u);
}

} // namespace

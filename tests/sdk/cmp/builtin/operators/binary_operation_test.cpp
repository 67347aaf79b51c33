/*
 * Checks apply_binary_operation on the alternatives of Sensor_value, together with the text table
 * of the operations and the sensor that carries a result. Calls go through a helper that turns a
 * refusal into an empty optional, so a table of cases can hold refusals and results side by side.
 * One test walks through the type pairs and looks only at the type of the result, and others
 * compare exact values and the integer divisions that have no result. The expected types come from
 * a table written by hand, which must be kept in step with the operations and with the order of
 * the alternatives.
 */
#include "keldo/cmp/builtin/binary_operation.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/exception.h"

#include "sdk/cmp/builtin/operators/same_sensor_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using keldo::cmp::builtin::apply_binary_operation;
using keldo::cmp::builtin::Binary_operation;
using keldo::cmp::builtin::Sensor_value;
using keldo::test::same;
using Op = Binary_operation;
using std::int32_t;
using std::int64_t;
using std::uint32_t;
using std::uint64_t;

// Alternative indices of Sensor_value.
enum Kind : std::size_t
{
    // The numbers must follow the order of the alternatives in Sensor_value. The pair test casts
    // its loop counters 0 to 6 to Kind and compares result->index() with a Kind, so a changed
    // order would make it expect the wrong types.
    text = 0,
    i32 = 1,
    f64 = 2,
    f32 = 3,
    i64 = 4,
    u32 = 5,
    u64 = 6,
};

// The exact text is part of the check: apply compares the message of the std::invalid_argument it
// catches with this string.
const char* const refusal = "Can't apply this binary operator to these types.";

// Returns the result, or an empty optional when the operation is refused with
// std::invalid_argument. Another kind of exception is not caught here and so fails the running
// test. A wrong message is reported with EXPECT_STREQ, because the ASSERT macros can't be used in
// a function that returns a value.
std::optional<Sensor_value> apply(Op op, const Sensor_value& a, const Sensor_value& b)
{
    try
    {
        return apply_binary_operation(op, a, b);
    }
    catch (const std::invalid_argument& e)
    {
        EXPECT_STREQ(e.what(), refusal);
        return std::nullopt;
    }
}

// Kept by hand: an operation that is missing here is left out of the pair test without any
// failure.
const std::vector<Op> all_operations = {Op::ADD,
                                        Op::SUBSTRACT,
                                        Op::MULTIPLY,
                                        Op::DIVIDE,
                                        Op::REMAINDER,
                                        Op::EQUAL_TO,
                                        Op::TEST_NOT_EQUAL_TO,
                                        Op::TEST_GREATER,
                                        Op::TEST_LESS_THAN,
                                        Op::TEST_GREATER_EQUAL,
                                        Op::TEST_LESS_EQUAL};

// Relies on the comparisons standing last in the enumeration. The Table test expects EQUAL_TO at 5
// and the remaining comparisons at 6 to 10, so an arithmetic operation added after them would be
// taken for a comparison here.
bool is_comparison(Op op)
{
    return op >= Op::EQUAL_TO;
}

// Written out, not computed, so that the implementation's common type is checked.
std::optional<Kind> numeric_result(Kind a, Kind b)
{
    // The row is the type of A and the column that of B. The floating type wins over an integer
    // even when the integer is wider: i64 with f32 gives f32, and only f64 turns f32 into f64.
    static const Kind signed_table[4][4] = {
        // i32  i64  f32  f64
        {i32, i64, f32, f64}, // i32
        {i64, i64, f32, f64}, // i64
        {f32, f32, f32, f64}, // f32
        {f64, f64, f64, f64}, // f64
    };
    // The table has its own order, so a Kind can't index it directly: i64 is Kind 4 but row 1, and
    // f64 is Kind 2 but row 3. Text and the unsigned types get -1, which keeps them away from the
    // table.
    const auto signed_row = [](Kind k) -> int
    {
        switch (k)
        {
        case i32:
            return 0;
        case i64:
            return 1;
        case f32:
            return 2;
        case f64:
            return 3;
        default:
            return -1;
        }
    };
    if (signed_row(a) >= 0 && signed_row(b) >= 0)
        return signed_table[signed_row(a)][signed_row(b)];
    // Unsigned types combine only with each other, and one u64 is enough to make the result u64. A
    // pair such as i32 with u32 reaches the end and yields nothing, and so does a text with a
    // number.
    const bool a_unsigned = a == u32 || a == u64;
    const bool b_unsigned = b == u32 || b == u64;
    if (a_unsigned && b_unsigned)
        return a == u64 || b == u64 ? u64 : u32;
    return std::nullopt;
}

// A sample of each alternative, never zero, so that no division is refused for its divisor.
Sensor_value sample(Kind kind)
{
    switch (kind)
    {
    case text:
        return std::string("abc");
    case i32:
        return int32_t(7);
    case f64:
        return 7.0;
    case f32:
        return 7.0f;
    case i64:
        return int64_t(7);
    case u32:
        return uint32_t(7);
    case u64:
        return uint64_t(7);
    }
    // Reached only for a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new Kind is not handled.
    return {};
}

// Covers 11 operations on 7 by 7 types, 539 combinations in all. Only the presence and the type of
// the result are compared here; the numbers themselves are left to the Values test.
TEST(Binary_operation, EveryPairOfTypesInEveryOperation)
{
    for (const Op op : all_operations)
        for (std::size_t a = 0; a < 7; ++a)
            for (std::size_t b = 0; b < 7; ++b)
            {
                SCOPED_TRACE(testing::Message()
                             << "operation " << static_cast<int>(op) << ", A " << a << ", B " << b);
                const Kind ka = static_cast<Kind>(a);
                const Kind kb = static_cast<Kind>(b);
                std::optional<Kind> expected;
                // Two texts can be joined or compared, and the other operations on them are
                // refused. A comparison gives i32 whatever its operands are, never a type of its
                // own.
                if (ka == text && kb == text)
                    expected = op == Op::ADD       ? std::optional<Kind>(text)
                               : is_comparison(op) ? std::optional<Kind>(i32)
                                                   : std::nullopt;
                else if (const auto numeric = numeric_result(ka, kb))
                {
                    // The common type decides, not the operands alone: i32 with f32 becomes f32,
                    // so its remainder is refused even though A is an integer. In that case
                    // expected simply stays empty.
                    const bool floating = *numeric == f32 || *numeric == f64;
                    if (is_comparison(op))
                        expected = i32;
                    else if (!(op == Op::REMAINDER && floating))
                        expected = numeric;
                }
                const auto result = apply(op, sample(ka), sample(kb));
                // Has to be an ASSERT, because the comparison below reads *expected whenever there
                // is a result, and that is valid only if both are present.
                ASSERT_EQ(result.has_value(), expected.has_value());
                if (result)
                {
                    EXPECT_EQ(result->index(), static_cast<std::size_t>(*expected));
                }
            }
}

// One row of the Values test. An empty expected means that the operation must be refused for these
// operands.
struct Case
{
    Op op;
    Sensor_value a;
    Sensor_value b;
    std::optional<Sensor_value> expected;
};

// The type of each literal matters as much as its number, since it selects the alternative and
// with it the common type. The smallest int32 is written as -2147483647 - 1 because 2147483648
// does not fit a 32-bit int.
TEST(Binary_operation, Values)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Integer division cuts towards zero, so -7 / 2 is -3 with remainder -1. Overflow wraps: 3 - 5
    // in uint32 is 2^32 - 2 = 4294967294, and the largest int64 times 2 is 2^64 - 2, which reads
    // as -2. Widening comes before the calculation, so 2147483647 + int64 1 gives 2147483648
    // without wrapping. int32 16777217 equals 16777216.0f because the common type is float, which
    // has no 16777217 and rounds it to 16777216.
    const std::vector<Case> cases = {
        {Op::DIVIDE, int32_t(7), int32_t(2), int32_t(3)},
        {Op::DIVIDE, int32_t(-7), int32_t(2), int32_t(-3)},
        {Op::REMAINDER, int32_t(-7), int32_t(2), int32_t(-1)},
        {Op::REMAINDER, int32_t(7), int32_t(-2), int32_t(1)},
        {Op::SUBSTRACT, int32_t(10), int64_t(4), int64_t(6)},
        {Op::SUBSTRACT, uint32_t(3), uint32_t(5), uint32_t(4294967294u)},
        {Op::SUBSTRACT, uint32_t(3), uint64_t(5), uint64_t(18446744073709551614ull)},
        {Op::ADD, int32_t(2147483647), int32_t(1), int32_t(-2147483647 - 1)},
        {Op::ADD, int32_t(2147483647), int64_t(1), int64_t(2147483648ll)},
        {Op::MULTIPLY, int64_t(std::numeric_limits<int64_t>::max()), int64_t(2), int64_t(-2)},
        {Op::ADD, 1.5f, 2.25, 3.75},
        {Op::MULTIPLY, int64_t(3), 0.5f, 1.5f},
        {Op::DIVIDE, 1.0, 0.0, inf},
        {Op::DIVIDE, 0.0f, int32_t(0), std::numeric_limits<float>::quiet_NaN()},
        {Op::ADD, std::string("abc"), std::string("def"), std::string("abcdef")},
        {Op::SUBSTRACT, std::string("abc"), std::string("a"), std::nullopt},
        {Op::ADD, std::string("abc"), int32_t(1), std::nullopt},
        {Op::ADD, int32_t(5), uint32_t(1), std::nullopt},
        {Op::REMAINDER, 7.0, 2.0, std::nullopt},
        {Op::TEST_LESS_THAN, std::string("abc"), std::string("abd"), int32_t(1)},
        {Op::TEST_LESS_THAN, std::string("ab"), std::string("abc"), int32_t(1)},
        {Op::TEST_GREATER, std::string("b"), std::string("abc"), int32_t(1)},
        // Bytes order as unsigned values.
        {Op::TEST_GREATER, std::string("\xe9"), std::string("z"), int32_t(1)},
        {Op::EQUAL_TO, std::string(), std::string(), int32_t(1)},
        {Op::TEST_NOT_EQUAL_TO, std::string(), std::string(), int32_t(0)},
        {Op::EQUAL_TO, std::string("a\0b", 3), std::string("a\0c", 3), int32_t(0)},
        {Op::EQUAL_TO, nan, nan, int32_t(0)},
        {Op::TEST_NOT_EQUAL_TO, nan, nan, int32_t(1)},
        {Op::TEST_GREATER_EQUAL, int32_t(1), nan, int32_t(0)},
        {Op::TEST_LESS_EQUAL, nan, 1.0, int32_t(0)},
        {Op::EQUAL_TO, int32_t(16777217), 16777216.0f, int32_t(1)},
        {Op::TEST_GREATER, 2.5f, int64_t(2), int32_t(1)},
        {Op::TEST_LESS_EQUAL, uint64_t(5), uint32_t(5), int32_t(1)},
        {Op::DIVIDE, uint32_t(7), int32_t(2), std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(c.op) << ", A index "
                                        << c.a.index() << ", B index " << c.b.index());
        const auto result = apply(c.op, c.a, c.b);
        ASSERT_EQ(result.has_value(), c.expected.has_value());
        if (result)
        {
            // Plain equality would not do for the row 0.0f / 0, whose expected value is NaN: a NaN
            // is unequal to itself, so same has to accept a pair of them.
            EXPECT_TRUE(same(*result, *c.expected));
        }
    }
}

// Integer division and remainder without a result are refused, never executed.
TEST(Binary_operation, RefusesIntegerDivisionWithoutResult)
{
    // The smallest value has no positive counterpart: -2147483648 / -1 would be 2147483648, one
    // more than an int32 can hold. In C++ both the quotient and the remainder are undefined then,
    // and on common processors the instruction traps, so the operands have to be tested before
    // dividing.
    const int32_t min32 = std::numeric_limits<int32_t>::min();
    const int64_t min64 = std::numeric_limits<int64_t>::min();
    // What counts is the divisor after conversion to the common type. In the last pair the int32
    // -1 becomes an int64 -1 and overflows with min64 just as the pair before it does.
    const std::vector<std::pair<Sensor_value, Sensor_value>> pairs = {
        {int32_t(7), int32_t(0)},      {int64_t(7), int32_t(0)},      {int32_t(7), int64_t(0)},
        {uint32_t(7), uint32_t(0)},    {uint64_t(7), uint32_t(0)},    {int32_t(min32), int32_t(-1)},
        {int64_t(min64), int64_t(-1)}, {int64_t(min64), int32_t(-1)},
    };
    for (const auto& [a, b] : pairs)
        for (const Op op : {Op::DIVIDE, Op::REMAINDER})
        {
            SCOPED_TRACE(testing::Message()
                         << "operation " << static_cast<int>(op) << ", A index " << a.index());
            EXPECT_FALSE(apply(op, a, b).has_value());
        }
    // The smallest int32 widened to int64 has a quotient.
    EXPECT_TRUE(same(*apply(Op::DIVIDE, int32_t(min32), int64_t(-1)), int64_t(2147483648ll)));
    // The smallest value is refused only together with the divisor -1; with the divisor 1 it has
    // the ordinary remainder 0.
    EXPECT_TRUE(same(*apply(Op::REMAINDER, int32_t(min32), int32_t(1)), int32_t(0)));
    // A zero of integer type is no reason to refuse when A is a float: the common type is f32, the
    // divisor becomes 0.0f, and the quotient is infinity.
    EXPECT_TRUE(same(*apply(Op::DIVIDE, 1.0f, int32_t(0)), std::numeric_limits<float>::infinity()));
}

TEST(Binary_operation, Table)
{
    const auto& table = keldo::cmp::builtin::binary_operation_info();
    // The position in this list is the number the table must give for the string, so the order is
    // part of the check: "ADD" is 0 and "TEST_LESS_EQUAL" is 10.
    const std::vector<std::string> storage = {"ADD",
                                              "SUBSTRACT",
                                              "MULTIPLY",
                                              "DIVIDE",
                                              "REMAINDER",
                                              "EQUAL_TO",
                                              "TEST_NOT_EQUAL_TO",
                                              "TEST_GREATER",
                                              "TEST_LESS_THAN",
                                              "TEST_GREATER_EQUAL",
                                              "TEST_LESS_EQUAL"};
    ASSERT_EQ(table.values().size(), storage.size());
    for (std::size_t v = 0; v < storage.size(); ++v)
    {
        EXPECT_EQ(table.value_from_storage_string(storage[v]), static_cast<int32_t>(v));
    }
    EXPECT_EQ(keldo::cmp::builtin::binary_operation_display_text(Op::TEST_LESS_THAN).str(), "Test less then");
    EXPECT_EQ(keldo::cmp::builtin::binary_operation_description_text(Op::TEST_GREATER_EQUAL).str(),
              "Test if value A is greater than or equal to value B");
    EXPECT_EQ(keldo::cmp::builtin::binary_operation_storage_text(Op::SUBSTRACT), "SUBSTRACT");
    try
    {
        // 11 is one past the last operation, so the lookup must throw instead of returning some
        // text. Without an exception the next line reports the failure.
        keldo::cmp::builtin::binary_operation_storage_text(static_cast<Op>(11));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
    // The lookup tells upper case from lower case: "add" is rejected although "ADD" is known.
    EXPECT_THROW(table.value_from_storage_string("add"), keldo::Bad_enum_storage_string);
}

TEST(Binary_operation, OutputSensor)
{
    namespace pbc = keldo::pb::container::v1;
    // The three results go to three different value lists of the sensor: the text to strvalue, the
    // int32 to intvalue and the uint64 to unsignedlongvalue.
    for (const Sensor_value& result :
         {Sensor_value(std::string("abc")), Sensor_value(int32_t(1)), Sensor_value(uint64_t(9))})
    {
        keldo::cmp::builtin::Base_type_builder builder{std::string()};
        keldo::cmp::builtin::add_binary_operator_output(builder, result, pbc::units::Unit::m);
        ASSERT_EQ(builder.container()->sensors_size(), 1);
        const auto& sensor = builder.container()->sensors(0);
        EXPECT_EQ(sensor.name(), "binary operator output");
        EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::m);
        EXPECT_EQ(sensor.structure(), pbc::sensors::Sensor::SCALAR);
        ASSERT_EQ(sensor.dimension_size(), 1);
        EXPECT_EQ(sensor.dimension(0), 1);
        // Reads the value back with sensor_value_at, so the list that was written has to fit the
        // data type that was set on the sensor.
        const auto read = keldo::cmp::builtin::sensor_value_at(sensor, 0);
        ASSERT_TRUE(read);
        EXPECT_TRUE(same(*read, result));
        // The sum covers the three lists used here. It is 1 only if the value went into one of
        // them; a second copy in another list would make it 2.
        EXPECT_EQ(sensor.strvalue_size() + sensor.intvalue_size() + sensor.unsignedlongvalue_size(), 1);
    }
}

} // namespace

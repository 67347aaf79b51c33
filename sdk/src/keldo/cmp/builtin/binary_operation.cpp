/*
 * Applies an arithmetic or comparison operator to two sensor values whose types are known only at
 * run time. apply_binary_operation unpacks both variants and apply_pair picks the rule for the
 * pair: numbers of one class are converted to a common type, two texts are joined or compared, and
 * other pairs are refused. Arithmetic yields the common type, or a text for joined texts, and a
 * comparison yields an integer 0 or 1. The same operators are described by a table of storage,
 * display and description texts.
 */
#include "keldo/cmp/builtin/binary_operation.h"

#include "keldo/cmp/builtin/base_type_builder.h"

#include <limits>
#include <stdexcept>
#include <type_traits>

namespace keldo::cmp::builtin
{

namespace
{

using Op = Binary_operation;

// Being noreturn, it can end a branch of a function that has to return a value.
[[noreturn]] void refuse()
{
    throw std::invalid_argument("Can't apply this binary operator to these types.");
}

// Floating-point types count as signed, so int32 pairs with double, but int32 with uint32 is
// refused rather than silently converting a negative number to a large positive one.
template <typename T>
constexpr bool is_signed_class = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, float> || std::is_same_v<T, double>;
template <typename T>
constexpr bool is_unsigned_class = std::is_same_v<T, std::uint32_t> || std::is_same_v<T, std::uint64_t>;
template <typename A, typename B>
constexpr bool one_numeric_class = (is_signed_class<A> && is_signed_class<B>) ||
                                   (is_unsigned_class<A> && is_unsigned_class<B>);
template <typename A, typename B>
constexpr bool both_texts = std::is_same_v<A, std::string>&& std::is_same_v<B, std::string>;

// Integers wrap around modulo their width: computed in the unsigned type of
// the same width, where overflow is defined.
template <typename R, typename F> R wrapping(R x, R y, F operation)
{
    if constexpr (std::is_integral_v<R>)
    {
        using U = std::make_unsigned_t<R>;
        // For int32, 2147483647 + 1 is computed as 2147483648 unsigned and comes back as
        // -2147483648.
        return static_cast<R>(static_cast<U>(operation(static_cast<U>(x), static_cast<U>(y))));
    }
    else
        return operation(x, y);
}

// Integer division has no result for a zero divisor and overflows for the
// smallest value by -1; both would end the process, so they are refused.
template <typename R> void check_integer_division(R x, R y)
{
    if constexpr (std::is_integral_v<R>)
    {
        if (y == 0)
            refuse();
        // Unsigned types skip this test, since their smallest value is 0 and they have no -1.
        if constexpr (std::is_signed_v<R>)
            if (x == std::numeric_limits<R>::min() && y == -1)
                refuse();
    }
}

// The bool becomes an int32, so a test gives 1 or 0 whatever the operand types. Arithmetic
// operators that the callers do not handle end in the default branch and are refused.
template <typename T> std::int32_t compare(Op operation, const T& x, const T& y)
{
    switch (operation)
    {
    case Op::EQUAL_TO:
        return x == y;
    case Op::TEST_NOT_EQUAL_TO:
        return x != y;
    case Op::TEST_GREATER:
        return x > y;
    case Op::TEST_LESS_THAN:
        return x < y;
    case Op::TEST_GREATER_EQUAL:
        return x >= y;
    case Op::TEST_LESS_EQUAL:
        return x <= y;
    default:
        refuse();
    }
}

template <typename R> Sensor_value apply_numeric(Op operation, R x, R y)
{
    switch (operation)
    {
    case Op::ADD:
        return wrapping(x, y, [](auto p, auto q) { return p + q; });
    case Op::SUBSTRACT:
        return wrapping(x, y, [](auto p, auto q) { return p - q; });
    case Op::MULTIPLY:
        return wrapping(x, y, [](auto p, auto q) { return p * q; });
    case Op::DIVIDE:
        // Does nothing for floating-point operands, where 1.0 / 0.0 gives infinity under IEEE
        // arithmetic. Integer division truncates toward zero: -7 / 2 is -3, and the remainder
        // below is -1.
        check_integer_division(x, y);
        return x / y;
    case Op::REMAINDER:
        // The % operator does not exist for floating-point types, so this has to be decided at
        // compile time.
        if constexpr (std::is_integral_v<R>)
        {
            check_integer_division(x, y);
            return x % y;
        }
        else
            refuse();
    default:
        return compare(operation, x, y);
    }
}

template <typename A, typename B> Sensor_value apply_pair(Op operation, const A& a, const B& b)
{
    if constexpr (one_numeric_class<A, B>)
    {
        using R = std::common_type_t<A, B>;
        // Both operands are converted before the operation: int32 with int64 works in int64, int32
        // with float in float. A float holds whole numbers exactly only up to 2^24, so the int32
        // 16777217 tests equal to the float 16777216.
        return apply_numeric<R>(operation, static_cast<R>(a), static_cast<R>(b));
    }
    else if constexpr (both_texts<A, B>)
    {
        // ADD joins the texts, "ab" and "c" giving "abc". Comparisons are lexicographic, so "10"
        // is less than "9"; SUBSTRACT and the other arithmetic operators are refused in compare.
        if (operation == Op::ADD)
            return a + b;
        return compare(operation, a, b);
    }
    else
        refuse();
}

} // namespace

const Enum_info& binary_operation_info()
{
    // Built once, on the first call, so the references returned from it stay valid. A new operator
    // needs an entry here as well as a case in the switches above.
    static const Enum_info table = []
    {
        Enum_info t;
        t.add(Op::ADD, "ADD", "Add", "Add the two values.");
        t.add(Op::SUBSTRACT, "SUBSTRACT", "Substract", "Substract the two values.");
        t.add(Op::MULTIPLY, "MULTIPLY", "Multiply", "Multiply the two values.");
        t.add(Op::DIVIDE, "DIVIDE", "Divide", "Divide the two values.");
        t.add(Op::REMAINDER, "REMAINDER", "Remainder", "Remainder the two values.");
        t.add(Op::EQUAL_TO, "EQUAL_TO", "Test equality", "Test equality of the two values.");
        t.add(Op::TEST_NOT_EQUAL_TO, "TEST_NOT_EQUAL_TO", "Test inequality",
              "Test inequality of the two values.");
        t.add(Op::TEST_GREATER, "TEST_GREATER", "Test greater than",
              "Test if value A is greater than value B.");
        t.add(Op::TEST_LESS_THAN, "TEST_LESS_THAN", "Test less then",
              "Test if value A is less than value B.");
        t.add(Op::TEST_GREATER_EQUAL, "TEST_GREATER_EQUAL", "Test greater or equal than",
              "Test if value A is greater than or equal to value B");
        t.add(Op::TEST_LESS_EQUAL, "TEST_LESS_EQUAL", "Test less than or equal to",
              "Test if value A is less than or equal to value B");
        return t;
    }();
    return table;
}

const std::string& binary_operation_storage_text(Binary_operation operation)
{
    return binary_operation_info().storage_text(operation);
}

const Message_text& binary_operation_display_text(Binary_operation operation)
{
    return binary_operation_info().display_text(operation);
}

const Message_text& binary_operation_description_text(Binary_operation operation)
{
    return binary_operation_info().description(operation);
}

// The visit instantiates apply_pair for every combination of the two variants' types, which is why
// it chooses its branch with if constexpr: the code for numbers would not compile for texts.
Sensor_value apply_binary_operation(Binary_operation operation, const Sensor_value& a, const Sensor_value& b)
{
    return std::visit([operation](const auto& x, const auto& y) { return apply_pair(operation, x, y); }, a,
                      b);
}

// Every result gets the same sensor name, whatever the operator; the unit is the caller's choice
// and is not derived from the operands.
void add_binary_operator_output(Base_type_builder& builder, Sensor_value result,
                                keldo::pb::container::v1::units::Unit::UnitType unit)
{
    add_scalar_sensor(builder, "binary operator output", std::move(result), unit);
}

} // namespace keldo::cmp::builtin

/*
 * Applies one unary operation to a sensor value of whatever type it holds. apply_unary_operation
 * visits the value and calls apply_to for the held type, which computes through step, absolute or
 * the standard math functions and wraps the result as a Sensor_value again. Combinations without a
 * meaning end in refuse, which throws.
 */
#include "keldo/cmp/builtin/unary_operation.h"

#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace keldo::cmp::builtin
{

namespace
{

using Op = Unary_operation;

// Marked noreturn so that branches of apply_to can end in it without returning a value.
[[noreturn]] void refuse()
{
    throw std::invalid_argument("Can't apply this unary operator this type.");
}

// Integers wrap: the step is taken in the unsigned type of the same width.
template <typename T> T step(T x, int direction)
{
    // Signed overflow would be undefined, unsigned arithmetic is not. For a 32-bit int, 2147483647
    // stepped up becomes -2147483648; an unsigned 0 stepped down becomes the largest value.
    if constexpr (std::is_integral_v<T>)
    {
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(direction > 0 ? static_cast<U>(x) + 1u : static_cast<U>(x) - 1u);
    }
    else
        return direction > 0 ? x + T(1) : x - T(1);
}

template <typename T> T absolute(T x)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::fabs(x);
    else
    {
        // Negated in the unsigned type, so that the smallest value maps to itself.
        using U = std::make_unsigned_t<T>;
        // For a 32-bit -5 the unsigned form is 4294967291, and 0 minus that wraps to 5.
        return x < 0 ? static_cast<T>(U(0) - static_cast<U>(x)) : x;
    }
}

template <typename T> Sensor_value apply_to(Op operation, T x)
{
    if constexpr (std::is_same_v<T, std::string>)
        refuse();
    else
    {
        // float keeps single precision; every integer goes through double.
        using R = std::conditional_t<std::is_same_v<T, float>, float, double>;
        // Used by the root and the trigonometric functions only. Integers beyond 2^53 may be
        // rounded here, so the exact operations below work on x instead.
        const R r = static_cast<R>(x);
        switch (operation)
        {
        case Op::ABS:
            // Decided at compile time, so absolute is not instantiated for unsigned types.
            if constexpr (std::is_unsigned_v<T>)
                refuse();
            else
                return absolute(x);
        case Op::INCREMENT:
            return step(x, 1);
        case Op::DECREMENT:
            return step(x, -1);
        case Op::SQRT:
            // A negative number is not refused: its root is NaN.
            return std::sqrt(r);
        case Op::SIN:
            return std::sin(r);
        case Op::COS:
            return std::cos(r);
        case Op::TAN:
            return std::tan(r);
        }
        // Reached when the operation holds a number outside the enumerators.
        refuse();
    }
}

} // namespace

const Enum_info& unary_operation_info()
{
    static const Enum_info table = []
    {
        Enum_info t;
        t.add(Op::ABS, "ABS", "Absolute", "Computes the absolute value.");
        t.add(Op::INCREMENT, "INCREMENT", "Increment", "Increment number by 1.");
        t.add(Op::DECREMENT, "DECREMENT", "Decrement", "Decrement number by 1.");
        t.add(Op::SQRT, "SQRT", "Square root", "Computes the square root.");
        t.add(Op::SIN, "SIN", "Sine", "Computes the sine (measured in radians).");
        t.add(Op::COS, "COS", "Cosine", "Computes the cosine (measured in radians).");
        t.add(Op::TAN, "TAN", "Tangent", "Computes the tangent (measured in radians).");
        return t;
    }();
    return table;
}

// The lambda is instantiated for each type the value can hold, and each instance returns a
// Sensor_value, as visit requires one common result type.
Sensor_value apply_unary_operation(Unary_operation operation, const Sensor_value& value)
{
    return std::visit([operation](const auto& x) { return apply_to(operation, x); }, value);
}

} // namespace keldo::cmp::builtin

// Checked conversions of numbers from outside the process (a peer's text, a
// received message's field) into C++ numbers. A static_cast of a double that
// is not a number, infinite or beyond the target's range is undefined (on
// this processor it gives the most negative integer), and a text read by
// strtod takes "nan", "inf" and a number with more after it: every such
// number goes through these instead.
#pragma once

#include "keldo/exception.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace keldo::util
{

// The value in T: an integral T takes the value truncated toward zero when
// that fits T; a floating T takes a finite value within its range. None for
// a value that is not a number, infinite or beyond T.
template <typename T> std::optional<T> checked_number(double value)
{
    static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, "a number type");
    if (!std::isfinite(value))
        return std::nullopt;
    if constexpr (std::is_integral_v<T>)
    {
        const double whole = std::trunc(value);
        // The bounds as doubles: the lowest is exact (a power of two or
        // zero), the highest plus one too.
        const double lowest = static_cast<double>(std::numeric_limits<T>::min());
        const double beyond = 2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
        if (whole < lowest || whole >= beyond)
            return std::nullopt;
        return static_cast<T>(whole);
    }
    else
    {
        if (std::fabs(value) > static_cast<double>(std::numeric_limits<T>::max()))
            return std::nullopt;
        return static_cast<T>(value);
    }
}

// The text as a decimal number, in any locale's stead the C one ("29.97",
// "30", "2.5e1"), spaces and tabs around it allowed. None for an empty text,
// one with anything else before or after the number, "nan", "inf", a
// hexadecimal number, or one beyond a double.
inline std::optional<double> decimal_number(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A value that is negative, not whole, not a number or above 4294967295
// throws keldo::Bad_cast_to.
inline std::uint32_t checked_double_to_unsigned(double value)
{
    const auto number = checked_number<std::uint32_t>(value);
    if (!number || static_cast<double>(*number) != value)
        throw Bad_cast_to();
    return *number;
}

} // namespace keldo::util

/*
 * Validates a minimum, maximum and step for 32-bit integers and doubles, and fits values to them.
 * The constructor settles the common type of the given bounds and rejects inconsistent ones; apply
 * relies on this when it clamps a value and rounds it to a grid of steps that starts at the
 * minimum. A range without any bound leaves values alone.
 */
#include "keldo/cmp/property_value_range.h"

#include "keldo/exception.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace keldo::cmp
{
namespace
{

// The bounds given must all hold a T, which the constructor has checked, as std::get throws for
// another alternative.
template <typename T>
bool is_valid(const std::optional<Property_value>& minimum, const std::optional<Property_value>& maximum,
              const std::optional<Property_value>& step)
{
    if (minimum && maximum && std::get<T>(*maximum) < std::get<T>(*minimum))
        return false;
    if (!step)
        return true;
    // Steps are counted from the minimum, so a step without one has no starting point.
    if (!minimum)
        return false;
    const T s = std::get<T>(*step);
    if (s < T{0})
        return false;
    // A zero step passes only when a single value is possible, such as minimum 5 and maximum 5.
    // This keeps apply_typed from dividing by zero.
    if (s == T{0})
        return maximum && std::get<T>(*maximum) == std::get<T>(*minimum);
    return true;
}

// The step count as the value's type; it must fit exactly.
template <typename T> T step_count(double rounded_quotient)
{
    // The condition is negated so that NaN fails too. For a 32-bit signed integer, minimum
    // -2147483648, value 2147483647 and step 1 give a count of 4294967295, which does not fit and
    // throws.
    if (!(rounded_quotient >= static_cast<double>(std::numeric_limits<T>::lowest()) &&
          rounded_quotient <= static_cast<double>(std::numeric_limits<T>::max())))
        throw Bad_cast_to();
    return static_cast<T>(rounded_quotient);
}

template <typename T>
void apply_typed(T& value, const std::optional<Property_value>& minimum,
                 const std::optional<Property_value>& maximum, const std::optional<Property_value>& step)
{
    if (maximum && value > std::get<T>(*maximum))
        value = std::get<T>(*maximum);
    if (!minimum)
        return;
    const T low = std::get<T>(*minimum);
    if (value < low)
    {
        value = low;
        return;
    }
    if (!step || !(value > low))
        return;
    const T s = std::get<T>(*step);
    // A valid range has a positive step here: a zero step needs minimum ==
    // maximum, and the value was already brought down to the maximum.
    const double quotient =
        std::round((static_cast<double>(value) - static_cast<double>(low)) / static_cast<double>(s));
    if constexpr (std::is_floating_point_v<T>)
    {
        T result = low + quotient * s;
        // Rounding goes up by at most about half a step, so taking off one step is enough. With
        // minimum 0, maximum 1.25, step 0.5 and value 1.25, the quotient 2.5 rounds to 3, and 1.5
        // becomes 1.0.
        if (maximum && result > std::get<T>(*maximum))
            result -= s;
        value = result;
    }
    else
    {
        const T n = step_count<T>(quotient);
        // Computed wide: rounding up may pass the type's own limit, which is
        // then treated like a maximum and one step is taken off.
        std::int64_t result =
            static_cast<std::int64_t>(low) + static_cast<std::int64_t>(n) * static_cast<std::int64_t>(s);
        // Unsigned with minimum 0, step 10, no maximum and value 4294967295: the count is
        // 429496730, the result 4294967300 passes the type's limit, and 4294967290 is stored.
        if ((maximum && result > static_cast<std::int64_t>(std::get<T>(*maximum))) ||
            result > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            result -= static_cast<std::int64_t>(s);
        value = static_cast<T>(result);
    }
}

} // namespace

Property_value_range::Property_value_range(std::optional<Property_value> minimum,
                                           std::optional<Property_value> maximum,
                                           std::optional<Property_value> step)
    : minimum_(std::move(minimum)), maximum_(std::move(maximum)), step_(std::move(step))
{
    // The first bound present sets the type and the others must match it, so an integer minimum
    // with a double step throws.
    for (const auto* bound : {&minimum_, &maximum_, &step_})
    {
        if (!*bound)
            continue;
        const auto index = static_cast<std::int32_t>((*bound)->index());
        if (!type_)
            type_ = index;
        else if (*type_ != index)
            throw Bad_property_value_type();
    }
    if (!type_)
        return;
    bool valid = false;
    switch (*type_)
    {
    case property_value_type::Int:
        valid = is_valid<std::int32_t>(minimum_, maximum_, step_);
        break;
    case property_value_type::Unsigned_int:
        valid = is_valid<std::uint32_t>(minimum_, maximum_, step_);
        break;
    case property_value_type::Double:
        valid = is_valid<double>(minimum_, maximum_, step_);
        break;
    default:
        throw Bad_property_value_type();
    }
    if (!valid)
        throw Bad_property_value();
}

// Changes the value in place. It must hold the range's own type, otherwise std::get throws
// std::bad_variant_access.
void Property_value_range::apply(Property_value& value) const
{
    if (!type_)
        return;
    switch (*type_)
    {
    case property_value_type::Int:
        apply_typed(std::get<std::int32_t>(value), minimum_, maximum_, step_);
        break;
    case property_value_type::Unsigned_int:
        apply_typed(std::get<std::uint32_t>(value), minimum_, maximum_, step_);
        break;
    case property_value_type::Double:
        // Every comparison with NaN is false, so it would pass every bound.
        if (std::isnan(std::get<double>(value)))
            throw Bad_property_value();
        apply_typed(std::get<double>(value), minimum_, maximum_, step_);
        break;
    // Not reached, since the constructor refuses every type but the three above.
    default:
        break;
    }
}

} // namespace keldo::cmp

// Checked conversion of a double that stands for a whole unsigned number.
#pragma once

#include "keldo/exception.h"

#include <cmath>
#include <cstdint>

namespace keldo::util
{

// A value that is negative, not whole, not a number or above 4294967295
// throws keldo::Bad_cast_to.
inline std::uint32_t checked_double_to_unsigned(double value)
{
    if (!(value >= 0.0 && value <= 4294967295.0) || std::trunc(value) != value)
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(value);
}

} // namespace keldo::util

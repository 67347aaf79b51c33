// Sensor values compared as the operators' results: the same alternative and
// value, a NaN matching a NaN.
#pragma once

#include "keldo/cmp/builtin/sensor_value.h"

#include <cmath>
#include <variant>

namespace keldo::test
{

inline bool same(const cmp::builtin::Sensor_value& a, const cmp::builtin::Sensor_value& b)
{
    if (a.index() != b.index())
        return false;
    if (const double* x = std::get_if<double>(&a))
        return std::isnan(*x) ? std::isnan(std::get<double>(b)) : *x == std::get<double>(b);
    if (const float* x = std::get_if<float>(&a))
        return std::isnan(*x) ? std::isnan(std::get<float>(b)) : *x == std::get<float>(b);
    return a == b;
}

} // namespace keldo::test

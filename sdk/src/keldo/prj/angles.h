// Degrees (set-up messages and scripts) to and from radians (the projection
// model), in the one order of operations that every conversion uses, so that
// values round-trip to the same bits wherever they are converted.
#pragma once

namespace keldo::prj
{

constexpr double pi = 3.141592653589793;

// Multiplied by pi first, then divided by 180.
constexpr double to_radians(double degrees)
{
    return degrees * pi / 180.0;
}
// Multiplied by 180 first, then divided by pi.
constexpr double to_degrees(double radians)
{
    return radians * 180.0 / pi;
}

} // namespace keldo::prj

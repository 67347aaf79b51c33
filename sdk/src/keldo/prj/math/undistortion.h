// The inverse of the Panotools radial distortion (distort): the radial map
// r -> r f(r) is solved for r by Newton's method, kept inside a bracket on
// which the map rises, up to the stage's radius limit.
#pragma once

#include "keldo/prj/math/projection_math.h"

#include <cmath>
#include <limits>

namespace keldo::prj::math
{

// Newton's steps end once a step is below this, in normalised units.
constexpr double undistortion_tolerance = 1e-9;

// The point p that distort maps to the given one, or the NaN point when the
// given one lies at or beyond the image of the radius limit or the solution
// does not converge. A stage without distortion passes the point on.
template <typename T> Point<T> undistort(const Distortion_stage<T>& s, const Point<T>& distorted)
{
    if (!(std::abs(s.a) > T(0) || std::abs(s.b) > T(0) || std::abs(s.c) > T(0)) || has_nan(distorted))
        return distorted;
    const T x = distorted.x / s.q;
    const T radius = std::sqrt(distorted.y * distorted.y + x * x + distorted.z * distorted.z);
    if (!std::isfinite(radius))
        return nan_point<T>();

    const auto factor = [&s](T r) { return ((s.a * r + s.b) * r + s.c) * r + s.d; };
    const auto slope = [&s](T r) { return ((T(4) * s.a * r + T(3) * s.b) * r + T(2) * s.c) * r + s.d; };
    const auto radial = [&factor](T r) { return r * factor(r); };

    // The centre is its own image.
    if (radius == T(0))
        return distorted;
    // Without a positive slope at the centre the map does not rise from it,
    // and the radius has no unique inverse.
    if (!(s.d > T(0)))
        return nan_point<T>();

    // Bracket [low, high] with radial(low) < radius <= radial(high) on the
    // rising part of the map.
    T low = T(0);
    T high;
    if (s.max_radius < std::numeric_limits<T>::max())
    {
        high = s.max_radius;
        if (!(radial(high) > radius))
            return nan_point<T>();
    }
    else
    {
        high = radius / s.d;
        int doublings = 0;
        while (!(radial(high) >= radius))
        {
            if (++doublings > 200)
                return nan_point<T>();
            high *= T(2);
        }
    }

    T r = radius / s.d;
    if (!(r > low && r < high))
        r = (low + high) / T(2);
    const T tolerance = static_cast<T>(undistortion_tolerance);
    for (int step = 0; step < 200; ++step)
    {
        const T value = radial(r) - radius;
        if (value < T(0))
            low = r;
        else
            high = r;
        const T derivative = slope(r);
        T next = derivative > T(0) ? r - value / derivative : (low + high) / T(2);
        // A Newton step that leaves the bracket is replaced by bisection.
        if (!(next > low && next < high))
            next = (low + high) / T(2);
        const T change = std::abs(next - r);
        r = next;
        if (change <= tolerance || high - low <= tolerance)
        {
            if (!(r < s.max_radius) || !(r > T(0)))
                return nan_point<T>();
            const T f = factor(r);
            if (!(f > T(0)))
                return nan_point<T>();
            return {distorted.x / f, distorted.y / f, distorted.z / f};
        }
    }
    return nan_point<T>();
}

} // namespace keldo::prj::math

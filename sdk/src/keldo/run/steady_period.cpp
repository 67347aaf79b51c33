#include "keldo/run/steady_period.h"

#include <algorithm>
#include <cmath>

namespace keldo::run
{

Steady_clock::duration steady_duration(double seconds)
{
    if (!(seconds > 0.0))
        return Steady_clock::duration::zero();
    using Seconds = std::chrono::duration<double>;
    // Compared in double: the largest duration itself is not exactly a
    // double, so anything at or above its rounded value is clamped.
    const double largest = std::chrono::duration_cast<Seconds>(Steady_clock::duration::max()).count();
    if (seconds >= largest)
        return Steady_clock::duration::max();
    return std::chrono::duration_cast<Steady_clock::duration>(Seconds(seconds));
}

Steady_clock::time_point deadline_after(Steady_clock::time_point from, Steady_clock::duration duration)
{
    if (duration > Steady_clock::time_point::max() - from)
        return Steady_clock::time_point::max();
    return from + duration;
}

Steady_clock::duration wait_slice(Steady_clock::time_point now, Steady_clock::time_point deadline)
{
    if (deadline <= now)
        return Steady_clock::duration::zero();
    return std::min<Steady_clock::duration>(deadline - now, std::chrono::hours(24));
}

} // namespace keldo::run

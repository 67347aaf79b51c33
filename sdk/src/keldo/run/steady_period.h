// Periods and deadlines on the steady clock. Seconds that the clock cannot
// hold are clamped to the largest duration it can, and deadlines stop at its
// latest time point, so that a long period never wraps round into the past
// and turns a wait into a spin.
#pragma once

#include <chrono>

namespace keldo::run
{

using Steady_clock = std::chrono::steady_clock;

// Seconds as a steady-clock duration: zero, negative values and NaN give 0;
// +inf and anything beyond the clock's range give its largest duration.
Steady_clock::duration steady_duration(double seconds);

// from + duration, at most the clock's latest time point.
Steady_clock::time_point deadline_after(Steady_clock::time_point from, Steady_clock::duration duration);

// How long to wait now towards the deadline: the time left, but at most a
// day, since the standard library adds a wait to the current time, which a
// longer one could overflow. The caller waits again while time is left.
Steady_clock::duration wait_slice(Steady_clock::time_point now, Steady_clock::time_point deadline);

} // namespace keldo::run

// Intervals of ordered values (the time ranges of recordings and playback):
// a lower and an upper bound, each a value and whether it belongs to the
// interval, and the errors of closed intervals.
#pragma once

#include "keldo/exception.h"

#include <utility>

#pragma GCC visibility push(default)
namespace keldo
{
KELDO_OPEN_EXCEPTION(Interval_exception, Exception, "keldo");
} // namespace keldo
#pragma GCC visibility pop

namespace keldo
{

// Each throws keldo::Interval_exception with its message.
[[noreturn]] void throw_infimum_greater_than_supremum(); // "Infimum is greater than supremum."
[[noreturn]] void throw_infimum_is_no_minimum();         // "Infimum is no minimum."
[[noreturn]] void throw_supremum_is_no_maximum();        // "Supremum is no maximum."

template <typename T> struct Interval_bound
{
    T value;
    bool closed = true;
};

template <typename T> class Interval
{
  public:
    using Bound = Interval_bound<T>;

    // A lower bound above the upper throws "Infimum is greater than supremum.";
    // equal bounds are an interval.
    Interval(Bound lower, Bound upper) : lower_(std::move(lower)), upper_(std::move(upper))
    {
        if (upper_.value < lower_.value)
            throw_infimum_greater_than_supremum();
    }
    // The closed interval [lower, upper].
    Interval(T lower, T upper) : Interval(Bound{std::move(lower), true}, Bound{std::move(upper), true}) {}

    const Bound& lower() const { return lower_; }
    const Bound& upper() const { return upper_; }

    // An open lower bound throws "Infimum is no minimum.".
    const T& minimum() const
    {
        if (!lower_.closed)
            throw_infimum_is_no_minimum();
        return lower_.value;
    }
    // An open upper bound throws "Supremum is no maximum.".
    const T& maximum() const
    {
        if (!upper_.closed)
            throw_supremum_is_no_maximum();
        return upper_.value;
    }

  private:
    Bound lower_;
    Bound upper_;
};

// The closed interval of the converted bounds: an open upper bound throws
// "Supremum is no maximum.", then an open lower bound "Infimum is no
// minimum.", and converted bounds in the wrong order "Infimum is greater
// than supremum.".
template <typename U, typename T, typename Convert>
Interval<U> convert_closed_interval(const Interval<T>& interval, Convert&& convert)
{
    const T& upper = interval.maximum();
    const T& lower = interval.minimum();
    return Interval<U>(convert(lower), convert(upper));
}

} // namespace keldo

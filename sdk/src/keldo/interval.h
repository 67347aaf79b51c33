// A range of values with a lower and an upper bound, each included or not
// (closed or open), and the exception of its checks.
#pragma once

#include "keldo/exception.h"

#pragma GCC visibility push(default)
namespace keldo
{
KELDO_OPEN_EXCEPTION(Interval_exception, Exception, "keldo");
} // namespace keldo
#pragma GCC visibility pop

namespace keldo
{

template <typename T> class Interval
{
  public:
    // Throws Interval_exception "Infimum is greater than supremum." when the
    // lower bound lies above the upper one.
    Interval(T infimum, bool infimum_included, T supremum, bool supremum_included)
        : infimum_(infimum), supremum_(supremum), infimum_included_(infimum_included),
          supremum_included_(supremum_included)
    {
        if (supremum < infimum)
            throw Interval_exception("Infimum is greater than supremum.");
    }

    // A closed interval [infimum, supremum].
    static Interval closed(T infimum, T supremum) { return Interval(infimum, true, supremum, true); }

    T infimum() const { return infimum_; }
    T supremum() const { return supremum_; }
    bool infimum_included() const { return infimum_included_; }
    bool supremum_included() const { return supremum_included_; }

    // The bounds as values of the interval: an excluded bound throws
    // Interval_exception ("Infimum is no minimum.", "Supremum is no maximum.").
    T minimum() const
    {
        if (!infimum_included_)
            throw Interval_exception("Infimum is no minimum.");
        return infimum_;
    }
    T maximum() const
    {
        if (!supremum_included_)
            throw Interval_exception("Supremum is no maximum.");
        return supremum_;
    }

    bool contains(T value) const
    {
        const bool above = infimum_included_ ? !(value < infimum_) : infimum_ < value;
        const bool below = supremum_included_ ? !(supremum_ < value) : value < supremum_;
        return above && below;
    }

    // The value moved into the closed interval; both bounds must be included.
    T clamp(T value) const
    {
        const T low = minimum();
        const T high = maximum();
        if (value < low)
            return low;
        if (high < value)
            return high;
        return value;
    }

    bool operator==(const Interval& other) const
    {
        return infimum_ == other.infimum_ && supremum_ == other.supremum_ &&
               infimum_included_ == other.infimum_included_ && supremum_included_ == other.supremum_included_;
    }
    bool operator!=(const Interval& other) const { return !(*this == other); }

  private:
    T infimum_;
    T supremum_;
    bool infimum_included_;
    bool supremum_included_;
};

} // namespace keldo

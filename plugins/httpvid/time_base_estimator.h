// The time base of a stream whose frames carry no timing of their own: the
// mean frame period over windows of a fixed length, as the nearest fraction
// with a denominator up to 100000.
#pragma once

#include "keldo/pb/container/v1/data/Rational.pb.h"

#include <cstdint>
#include <optional>

namespace keldo::cmp::plg::httpvid
{

class Time_base_estimator
{
  public:
    using Rational = keldo::pb::container::v1::data::Rational;

    explicit Time_base_estimator(std::uint64_t window_microseconds);

    // Counts a frame at the time (microseconds since the epoch). The frame
    // that comes more than the window after the window's first one closes
    // the window and sets the time base from the frames in it; the next
    // frame opens a new window. 1/1 until the first window has closed.
    const Rational& update(std::uint64_t now_microseconds);

    const Rational& time_base() const { return time_base_; }

  private:
    std::optional<std::uint32_t> count_;
    std::uint64_t start_ = 0;
    std::uint64_t window_;
    Rational time_base_;
};

// The continued-fraction convergent of the value nearest to it whose
// denominator does not exceed the bound; nothing when its integer part does
// not fit 32 bits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> nearest_fraction(double value,
                                                                        std::uint64_t maximum_denominator);

} // namespace keldo::cmp::plg::httpvid

#include "time_base_estimator.h"

#include <cmath>
#include <limits>

namespace keldo::cmp::plg::httpvid
{

std::optional<std::pair<std::uint32_t, std::uint32_t>> nearest_fraction(double value,
                                                                        std::uint64_t maximum_denominator)
{
    constexpr double limit = std::numeric_limits<std::uint32_t>::max();
    double whole = std::floor(value);
    if (!(whole >= 0.0 && whole <= limit))
        return std::nullopt;
    // The current convergent h/k and the one before it.
    std::uint64_t h = static_cast<std::uint64_t>(whole), k = 1;
    std::uint64_t h_before = 1, k_before = 0;
    double fraction = value - whole;
    while (fraction != 0.0)
    {
        const double x = 1.0 / fraction;
        whole = std::floor(x);
        fraction = x - whole;
        // A term so large that the next denominator is beyond the bound ends it.
        if (whole > static_cast<double>(maximum_denominator))
            break;
        const auto a = static_cast<std::uint64_t>(whole);
        const std::uint64_t h_next = a * h + h_before;
        const std::uint64_t k_next = a * k + k_before;
        if (k_next > maximum_denominator || h_next > static_cast<std::uint64_t>(limit))
            break;
        h_before = h;
        k_before = k;
        h = h_next;
        k = k_next;
    }
    return std::make_pair(static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(k));
}

Time_base_estimator::Time_base_estimator(std::uint64_t window_microseconds) : window_(window_microseconds)
{
    time_base_.set_numerator(1);
    time_base_.set_denominator(1);
}

const Time_base_estimator::Rational& Time_base_estimator::update(std::uint64_t now_microseconds)
{
    if (!count_)
    {
        count_ = 0;
        start_ = now_microseconds;
        return time_base_;
    }
    // A clock set back gives a huge elapsed time, whose period has no fraction
    // of 32 bits: the time base then stays as it was.
    const std::uint64_t elapsed = now_microseconds - start_;
    if (elapsed <= window_)
    {
        ++*count_;
        return time_base_;
    }
    const double intervals = static_cast<double>(*count_) + 1.0;
    const double hundredths = std::floor(static_cast<double>(elapsed) * 1e-6 * 100.0);
    const double period = hundredths / 100.0 / intervals;
    if (const auto fraction = nearest_fraction(period, 100000))
    {
        time_base_.set_numerator(fraction->first);
        time_base_.set_denominator(fraction->second);
    }
    count_.reset();
    return time_base_;
}

} // namespace keldo::cmp::plg::httpvid

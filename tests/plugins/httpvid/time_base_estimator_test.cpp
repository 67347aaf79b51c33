// The time base measured over 5 s windows of frame arrivals.
#include "time_base_estimator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keldo::cmp::plg::httpvid
{
namespace
{

// Comparing as text also pins the reduced form: 2/50 would equal 1/25 in value but fail here.
std::string text(const Time_base_estimator::Rational& time_base)
{
    return std::to_string(time_base.numerator()) + "/" + std::to_string(time_base.denominator());
}

TEST(Time_base_estimator, gives_1_1_until_the_first_window_closes_and_then_the_mean_period)
{
    struct Case
    {
        const char* what;
        std::uint64_t period;  // microseconds between frames
        std::size_t closing;   // the frame (from 1) that closes the first window
        const char* time_base; // that frame's and the next frames'
    };
    // Frame n arrives (n - 1) periods after the first, and a window closes on the first frame more
    // than 5 s after its start. At 40000 us, frame 126 is at exactly 5.00 s and does not close it;
    // frame 127 at 5.04 s does, and 5.04 / 126 = 1/25. At 33367 us, frame 151 is at 5.00505 s,
    // counted as 5.00, and 5.00 / 150 = 1/30.
    const Case cases[] = {
        {"25 per second", 40000, 127, "1/25"},
        {"30000/1001 per second", 33367, 151, "1/30"},
        {"one per second", 1000000, 7, "1/1"},
        {"one every 7 s", 7000000, 2, "7/1"},
        // 5.125 s count as 5.12.
        {"8 per second", 125000, 42, "128/1025"},
    };
    for (const auto& c : cases)
    {
        Time_base_estimator estimator(5000000);
        const std::uint64_t start = 1700000000000000;
        for (std::size_t frame = 1; frame < c.closing; ++frame)
            ASSERT_EQ(text(estimator.update(start + (frame - 1) * c.period)), "1/1")
                << c.what << " " << frame;
        EXPECT_EQ(text(estimator.update(start + (c.closing - 1) * c.period)), c.time_base) << c.what;
        // The next frame opens the next window and keeps the time base.
        EXPECT_EQ(text(estimator.update(start + c.closing * c.period)), c.time_base) << c.what;
    }
}

TEST(Time_base_estimator, a_clock_set_back_keeps_the_time_base)
{
    Time_base_estimator estimator(5000000);
    // The stamps have the size of real UTC microseconds. 127 frames at 40000 us close one window,
    // as in the first case above.
    std::uint64_t t = 1700000000000000;
    for (int frame = 0; frame < 127; ++frame, t += 40000)
        estimator.update(t);
    ASSERT_EQ(text(estimator.time_base()), "1/25");
    // This frame opens a new window, and the next one comes 60 s before it. In unsigned arithmetic
    // that difference would wrap to a huge elapsed time instead of turning negative.
    estimator.update(t);
    EXPECT_EQ(text(estimator.update(t - 60000000)), "1/25");
}

TEST(Nearest_fraction, follows_the_continued_fraction_up_to_the_bound)
{
    // In the last case, 312689/99532 is the last convergent of pi within the bound of 100000; the
    // next one has the denominator 265381.
    const std::vector<std::pair<double, std::pair<std::uint32_t, std::uint32_t>>> cases = {
        {0.04, {1, 25}},
        {0.5, {1, 2}},
        {3.0, {3, 1}},
        {0.0, {0, 1}},
        {0.333333333333333, {1, 3}},
        {3.14159265358979, {312689, 99532}},
    };
    for (const auto& [value, fraction] : cases)
        EXPECT_EQ(nearest_fraction(value, 100000), fraction) << value;
    // No result is given where the fraction cannot be held: 1e12 is beyond a 32-bit numerator, and
    // a negative value has no unsigned one.
    EXPECT_FALSE(nearest_fraction(1e12, 100000));
    EXPECT_FALSE(nearest_fraction(-1.0, 100000));
}

} // namespace
} // namespace keldo::cmp::plg::httpvid

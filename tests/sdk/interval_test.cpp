// Intervals: bounds that are included or not, and the texts of their checks.
#include "keldo/interval.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using I = keldo::Interval<int>;

TEST(Interval, refuses_what_its_bounds_do_not_allow_with_its_texts)
{
    struct Case
    {
        // Kept as a callable so that the exception is thrown inside the try block below and not
        // while the table is built.
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {[] { I(2, true, 1, true); }, "keldo: Infimum is greater than supremum."},
        {[] { I(1, false, 2, true).minimum(); }, "keldo: Infimum is no minimum."},
        {[] { I(1, true, 2, false).maximum(); }, "keldo: Supremum is no maximum."},
        {[] { I(1, true, 2, false).clamp(5); }, "keldo: Supremum is no maximum."},
    };
    for (const Case& c : cases)
    {
        try
        {
            c.call();
            // Reached only if the call threw nothing; without it a missing check would pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        }
        catch (const keldo::Interval_exception& e)
        {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(Interval, contains_and_clamps_by_its_bounds)
{
    // The two intervals share their bounds and differ only at 25 and 30. Only the closed one is
    // clamped, because clamping to an excluded bound throws: 24 becomes 25 and 31 becomes 30.
    const I closed = I::closed(25, 30);
    const I open(25, false, 30, false);
    struct Case
    {
        int value;
        bool in_closed;
        bool in_open;
        int clamped;
    };
    for (const Case& c : {Case{24, false, false, 25}, Case{25, true, false, 25}, Case{27, true, true, 27},
                          Case{30, true, false, 30}, Case{31, false, false, 30}})
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(closed.contains(c.value), c.in_closed);
        EXPECT_EQ(open.contains(c.value), c.in_open);
        EXPECT_EQ(closed.clamp(c.value), c.clamped);
    }
    EXPECT_EQ(I::closed(3, 3), I(3, true, 3, true));
    // Equality covers the inclusion flags as well as the bounds.
    EXPECT_NE(I::closed(3, 3), I(3, true, 3, false));
}

} // namespace

#include "keldo/ext/galaxy/galaxy_frame_errors.h"

#include "support/captured_log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace keldo::ext::galaxy
{
namespace
{

using boost::posix_time::seconds;

long count_lines(const keldo::test::Captured_log& log)
{
    const auto messages = log.messages();
    return std::count(messages.begin(), messages.end(),
                      std::string("Daheng Imaging's Galaxy SDK wrapper: Error capturing frame."));
}

// The throttle is process-wide, so the one test walks a clock of its own that
// lies far after any real time another test could have used.
TEST(Galaxy_bad_frames, BurstIsFoldedIntoOneLinePerTenSeconds)
{
    const boost::posix_time::ptime t0(boost::gregorian::date(2400, 1, 1));
    keldo::test::Captured_log log;

    const auto first = report_bad_galaxy_frame(t0);
    EXPECT_TRUE(first.enabled);
    EXPECT_EQ(first.multiplicity, 1u);
    EXPECT_EQ(first.severity, static_cast<std::int32_t>(log::Severity::Error));
    EXPECT_EQ(count_lines(log), 1);

    for (const int s : {1, 5, 9})
        EXPECT_FALSE(report_bad_galaxy_frame(t0 + seconds(s)).enabled) << s;
    EXPECT_EQ(count_lines(log), 1);

    const auto next = report_bad_galaxy_frame(t0 + seconds(10));
    EXPECT_TRUE(next.enabled);
    EXPECT_EQ(next.multiplicity, 4u); // the three silent ones and this one
    EXPECT_EQ(count_lines(log), 2);

    // After a long quiet spell the next bad frame writes at once, alone.
    const auto later = report_bad_galaxy_frame(t0 + seconds(100));
    EXPECT_TRUE(later.enabled);
    EXPECT_EQ(later.multiplicity, 1u);
    EXPECT_EQ(count_lines(log), 3);
}

} // namespace
} // namespace keldo::ext::galaxy

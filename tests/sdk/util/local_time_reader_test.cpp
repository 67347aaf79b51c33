// Date-time texts with a time zone read in the presentation layer's format.
#include "keldo/util/local_time_reader.h"

#include <gtest/gtest.h>

using namespace keldo::util;

TEST(Local_time_reader, reads_texts_with_and_without_fractional_seconds)
{
    // One reader serves all three texts, and the malformed one comes last because it leaves the
    // stream in its failed state.
    auto reader = make_local_time_reader("%Y-%m-%dT%H:%M:%s%ZP");
    const auto whole = read_local_time(*reader, "2020-01-02T03:04:05");
    ASSERT_FALSE(whole.is_not_a_date_time());
    EXPECT_EQ(whole.utc_time().time_of_day(), boost::posix_time::time_duration(3, 4, 5));
    const auto fraction = read_local_time(*reader, "2020-01-02T03:04:05.250");
    ASSERT_FALSE(fraction.is_not_a_date_time());
    // Scaling ticks to milliseconds keeps the check independent of the library's resolution:
    // 250000 of 1000000 ticks per second gives 250.
    EXPECT_EQ(fraction.utc_time().time_of_day().fractional_seconds() * 1000 /
                  boost::posix_time::time_duration::ticks_per_second(),
              250);
    EXPECT_TRUE(read_local_time(*reader, "not a time").is_not_a_date_time());
    EXPECT_TRUE(reader->fail());
}

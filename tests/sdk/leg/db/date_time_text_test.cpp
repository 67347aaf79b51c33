// Date-time texts: the database's own form, PostgreSQL's form of a time
// stamp with time zone, and texts that read as no date-time.
#include "keldo/leg/db/date_time_text.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using keldo::leg::db::Date_time_reader;

TEST(Date_time_reader, reads_both_forms_and_nothing_else)
{
    struct Case
    {
        std::string text;
        std::string utc; // empty: not-a-date-time
    };
    // The offset is subtracted to get UTC: 05:06:07.25 at +05:30 is 23:36:07.25 on the day before.
    // The daylight rule starts in April, so the March time uses -05 and gives 10:06:07.5. A text
    // without a zone is taken as UTC, and an offset of one digit is refused.
    const std::vector<Case> cases{
        {"2021-03-04T05:06:07.25UTC+01", "2021-03-04 04:06:07.25"},
        {"2021-03-04T05:06:07.5EST-05EDT,M4.1.0,M10.5.0", "2021-03-04 10:06:07.5"},
        {"2021-03-04T05:06:07", "2021-03-04 05:06:07"},
        {"2021-03-04 05:06:07.25+05:30", "2021-03-03 23:36:07.25"},
        {"2021-03-04 05:06:07-08", "2021-03-04 13:06:07"},
        {"2021-03-04 05:06:07+00", "2021-03-04 05:06:07"},
        {"2021-03-04 05:06:07.125+01:02:03", "2021-03-04 04:04:04.125"},
        {"yesterday", ""},
        {"20210-03-04T05:06:07", ""},
        {"444023.12400123023.12409588.12.MM.3.124", ""},
        {"2021-03-04T05:06:07.5EST-05EDT,,,/,+6,,", ""},
        {"2021-03-04 05:06:07+1", ""},
        {"", ""},
    };
    // One reader serves the whole table, so a date read earlier must not show through in a later
    // text that is none.
    Date_time_reader reader;
    for (const auto& c : cases)
    {
        const auto read = reader.read(c.text);
        if (c.utc.empty())
            EXPECT_TRUE(read.is_not_a_date_time()) << c.text;
        else
            EXPECT_EQ(read.utc_time(), boost::posix_time::time_from_string(c.utc)) << c.text;
    }
}

} // namespace
} // namespace keldo::test

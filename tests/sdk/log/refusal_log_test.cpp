/*
 * Sends repeated lines to a Refusal_log and compares what arrives in a captured log. Occurrences
 * are grouped by kind: the first of a kind is written whole, later ones are counted, and the count
 * comes out with the first occurrence after the interval or when the Refusal_log is destroyed.
 * Each test therefore keeps it in an inner block that ends before the log is read.
 */
#include "keldo/log/refusal_log.h"

#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace
{

using keldo::log::Refusal_log;
using keldo::log::Severity;
using keldo::test::Captured_log;
using namespace std::chrono_literals;

TEST(Refusal_log, a_flood_of_one_kind_is_one_whole_line_then_counts_with_the_peers_text_escaped)
{
    Captured_log log;
    {
        Refusal_log refusals(Severity::Warning, 1, 200ms);
        // The format string is the kind, so a thousand different arguments still fold into one:
        // the first is written and 999 are held back.
        for (int i = 0; i < 1000; ++i)
            refusals.refuse("Peer: Refused %s.", "junk\nMARKER " + std::to_string(i));
        // Outlasts the 200 ms interval, so the next refusal writes a line: the 999 held back and
        // itself make 1000, and 1001 with the first.
        std::this_thread::sleep_for(250ms);
        refusals.refuse("Peer: Refused %s.", "late");
        for (int i = 0; i < 5; ++i)
            refusals.refuse("Peer: Refused %s.", "last");
    }
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  R"(Peer: Refused junk\nMARKER 0.)",
                  "Peer: Refused late. (the last of 1000 like it since the line before; 1001 so far)",
                  "Peer: Refused last. (the last of 5 like it; 1006 in all)"}));
}

TEST(Refusal_log, kinds_are_counted_apart_at_their_severity_and_with_the_owners_prefix)
{
    Captured_log log;
    {
        Refusal_log lines(Severity::Error, 1, 10s, [](const std::string& line) { return "Owner 'x': " + line; });
        for (int i = 0; i < 100; ++i)
        {
            lines.refuse("Could not convert.");
            // The kind is given apart from the text; with the text as the kind, a hundred frame
            // numbers would make a hundred lines.
            lines.repeat("frame #", Severity::Warning, "frame " + std::to_string(i) + " is late");
        }
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    // The count stands in the text of the closing lines, while the multiplicity in the header
    // stays at 1x.
    EXPECT_NE(lines[0].find("[Error] [1x] Owner 'x': Could not convert."), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[Warning] [1x] Owner 'x': frame 0 is late"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("[Warning] [1x] Owner 'x': frame 99 is late (the last of 99 like it; 100 in all)"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find("[Error] [1x] Owner 'x': Could not convert. (the last of 99 like it; 100 in all)"),
              std::string::npos)
        << lines[3];
}

TEST(Refusal_log, kinds_beyond_the_bound_share_one_count)
{
    Captured_log log;
    {
        Refusal_log lines;
        // A kind seen once has nothing held back and gets no closing line, which is why just the
        // shared count adds one.
        for (std::size_t i = 0; i < Refusal_log::maximum_kinds + 500; ++i)
            lines.repeat("kind " + std::to_string(i), Severity::Warning, "line " + std::to_string(i));
    }
    // One line per kind below the bound, then one for all beyond, and its closing count.
    EXPECT_EQ(log.lines().size(), Refusal_log::maximum_kinds + 2);
    EXPECT_TRUE(log.mentions("(the last of 499 like it; 500 in all)"));
}

} // namespace

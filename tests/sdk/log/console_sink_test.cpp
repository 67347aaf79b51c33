/*
 * Logs through the macros, the stream and a plain Boost logger, then reads back what the console
 * sink wrote. The written lines are matched against one pattern, whose groups give the line
 * number, thread, severity, multiplicity and message. The tests cover filtering, escaping,
 * numbering and what happens when a second sink is asked for. Those that use Captured_log create
 * it before they log, with the minimum severity they need.
 */
#include "keldo/log/console_sink.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "support/captured_log.h"

#include <boost/log/core.hpp>
#include <boost/log/sources/logger.hpp>
#include <boost/log/sources/record_ostream.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace
{

using keldo::log::Log_record_header;
using keldo::log::Severity;
using keldo::test::Captured_log;

// The dot matches neither CR nor LF, so a message with a raw line break fails the match instead of
// being cut short.
const std::regex line_format(
    R"(^\[(\d+)\] \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \[(0x[0-9a-f]+)\] \[(\w+)\] \[(\d+)x\] (.*)$)");

unsigned long line_id(const std::string& line)
{
    std::smatch m;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one. A line that does not match yields 0.
    EXPECT_TRUE(std::regex_match(line, m, line_format)) << line;
    return m.empty() ? 0 : std::stoul(m[1]);
}

TEST(Console_sink, filters_by_minimum_and_writes_the_line_format)
{
    Captured_log log(Severity::Warning);
    KELDO_LOG(Debug, "debug text");
    KELDO_LOG(Info, "info text");
    KELDO_LOG(Warning, "warning text");
    Log_record_header header(Severity::Error);
    // Set by hand to show that the header's count is what appears as "[10x]"; the macro's record
    // shows "[1x]".
    header.multiplicity = 10;
    keldo::log::log_message(header, "folded");

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line_format)) << lines[0];
    EXPECT_EQ(m[3], "Warning");
    EXPECT_EQ(m[4], "1");
    EXPECT_EQ(m[5], "warning text");
    ASSERT_TRUE(std::regex_match(lines[1], m, line_format)) << lines[1];
    EXPECT_EQ(m[3], "Error");
    EXPECT_EQ(m[4], "10");
    EXPECT_EQ(m[5], "folded");
}

// Whatever a call site passes, and whatever client text it quotes, a record
// is one line: line breaks and other control characters are shown escaped.
TEST(Console_sink, a_record_holding_line_breaks_and_control_bytes_is_one_line)
{
    // The length 15 keeps the NUL inside the string. Bytes C2 85 and E2 80 A8 encode the line
    // breaks U+0085 and U+2028 and are escaped, while the ellipsis E2 80 A6 stays although it
    // shares two bytes with the latter.
    const struct
    {
        std::string text;
        std::string written;
    } cases[] = {
        {"Cannot create '../../x\n\x01'.\nMARKER forged line", R"(Cannot create '../../x\n\x01'.\nMARKER forged line)"},
        {"a\r\nMARKER b\rMARKER c", R"(a\r\nMARKER b\rMARKER c)"},
        {std::string("nul\0\x1b[2K\x7fMARKER", 15), R"(nul\x00\x1b[2K\x7fMARKER)"},
        {"next\xc2\x85MARKER line\xe2\x80\xa8MARKER", R"(next\u0085MARKER line\u2028MARKER)"},
        {"Kamera \xc3\xa4 \xe2\x80\xa6", "Kamera \xc3\xa4 \xe2\x80\xa6"},
    };
    Captured_log log(Severity::Debug);
    for (const auto& c : cases)
        KELDO_LOG(Warning, c.text);
    const auto lines = log.lines();
    // Also guards the loop, which uses the line's index for the table of cases.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line_format)) << lines[i];
        EXPECT_EQ(m[5], cases[i].written);
        // A search from the right limited to position 0 tests only whether the line starts with
        // the marker.
        EXPECT_NE(lines[i].rfind("MARKER", 0), 0u);
    }
}

// What code used to print piece by piece becomes one record at the end of its statement.
TEST(Log_stream, writes_one_record_per_statement_without_the_breaks_around_it)
{
    Captured_log log(Severity::Debug);
    // Breaks at either end are dropped and the pieces are joined into "value 42 of x".
    KELDO_LOG_STREAM(Warning) << "\nvalue " << 42 << " of " << std::string("x") << std::endl;
    {
        // The inner block ends the stream's life, and with it writes the record, before the
        // messages are read. Its inner break is kept, but escaped.
        keldo::log::Log_stream out(Severity::Info);
        out.stream() << "first\nsecond\n";
    }
    // Nothing is left once the break is dropped, so no record is written.
    KELDO_LOG_STREAM(Debug) << std::endl;
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"value 42 of x", R"(first\nsecond)"}));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[Warning] [1x] value 42 of x"), std::string::npos);
}

TEST(Console_sink, rejected_records_use_no_line_number)
{
    Captured_log log(Severity::Warning);
    KELDO_LOG(Warning, "first");
    KELDO_LOG(Info, "rejected");
    KELDO_LOG(Debug, "rejected");
    KELDO_LOG(Error, "second");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    // The two records rejected in between leave no gap in the numbers.
    EXPECT_EQ(line_id(lines[1]), line_id(lines[0]) + 1);
}

TEST(Console_sink, a_record_without_severity_is_rejected)
{
    Captured_log log(Severity::Debug);
    // A plain Boost logger adds no severity to its records, so even the lowest minimum used here
    // does not let this one in.
    boost::log::sources::logger plain;
    BOOST_LOG(plain) << "no severity";
    KELDO_LOG(Debug, "with severity");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"with severity"});
}

TEST(Console_sink, the_first_sink_stays_and_later_minimums_are_ignored)
{
    // Static because the sink is not removed here and may outlast this function, so its stream has
    // to as well. The second stream can be local, as nothing is attached to it.
    static std::ostringstream first;
    std::ostringstream second;
    auto sink = keldo::log::add_console_sink(first, Severity::Error);
    EXPECT_EQ(keldo::log::add_console_sink(second, Severity::Debug), sink);
    KELDO_LOG(Warning, "below the first minimum");
    KELDO_LOG(Error, "kept");
    // Flushed before the text is read, so that the kept record is in it.
    sink->flush();
    EXPECT_EQ(second.str(), "");
    const auto text = first.str();
    EXPECT_EQ(text.find("below the first minimum"), std::string::npos);
    EXPECT_NE(text.find("] [Error] [1x] kept\n"), std::string::npos);
}

TEST(Logger, records_from_many_threads_are_numbered_in_the_order_they_are_written)
{
    Captured_log log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // The number is captured by value, since the loop changes its variable while the threads
        // run.
        threads.emplace_back(
            [t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    KELDO_LOG(Info,
                              keldo::format("thread %s record %s", std::to_string(t), std::to_string(i)));
                }
            });
    }
    // Joined before the lines are read, so that the 8 threads' 200 records each, 1600 together,
    // have been logged.
    for (auto& thread : threads)
    {
        thread.join();
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1600u);
    for (std::size_t i = 1; i < lines.size(); ++i)
    {
        // Only the step between neighbours is checked, so the first number may be anything. A
        // number drawn before another thread's but written after it would break the sequence.
        ASSERT_EQ(line_id(lines[i]), line_id(lines[i - 1]) + 1);
    }
    std::set<std::string> threads_seen;
    for (const auto& line : lines)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, line_format));
        threads_seen.insert(m[2]);
    }
    EXPECT_EQ(threads_seen.size(), 8u);
}

} // namespace

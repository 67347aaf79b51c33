/*
 * Tests how processor tick counters become load percentages: text is parsed into busy and idle
 * ticks, two readings are compared, and a monitor does this on the running machine. Parsing and
 * comparison use fixed text, so their results are exact, while the live monitor is only held to a
 * range. Failures are thrown as plain std::string values.
 */
#include "keldo/ext/hwmon/cpu_monitor.h"

#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace
{

using keldo::ext::hwmon::CPU_monitor_base;
using keldo::ext::hwmon::CPU_monitor_linux;
using keldo::ext::hwmon::parse_processor_times;
using keldo::ext::hwmon::usage_between;

// Returns an empty text when f throws nothing. Exceptions of other types are not caught and fail
// the test.
std::string thrown_text(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::string& text)
    {
        return text;
    }
    return "";
}

TEST(Cpu_monitor, ParsesTheProcessorLines)
{
    const auto times = parse_processor_times("cpu0 1 2 3 4 5 6 7 8 9 10\n"
                                             "cpu  10 0 10 70 10 0 0 0 3 3\n"
                                             "intr 5 6\n"
                                             "cpu1 4 0 0 4\n");
    // The total comes first although cpu0 precedes it in the input, and the intr line is skipped.
    // Idle is the fourth plus the fifth number, 70 + 10 = 80 for the total. The last two numbers
    // are not counted as busy, which leaves 10 + 0 + 10 = 20.
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[0].label, "cpu");
    EXPECT_EQ(times[0].busy, 20u);
    EXPECT_EQ(times[0].idle, 80u);
    EXPECT_EQ(times[1].label, "cpu0");
    EXPECT_EQ(times[1].busy, 1u + 2 + 3 + 6 + 7 + 8);
    EXPECT_EQ(times[1].idle, 9u);
    EXPECT_EQ(times[2].busy, 4u);

    EXPECT_NE(thrown_text([] { parse_processor_times("intr 1\n"); }), "");
    EXPECT_NE(thrown_text([] { parse_processor_times("cpu 1 2 x 4\n"); }), "");
}

TEST(Cpu_monitor, UsageBetweenTwoReadings)
{
    const auto before = parse_processor_times("cpu 100 0 0 100\ncpu0 50 0 0 50\ncpu1 50 0 0 50\n");
    const auto after = parse_processor_times("cpu 175 0 0 125\ncpu0 100 0 0 50\ncpu1 75 0 0 75\n");
    const auto usage = usage_between(before, after);
    // Busy grew by 75 and idle by 25, so 75 of 100 ticks. cpu0 gained 50 busy and no idle ticks,
    // cpu1 25 of each.
    EXPECT_DOUBLE_EQ(usage.total, 75.0);
    ASSERT_EQ(usage.processors.size(), 2u);
    EXPECT_EQ(usage.processors[0].label, "0");
    EXPECT_DOUBLE_EQ(usage.processors[0].percentage, 100.0);
    EXPECT_EQ(usage.processors[1].label, "1");
    EXPECT_DOUBLE_EQ(usage.processors[1].percentage, 50.0);
    // No elapsed ticks: no load, not a division by zero.
    EXPECT_EQ(usage_between(after, after).total, 0.0);
}

TEST(Cpu_monitor, MeasuresTheRealProcessors)
{
    CPU_monitor_linux monitor;
    const auto usage = monitor.measure(0.05);
    EXPECT_EQ(usage.processors.size(), std::thread::hardware_concurrency());
    EXPECT_GE(usage.total, 0.0);
    EXPECT_LE(usage.total, 100.0);
    for (const auto& processor : usage.processors)
    {
        EXPECT_GE(processor.percentage, 0.0);
        EXPECT_LE(processor.percentage, 100.0);
    }
    EXPECT_EQ(usage.processors.at(0).label, "0");
}

TEST(Cpu_monitor, MissingFileIsAThrownText)
{
    keldo::test::Temporary_folder folder;
    CPU_monitor_linux monitor(folder.path() / "stat");
    const std::string text = thrown_text([&] { monitor.measure(0.0); });
    EXPECT_EQ(text, "Cannot read " + (folder.path() / "stat").string() + ".\n");
}

TEST(Cpu_monitor, BaseWaitsForTheStepAndReportsNothing)
{
    CPU_monitor_base monitor;
    // A step of zero or less must be accepted as well.
    for (const double step : {0.0, -1.0})
    {
        const auto usage = monitor.measure(step);
        EXPECT_TRUE(usage.processors.empty());
        EXPECT_EQ(usage.total, 0.0);
    }
    const auto start = std::chrono::steady_clock::now();
    monitor.measure(0.05);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

} // namespace

/*
 * Feeds Counting_throttle occurrences at hand-picked times and compares the reports passed to its
 * callback with an expected list. The time is an argument in the first two tests, so ten-second
 * intervals pass without waiting. The third test leaves the time out and counts from four threads
 * at once, so it checks sums and not the order of reports.
 */
#include "keldo/log/counting_throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using keldo::log::Counting_throttle;
using namespace std::chrono_literals;

struct Line
{
    std::uint64_t count;
    std::uint64_t total;
    bool closing;
    bool operator==(const Line& other) const
    {
        return count == other.count && total == other.total && closing == other.closing;
    }
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Line; without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Line& line)
{
    return out << "{" << line.count << ", " << line.total << (line.closing ? ", closing}" : "}");
}

TEST(Counting_throttle, tells_the_first_at_once_then_the_counts_an_interval_apart_and_closes_with_the_total)
{
    std::vector<Line> lines;
    auto throttle = std::make_unique<Counting_throttle>(10s,
                                                        [&](const Counting_throttle::Report& r) {
                                                            lines.push_back({r.count, r.total, r.closing});
                                                        });
    const auto t0 = Counting_throttle::Clock::now();
    throttle->count(1, t0);
    for (int i = 1; i <= 5; ++i)
        throttle->count(1, t0 + std::chrono::seconds(i));
    // Ten seconds after the first report the interval is over: the 5 held back and these 3 give a
    // count of 8, and with the first one a total of 9.
    throttle->count(3, t0 + 10s);
    throttle->count(1, t0 + 12s);
    throttle->close();
    // Nothing since the close: no second closing line.
    throttle->close();
    // After a close the next occurrence is told at once again.
    throttle->count(2, t0 + 13s);
    // Nothing is held back at t0 + 30s, so a zero count yields no report; the destructor then
    // closes with count 0 and total 12.
    throttle->count(0, t0 + 30s);
    throttle.reset();
    EXPECT_EQ(lines, (std::vector<Line>{
                         {1, 1, false}, {8, 9, false}, {1, 10, true}, {2, 12, false}, {0, 12, true}}));
}

TEST(Counting_throttle, with_more_lines_per_interval_tells_that_many_one_by_one_before_counting)
{
    std::vector<Line> lines;
    Counting_throttle throttle(
        10s,
        [&](const Counting_throttle::Report& r) {
            lines.push_back({r.count, r.total, r.closing});
        },
        3);
    const auto t0 = Counting_throttle::Clock::now();
    // Occurrences 0 to 2 use up the three lines; 3 to 5 are held back and come out with the one at
    // t0 + 10s as a count of 4, total 7.
    for (int i = 0; i < 6; ++i)
        throttle.count(1, t0 + std::chrono::seconds(i));
    // The next interval begins with the next line told: three again.
    throttle.count(1, t0 + 10s);
    throttle.count(1, t0 + 11s);
    throttle.close();
    EXPECT_EQ(lines,
              (std::vector<Line>{
                  {1, 1, false}, {1, 2, false}, {1, 3, false}, {4, 7, false}, {1, 8, false}, {0, 8, true}}));
}

TEST(Counting_throttle, counts_from_many_threads_and_survives_a_tell_that_throws)
{
    std::atomic<std::uint64_t> told{0};
    Counting_throttle throttle(0s,
                               [&](const Counting_throttle::Report& r)
                               {
                                   // Added before the throw, so told holds what was passed on. An
                                   // exception leaving count() would escape the thread function
                                   // and end the process through std::terminate.
                                   told += r.count;
                                   throw std::runtime_error("lost line");
                               });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 1000; ++i)
                    throttle.count();
            });
    for (auto& thread : threads)
        thread.join();
    throttle.close();
    EXPECT_EQ(throttle.total(), 4000u);
    EXPECT_EQ(told.load(), 4000u);
}

} // namespace

// Reports of something that outside input can repeat as fast as it likes (a
// dropped message, a frame that does not decode, a write to a vanished device)
// in at most one line per interval, with the counts the line stands for, and
// a closing line with the total when the owner is done.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

namespace keldo::log
{

// The first occurrence is told at once; those after it are counted, and the
// first one an interval after the last line tells their number with it. With
// more lines per interval, that many occurrences of an interval are told one
// by one before the counting starts (for reports that quote what happened,
// where a few in a row are worth reading whole).
// close() tells the total in a closing line when anything was counted since
// the previous close, and the next occurrence is told at once again. Locked:
// any thread may count. The tell function runs outside the lock, on the
// counting (or closing) thread; an exception it throws is dropped, so that a
// lost line never ends the work it reports on.
class Counting_throttle
{
  public:
    using Clock = std::chrono::steady_clock;

    struct Report
    {
        // Occurrences that this line tells and no earlier one did.
        std::uint64_t count = 0;
        // Occurrences since the throttle was made: the running total.
        std::uint64_t total = 0;
        // The line of close(): count may be 0 there, total is not.
        bool closing = false;
    };
    using Tell = std::function<void(const Report&)>;

    Counting_throttle(Clock::duration interval, Tell tell, std::uint32_t lines_per_interval = 1);
    // Closes.
    ~Counting_throttle();
    Counting_throttle(const Counting_throttle&) = delete;
    Counting_throttle& operator=(const Counting_throttle&) = delete;

    // Counts n occurrences (none for 0) and tells them when a line is due.
    void count(std::uint64_t n = 1);
    void count(std::uint64_t n, Clock::time_point now);

    // The closing line, when anything was counted since the previous close.
    void close() noexcept;

    std::uint64_t total() const;

  private:
    // Under the lock: the line that tells what no line told yet.
    Report take_untold(bool closing);
    void tell(const Report& report) const noexcept;

    const Clock::duration interval_;
    const Tell tell_;
    const std::uint32_t lines_per_interval_;
    mutable std::mutex mutex_;
    std::uint64_t total_ = 0;
    std::uint64_t untold_ = 0;
    bool counted_since_close_ = false;
    bool told_once_ = false;
    // The interval that began with its first line, and the lines told in it.
    Clock::time_point interval_start_{};
    std::uint32_t lines_in_interval_ = 0;
};

} // namespace keldo::log

#include "keldo/log/counting_throttle.h"

#include <utility>

namespace keldo::log
{

Counting_throttle::Counting_throttle(Clock::duration interval, Tell tell, std::uint32_t lines_per_interval)
    : interval_(interval), tell_(std::move(tell)),
      lines_per_interval_(lines_per_interval > 0 ? lines_per_interval : 1)
{
}

Counting_throttle::~Counting_throttle()
{
    close();
}

void Counting_throttle::count(std::uint64_t n)
{
    count(n, Clock::now());
}

void Counting_throttle::count(std::uint64_t n, Clock::time_point now)
{
    if (n == 0)
        return;
    Report report;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        total_ += n;
        untold_ += n;
        counted_since_close_ = true;
        if (!told_once_ || now - interval_start_ >= interval_)
        {
            interval_start_ = now;
            lines_in_interval_ = 0;
        }
        else if (lines_in_interval_ >= lines_per_interval_)
            return;
        told_once_ = true;
        ++lines_in_interval_;
        report = take_untold(false);
    }
    tell(report);
}

void Counting_throttle::close() noexcept
{
    Report report;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!counted_since_close_)
            return;
        counted_since_close_ = false;
        told_once_ = false;
        report = take_untold(true);
    }
    tell(report);
}

Counting_throttle::Report Counting_throttle::take_untold(bool closing)
{
    Report report{untold_, total_, closing};
    untold_ = 0;
    return report;
}

std::uint64_t Counting_throttle::total() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return total_;
}

void Counting_throttle::tell(const Report& report) const noexcept
{
    if (!tell_)
        return;
    try
    {
        tell_(report);
    }
    catch (...)
    {
        // The count stays; the line is lost.
    }
}

} // namespace keldo::log

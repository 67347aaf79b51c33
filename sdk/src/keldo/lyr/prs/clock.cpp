#include "keldo/lyr/prs/clock.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/message.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <stdexcept>

namespace keldo::lyr::prs
{

namespace
{

// The local wall time; boost's conversion throws std::runtime_error "could
// not convert calendar time to local time" when the C library cannot convert.
boost::posix_time::ptime local_now()
{
    return boost::posix_time::microsec_clock::local_time();
}

namespace pt = boost::posix_time;

// A speed is taken only when a day of its ticks keeps the time inside the
// calendar that ptime can hold, so that no speed runs the clock off its end
// within the hours of a playback session.
constexpr std::int64_t ticks_in_range = 86400;

// The time one step on. A date-time that would leave the calendar stays
// where it is: the clock then stands still at the edge and ticks on.
pt::ptime advanced(const pt::ptime& time, const pt::time_duration& step)
{
    if (time.is_special() || step.is_special())
        return time + step;
    const std::int64_t micros = step.total_microseconds();
    if (micros > 0 && micros > (pt::ptime(pt::max_date_time) - time).total_microseconds())
        return time;
    if (micros < 0 && -micros > (time - pt::ptime(pt::min_date_time)).total_microseconds())
        return time;
    return time + step;
}

// A time set from outside, inside the calendar: a date-time past an end
// stands at that end. The special values stay what they are (not-a-date-time
// is no time; an infinity, the start of a play with nothing to play, stays
// where it is at every step).
pt::ptime within_calendar(const pt::ptime& time)
{
    if (time.is_special())
        return time;
    if (time > pt::ptime(pt::max_date_time))
        return pt::ptime(pt::max_date_time);
    if (time < pt::ptime(pt::min_date_time))
        return pt::ptime(pt::min_date_time);
    return time;
}

// The time moved by the milliseconds; a move past an end of the calendar
// stands at that end.
pt::ptime moved(const pt::ptime& time, std::int64_t milliseconds)
{
    if (time.is_special())
        return time;
    if (milliseconds > 0 && milliseconds > (pt::ptime(pt::max_date_time) - time).total_milliseconds())
        return pt::ptime(pt::max_date_time);
    if (milliseconds < 0 && -(milliseconds + 1) >= (time - pt::ptime(pt::min_date_time)).total_milliseconds())
        return pt::ptime(pt::min_date_time);
    return time + pt::milliseconds(milliseconds);
}

bool keeps_in_range(const pt::ptime& from, std::int64_t step_micros)
{
    const pt::ptime base = from.is_special() ? local_now() : from;
    if (step_micros > 0)
        return step_micros <= (pt::ptime(pt::max_date_time) - base).total_microseconds() / ticks_in_range;
    if (step_micros < 0)
        return -step_micros <= (base - pt::ptime(pt::min_date_time)).total_microseconds() / ticks_in_range;
    return true;
}

} // namespace

Clock::Clock()
{
    pending_.time = local_now();
    pending_.step = boost::posix_time::time_duration(0, 0, 0);
    current_.step = boost::posix_time::time_duration(0, 0, 0);
}

Clock::~Clock()
{
    connection_ = {};
    stop();
}

void Clock::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Clock> self = std::dynamic_pointer_cast<Clock>(shared_from_this());
    if (self.expired())
        throw std::bad_weak_ptr();
    connection_ = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection_.id, {msg::types::control, msg::types::command});
}

void Clock::on_message(const msg::Message_ptr& message)
{
    if (message->type == msg::types::command && msg::payload<int>(*message) == msg::commands::stop)
        stop();
}

bool Clock::has_time() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return !next_time().is_not_a_date_time();
}

// A time set or moved within the second before the next pass is the one the
// clock goes on from, so each setter starts from it instead of from the time
// last shown: a move right after a seek moves on from the seek.
const boost::posix_time::ptime& Clock::next_time() const
{
    return time_pending_ ? pending_.time : current_.time;
}

// A pending time and a pending speed are kept apart: a time set within the
// second after a speed leaves that speed pending, and the other way round.
void Clock::set_time(const boost::posix_time::ptime& time)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.time = within_calendar(time);
    ticks_reset_pending_ = true;
    time_pending_ = true;
}

boost::posix_time::ptime Clock::advance_time(std::int64_t milliseconds)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // The tick count stays as it is, or is reset still when a set time is pending.
    pending_.time = moved(next_time(), milliseconds);
    time_pending_ = true;
    return pending_.time;
}

std::int64_t Clock::set_speed(std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0)
    {
        numerator = 0;
        denominator = 1;
    }
    // In 64 bits, where INT_MIN / -1 is a number like any other.
    const std::int64_t step = std::int64_t{numerator} * 1000000 / denominator;
    const std::int64_t quotient = std::int64_t{numerator} / denominator;
    if (numerator != 0 && step == 0)
        throw std::out_of_range("keldo::prs::clock: the speed's step is below one microsecond");
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!keeps_in_range(next_time(), step))
        throw std::out_of_range("keldo::prs::clock: the speed would carry the time out of the calendar");
    pending_.step = boost::posix_time::microseconds(step);
    pending_.speed_quotient = quotient;
    pending_.speed_numerator = numerator;
    pending_.speed_denominator = denominator;
    speed_pending_ = true;
    return step;
}

Clock_info Clock::current() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

void Clock::sleep_one_second()
{
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait_for(lock, std::chrono::seconds(1), [this] { return !running_; });
}

void Clock::start()
{
    const auto now = local_now();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        start_time_ = now;
        running_ = true;
        stopped_ = false;
    }
    for (;;)
    {
        bool push_speed = false;
        Clock_info value;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!running_)
                break;
            if (time_pending_)
            {
                time_pending_ = false;
                if (ticks_reset_pending_)
                    current_.ticks = 0;
                ticks_reset_pending_ = false;
                current_.time = pending_.time;
            }
            // The new speed starts from the time as it stands: no step of
            // the old speed is added for the change.
            if (speed_pending_)
            {
                speed_pending_ = false;
                current_.ticks = 0;
                current_.speed_quotient = pending_.speed_quotient;
                current_.speed_numerator = pending_.speed_numerator;
                current_.speed_denominator = pending_.speed_denominator;
                current_.step = pending_.step;
                push_speed = true;
                value = current_;
            }
        }
        if (push_speed)
        {
            sleep_one_second();
            emit(value);
        }
        sleep_one_second();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            current_.time = advanced(current_.time, current_.step);
            value = current_;
            ++current_.ticks;
        }
        emit(value);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    condition_.notify_all();
}

void Clock::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = false;
    condition_.notify_all();
    condition_.wait(lock, [this] { return stopped_; });
}

} // namespace keldo::lyr::prs

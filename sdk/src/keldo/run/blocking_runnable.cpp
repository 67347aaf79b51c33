#include "keldo/run/blocking_runnable.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/run/steady_period.h"

#include <chrono>
#include <exception>

namespace keldo::run
{
namespace
{
using Clock = Steady_clock;
} // namespace

Blocking_runnable::Blocking_runnable(double period, int start_policy)
    : period_(period), start_policy_(start_policy)
{
}

bool Blocking_runnable::is_running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void Blocking_runnable::end_running()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    wake_.notify_one();
}

template <typename Time_point>
void Blocking_runnable::wait_until(std::unique_lock<std::mutex>& lock, Time_point deadline)
{
    // Waits are made in whole milliseconds rounded up, so a wake-up never comes
    // before the deadline; an early or spurious wake-up simply waits again.
    while (running_)
    {
        const auto now = Clock::now();
        if (deadline <= now)
            return;
        wake_.wait_for(lock, std::chrono::ceil<std::chrono::milliseconds>(wait_slice(now, deadline)));
    }
}

void Blocking_runnable::run_loop()
{
    if (!setup())
    {
        KELDO_LOG(Warning, "Setting up the blocking runnable failed.");
    }
    else
    {
        // A period beyond the clock's range waits as long as the clock can.
        const auto period = steady_duration(period_);
        if (start_policy_ == run_after_period)
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wait_until(lock, deadline_after(Clock::now(), period));
        }
        while (is_running())
        {
            const auto t0 = Clock::now();
            run_once();
            std::unique_lock<std::mutex> lock(mutex_);
            wait_until(lock, deadline_after(t0, period));
        }
    }
    teardown();
}

void Blocking_runnable::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_)
            return;
        running_ = true;
        active_ = true;
    }

    // Whatever setup, run_once or teardown throw ends the runnable here: it
    // must become idle so that a waiting stop returns, and start is usually
    // the body of a pool job that must not be torn down by it.
    try
    {
        run_loop();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Warning, format("Error while running the blocking runnable: %s", e.what()));
    }
    catch (...)
    {
        KELDO_LOG(Warning, format("Error while running the blocking runnable: %s", "unknown exception"));
    }

    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    active_ = false;
    stopped_.notify_all();
}

void Blocking_runnable::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    running_ = false;
    wake_.notify_one();
    stopped_.wait(lock, [this] { return !active_; });
}

} // namespace keldo::run

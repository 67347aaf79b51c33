#include "keldo/run/blocking_runnable_wrapper.h"

#include "keldo/log/logger.h"

#include <exception>
#include <utility>

namespace keldo::run
{

Blocking_runnable_wrapper::Blocking_runnable_wrapper(std::function<void()> start, std::function<void()> stop,
                                                     std::function<void()> rearm)
    : start_(std::move(start)), stop_(std::move(stop)), rearm_(std::move(rearm))
{
}

void Blocking_runnable_wrapper::start()
{
    try
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (running_)
                return;
            running_ = true;
            if (rearm_)
                rearm_();
        }
        if (start_)
            start_();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Warning, e);
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    idle_.notify_all();
}

void Blocking_runnable_wrapper::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stop_)
        stop_();
    idle_.wait(lock, [this] { return !running_; });
}

} // namespace keldo::run

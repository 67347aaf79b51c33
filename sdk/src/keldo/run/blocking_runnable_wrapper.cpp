#include "keldo/run/blocking_runnable_wrapper.h"

#include "keldo/log/logger.h"

#include <exception>
#include <utility>

namespace keldo::run
{

Blocking_runnable_wrapper::Blocking_runnable_wrapper(std::function<void()> start, std::function<void()> stop)
    : start_(std::move(start)), stop_(std::move(stop))
{
}

void Blocking_runnable_wrapper::start()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (running_)
            return;
        running_ = true;
    }
    try
    {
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
    if (stop_)
        stop_();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !running_; });
}

} // namespace keldo::run

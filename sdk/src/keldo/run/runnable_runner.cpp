#include "keldo/run/runnable_runner.h"

#include "keldo/exception.h"

namespace keldo::run
{

Runnable_runner_list& Runnable_runner_list::operator=(Runnable_runner_list&& other) noexcept
{
    if (this != &other)
    {
        clear();
        runners_ = std::move(other.runners_);
        other.runners_.clear();
    }
    return *this;
}

Runnable_runner_list::~Runnable_runner_list()
{
    clear();
}

void Runnable_runner_list::push_back(std::unique_ptr<Runnable_runner> runner)
{
    if (!runner)
        throw Invalid_pointer();
    runners_.push_back(std::move(runner));
}

void Runnable_runner_list::clear() noexcept
{
    while (!runners_.empty())
        runners_.pop_back();
}

} // namespace keldo::run

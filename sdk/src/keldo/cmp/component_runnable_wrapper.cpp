/*
 * Holds one runner per runnable between start and stop: start creates them on the pool, and
 * clearing the list in stop or the destructor ends them.
 */
#include "keldo/cmp/component_runnable_wrapper.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_runnable_runner.h"

namespace keldo::cmp::pimpl
{

Unblocking_blocking_runnable_list_wrapper::Unblocking_blocking_runnable_list_wrapper(
    std::vector<std::shared_ptr<run::Runnable>> runnables,
    std::shared_ptr<ext::bst::asio::Io_service_context> pool)
    : runnables_(std::move(runnables)), pool_(std::move(pool))
{
    // Checked here so that start can hand the pool on without testing it.
    if (!pool_)
        throw Invalid_pointer();
}

Unblocking_blocking_runnable_list_wrapper::~Unblocking_blocking_runnable_list_wrapper()
{
    runners_.clear();
}

void Unblocking_blocking_runnable_list_wrapper::start()
{
    // If creating a runner throws, those already made stay in the list until stop or destruction.
    for (const auto& runnable : runnables_)
        runners_.push_back(
            ext::bst::asio::make_io_service_runner(pool_, runnable, ext::bst::asio::start_on_worker));
}

void Unblocking_blocking_runnable_list_wrapper::stop()
{
    runners_.clear();
}

} // namespace keldo::cmp::pimpl

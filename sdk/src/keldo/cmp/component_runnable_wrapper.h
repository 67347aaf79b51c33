// The blocking runnables of one run of a component, started together on the
// shared thread pool and stopped together, the last started first.
#pragma once

#include "keldo/run/runnable.h"
#include "keldo/run/runnable_runner.h"

#include <memory>
#include <vector>

namespace keldo::ext::bst::asio
{
class Io_service_context;
}

namespace keldo::cmp::pimpl
{

class Unblocking_blocking_runnable_list_wrapper : public run::Runnable
{
  public:
    // A null pool throws keldo::Invalid_pointer.
    Unblocking_blocking_runnable_list_wrapper(std::vector<std::shared_ptr<run::Runnable>> runnables,
                                              std::shared_ptr<ext::bst::asio::Io_service_context> pool);
    // Stops what is still running before the pool and the list are released.
    ~Unblocking_blocking_runnable_list_wrapper() override;

    // Its start returns at once: every runnable runs on a worker of its own.
    int type() const override { return non_blocking; }
    // One runner per runnable, in list order.
    void start() override;
    // Destroys the runners, the last started first; each waits for its runnable to end.
    void stop() override;

    const std::vector<std::shared_ptr<run::Runnable>>& runnables() const { return runnables_; }

  private:
    std::vector<std::shared_ptr<run::Runnable>> runnables_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    run::Runnable_runner_list runners_;
};

} // namespace keldo::cmp::pimpl

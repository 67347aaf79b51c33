// Starts one runnable on the shared thread pool and stops it when the runner
// is destroyed.
#pragma once

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/run/runnable.h"
#include "keldo/run/runnable_runner.h"

#include <memory>

namespace keldo::ext::bst::asio
{

// Start modes of a non-blocking runnable; a blocking one always runs on a worker.
constexpr int start_on_calling_thread = 0;
constexpr int start_on_worker = 1;

namespace pimpl
{

class Io_service_runnable_runner : public run::Runnable_runner
{
  public:
    // A blocking runnable (type 0) counts as blocking a worker from now
    // until its start returns (or its job is dropped unbegun): before it is
    // posted the pool grows so that its minimum of free threads is left
    // besides it. A non-blocking one (type 1) is started on the calling
    // thread (start mode 0) or on a worker (1). Other types are not started.
    // A null runnable throws keldo::Invalid_pointer.
    Io_service_runnable_runner(std::shared_ptr<run::Runnable> runnable, Io_service_context& pool,
                               int start_mode);

    // Stops the runnable and, for a blocking one, waits until its worker is
    // free again. A runnable whose job has not begun yet is never started.
    ~Io_service_runnable_runner() override;

    Io_service_runnable_runner(const Io_service_runnable_runner&) = delete;
    Io_service_runnable_runner& operator=(const Io_service_runnable_runner&) = delete;

  private:
    struct Job;

    void stop_runnable() noexcept;

    std::shared_ptr<run::Runnable> runnable_;
    std::shared_ptr<Job> job_;
};

} // namespace pimpl

// A null pool or runnable throws keldo::Invalid_pointer.
std::unique_ptr<run::Runnable_runner> make_io_service_runner(const std::shared_ptr<Io_service_context>& pool,
                                                             std::shared_ptr<run::Runnable> runnable,
                                                             int start_mode);

} // namespace keldo::ext::bst::asio

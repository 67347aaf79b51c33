#include "keldo/ext/bst/asio/io_service_runnable_runner.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace keldo::ext::bst::asio::pimpl
{
// What a posted start shares with its runner: the runner cancels a job that
// has not begun, and waits for one that has.
struct Io_service_runnable_runner::Job
{
    bool blocking = false;
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool cancelled = false;
    bool started = false;
    bool finished = false;

    // False when the runner has gone before the job began.
    bool begin()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (cancelled)
            return false;
        started = true;
        return true;
    }

    void finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        finished_changed.notify_all();
    }

    // The posted job. A blocking job was counted as blocked by its runner
    // before it was posted; the count drops when the job ends, also when it
    // was cancelled before it began or when start throws (the exception goes
    // on to the worker, which logs it).
    void execute(run::Runnable& runnable, std::atomic<std::uint32_t>* blocked)
    {
        struct End
        {
            Job& job;
            std::atomic<std::uint32_t>* blocked;
            bool began;
            ~End()
            {
                if (blocked)
                    --*blocked;
                if (began)
                    job.finish();
            }
        } end{*this, blocked, begin()};
        if (end.began)
            runnable.start();
    }
};

Io_service_runnable_runner::Io_service_runnable_runner(std::shared_ptr<run::Runnable> runnable,
                                                       Io_service_context& pool, int start_mode)
    : runnable_(std::move(runnable))
{
    if (!runnable_)
        throw Invalid_pointer();

    const int type = runnable_->type();
    if (type == run::Runnable::blocking)
    {
        // The job's worker is counted as taken before anything is posted, so
        // that the pool grows for it now (to its minimum of free workers
        // besides it): runners made many at once, before any of their jobs
        // has begun, each find the pool grown for them, and short jobs
        // (router deliveries, timers) always find a free worker.
        ++pool.blocked_;
        try
        {
            pool.grow(Io_service_context::Growth::to_minimum);
            job_ = std::make_shared<Job>();
            job_->blocking = true;
            // The job runs on one of the pool's workers, so the pool outlives it.
            boost::asio::post(*pool.io_service(), [job = job_, runnable = runnable_, blocked = &pool.blocked_]
                              { job->execute(*runnable, blocked); });
        }
        catch (...)
        {
            --pool.blocked_;
            throw;
        }
    }
    else if (type == run::Runnable::non_blocking)
    {
        if (start_mode == start_on_worker)
        {
            job_ = std::make_shared<Job>();
            boost::asio::post(*pool.io_service(),
                              [job = job_, runnable = runnable_] { job->execute(*runnable, nullptr); });
        }
        else
        {
            runnable_->start();
        }
    }
}

Io_service_runnable_runner::~Io_service_runnable_runner()
{
    if (!job_)
    {
        stop_runnable();
        return;
    }

    std::unique_lock<std::mutex> lock(job_->mutex);
    job_->cancelled = true;
    if (!job_->blocking)
    {
        // A start under way finishes before the stop, so that the stop is the last word.
        job_->finished_changed.wait(lock, [this] { return !job_->started || job_->finished; });
        lock.unlock();
        stop_runnable();
        return;
    }

    // A stop that comes between the job's begin and the runnable's own start
    // finds nothing active and returns; stopping again until the job has
    // ended makes sure that such a late start is ended too.
    for (;;)
    {
        lock.unlock();
        stop_runnable();
        lock.lock();
        if (!job_->started || job_->finished)
            return;
        if (job_->finished_changed.wait_for(lock, std::chrono::milliseconds(10),
                                            [this] { return job_->finished; }))
            return;
    }
}

void Io_service_runnable_runner::stop_runnable() noexcept
{
    try
    {
        runnable_->stop();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error,
                  format("Io_service_runnable_runner: exception while stopping a runnable: %s", e.what()));
    }
    catch (...)
    {
        KELDO_LOG(Error, format("Io_service_runnable_runner: exception while stopping a runnable: %s",
                                "unknown exception"));
    }
}

} // namespace keldo::ext::bst::asio::pimpl

namespace keldo::ext::bst::asio
{

std::unique_ptr<run::Runnable_runner> make_io_service_runner(const std::shared_ptr<Io_service_context>& pool,
                                                             std::shared_ptr<run::Runnable> runnable,
                                                             int start_mode)
{
    if (!pool)
        throw Invalid_pointer();
    return std::make_unique<pimpl::Io_service_runnable_runner>(std::move(runnable), *pool, start_mode);
}

} // namespace keldo::ext::bst::asio

#include "keldo/ext/bst/asio/io_service_context.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/singleton_registry.h"

#include <exception>
#include <limits>
#include <mutex>
#include <string>

namespace keldo::ext::bst::asio
{
namespace
{
// One slot for the whole process: it lives in the SDK library, which every
// module shares.
Singleton_slot<Io_service_context>& slot()
{
    static Singleton_slot<Io_service_context> slot;
    return slot;
}

std::string text(std::uint32_t value)
{
    return std::to_string(value);
}
} // namespace

Io_service_context::Io_service_context(std::uint32_t minimum_free_threads)
    : minimum_free_(minimum_free_threads), io_service_(std::make_shared<Io_service>()),
      work_(boost::asio::make_work_guard(*io_service_))
{
    try
    {
        grow(Growth::to_minimum);
    }
    catch (...)
    {
        // The destructor does not run for a half-built pool; the workers that
        // did start must not be left running a service that is about to go.
        shutdown();
        throw;
    }
    if (minimum_free_threads > 1)
        KELDO_LOG(Debug, format("Thread pool with %s threads created.", text(minimum_free_threads)));
}

Io_service_context::Io_service_context(std::uint32_t thread_count, Fixed_size)
    : minimum_free_(thread_count > 0 ? thread_count : 1), fixed_size_(true),
      io_service_(std::make_shared<Io_service>()), work_(boost::asio::make_work_guard(*io_service_))
{
    try
    {
        for (std::uint32_t i = 0; i < minimum_free_; ++i)
            add_thread();
    }
    catch (...)
    {
        shutdown();
        throw;
    }
    if (minimum_free_ > 1)
        KELDO_LOG(Debug, format("Thread pool with %s threads created.", text(minimum_free_)));
}

std::shared_ptr<Io_service_context> Io_service_context::make_fixed(std::uint32_t thread_count)
{
    return std::make_shared<Io_service_context>(thread_count, fixed_size);
}

Io_service_context::~Io_service_context()
{
    shutdown();
    threads_.clear();
    work_.reset();
    io_service_.reset();
}

std::shared_ptr<Io_service_context> Io_service_context::instance()
{
    return slot().instance([] { return std::make_unique<Io_service_context>(default_minimum_free_threads); });
}

long Io_service_context::use_count()
{
    return slot().use_count();
}

void Io_service_context::set_minimum_free_threads(std::uint32_t minimum_free_threads)
{
    if (fixed_size_)
        return;
    minimum_free_ = minimum_free_threads;
    grow(Growth::to_minimum);
}

std::uint32_t Io_service_context::thread_count() const
{
    std::shared_lock<std::shared_mutex> lock(threads_mutex_);
    if (threads_.size() > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(threads_.size());
}

void Io_service_context::log_status() const
{
    KELDO_LOG(Debug, format("Io_service_context: number of threads: %s (%s blocked).", text(thread_count()),
                            text(blocked_count())));
}

void Io_service_context::run()
{
    serve(io_service_);
}

void Io_service_context::grow(Growth growth)
{
    if (fixed_size_)
        return;
    // blocked is read without the lock, so two growers may each add a worker;
    // one worker too many is cheaper than serialising every post.
    for (;;)
    {
        if (stopping_)
            return;
        const std::uint64_t blocked = blocked_;
        const std::uint64_t threads = thread_count();
        const std::uint64_t free_threads = threads > blocked ? threads - blocked : 0;
        const std::uint64_t minimum = minimum_free_;
        if (growth == Growth::to_minimum ? free_threads >= minimum : free_threads > minimum)
            return;
        if (!add_thread())
            return;
    }
}

bool Io_service_context::add_thread()
{
    std::unique_lock<std::shared_mutex> lock(threads_mutex_);
    if (stopping_)
        return false;
    threads_.emplace_back(&Io_service_context::serve, io_service_);
    return true;
}

void Io_service_context::serve(std::shared_ptr<Io_service> io_service)
{
    // A handler that throws must not take the process down with it: log it
    // and go on serving until the service is stopped.
    for (;;)
    {
        try
        {
            io_service->run();
            return;
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Io_service_context: exception in a worker thread: %s", e.what()));
        }
        catch (...)
        {
            KELDO_LOG(Error,
                      format("Io_service_context: exception in a worker thread: %s", "unknown exception"));
        }
    }
}

void Io_service_context::shutdown()
{
    const bool first = !stopping_.exchange(true);
    const std::uint32_t count = thread_count();
    if (first && count > 1)
        KELDO_LOG(Debug, format("Stopping thread pool with %s threads (%s still blocked)...", text(count),
                                text(blocked_count())));

    io_service_->stop();

    // Workers are taken out of the list in batches and joined without the
    // lock, so that a worker that is still growing the pool can finish.
    for (;;)
    {
        std::vector<std::thread> batch;
        {
            std::unique_lock<std::shared_mutex> lock(threads_mutex_);
            for (auto& thread : threads_)
                if (thread.joinable())
                    batch.push_back(std::move(thread));
        }
        if (batch.empty())
            break;
        for (auto& thread : batch)
        {
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

    if (first && count > 1)
        KELDO_LOG(Debug, format("Thread pool with %s threads stopped.", text(count)));
}

} // namespace keldo::ext::bst::asio

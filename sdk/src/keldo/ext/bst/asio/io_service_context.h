// An asio I/O service with the threads that serve it: either the process's
// shared thread pool, a growing set of workers that always keeps a minimum of
// them free of blocking work, or a private context of a fixed number of
// threads (a serial port's own I/O thread, for example).
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

namespace keldo::ext::bst::asio
{
namespace pimpl
{
class Io_service_runnable_runner;
}

class Io_service_context
{
  public:
    using Io_service = boost::asio::io_service;

    // The minimum of free threads of the shared pool when it is created.
    static constexpr std::uint32_t default_minimum_free_threads = 20;

    // Selects the fixed-size form of the constructor.
    struct Fixed_size
    {
    };
    static constexpr Fixed_size fixed_size{};

    // A growing pool: starts minimum_free_threads workers. A worker that
    // cannot be started throws the thread library's resource error.
    explicit Io_service_context(std::uint32_t minimum_free_threads);
    // A context of exactly thread_count workers (at least one), whatever is
    // posted or started on it: handlers queue until a worker is free, so a
    // context of one thread runs its handlers one after the other, in order.
    Io_service_context(std::uint32_t thread_count, Fixed_size);
    // A new fixed-size context under shared ownership.
    static std::shared_ptr<Io_service_context> make_fixed(std::uint32_t thread_count);
    // Stops the I/O service and joins the workers (see shutdown).
    ~Io_service_context();

    Io_service_context(const Io_service_context&) = delete;
    Io_service_context& operator=(const Io_service_context&) = delete;

    // The shared pool, created with the default minimum on first use and
    // registered in the singleton registry while it lives.
    static std::shared_ptr<Io_service_context> instance();
    // Owners of the live shared pool (0 when none is alive).
    static long use_count();

    // For timers, sockets, serial ports and posting.
    const std::shared_ptr<Io_service>& io_service() const { return io_service_; }

    // Stores the minimum and adds workers at once when fewer are free; a
    // fixed-size context keeps its threads and ignores the call.
    void set_minimum_free_threads(std::uint32_t minimum_free_threads);
    std::uint32_t minimum_free_threads() const { return minimum_free_; }
    bool is_fixed_size() const { return fixed_size_; }

    // Posts work that may block for a while: a growing pool first makes sure
    // that more than the minimum of workers are free.
    template <typename Function> void post(Function&& function)
    {
        grow(Growth::above_minimum);
        boost::asio::post(*io_service_, std::forward<Function>(function));
    }

    // Every worker ever started; above 4294967295 throws keldo::Bad_cast_to.
    std::uint32_t thread_count() const;
    // Blocking runnables whose runner was made and whose start has not
    // returned yet: each holds (or is about to hold) a worker of its own.
    std::uint32_t blocked_count() const { return blocked_; }

    // Logs the thread and blocked counts at Debug.
    void log_status() const;

    // Serves the I/O service on the calling thread as one more worker until
    // the service is stopped (the entry point's main thread does this).
    void run();

    // Stops the I/O service and joins every worker; idempotent. A pool shut
    // down on one of its own workers leaves that worker to finish by itself.
    void shutdown();

  private:
    friend class pimpl::Io_service_runnable_runner;

    enum class Growth
    {
        to_minimum,    // free >= minimum
        above_minimum, // free > minimum
    };

    void grow(Growth growth);
    // False once the pool is shutting down.
    bool add_thread();

    // A worker's body; it holds the I/O service itself, so that a worker left
    // to finish by itself never outlives the service it runs.
    static void serve(std::shared_ptr<Io_service> io_service);

    std::atomic<std::uint32_t> minimum_free_;
    const bool fixed_size_ = false;
    std::shared_ptr<Io_service> io_service_;
    std::optional<boost::asio::executor_work_guard<Io_service::executor_type>> work_;
    std::vector<std::thread> threads_;
    mutable std::shared_mutex threads_mutex_;
    std::atomic<std::uint32_t> blocked_{0};
    std::atomic<bool> stopping_{false};
};

} // namespace keldo::ext::bst::asio

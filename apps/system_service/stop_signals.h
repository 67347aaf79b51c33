// SIGTERM and SIGINT end the service through its ordinary shutdown, so that
// the runners stop their work and the singletons are released in order.
#pragma once

#include <boost/asio/io_service.hpp>
#include <boost/asio/signal_set.hpp>

#include <atomic>
#include <functional>
#include <mutex>

namespace keldo::app
{

// Blocks SIGTERM and SIGINT in the calling thread. Called first in main, so
// that every thread started later inherits the block and a signal that comes
// early waits for Stop_on_signals instead of killing the process.
void block_stop_signals();

// While it lives, SIGTERM or SIGINT logs the signal at Info and stops the I/O
// service, which returns the main thread from the pool's dispatch loop. It
// unblocks both signals in the calling thread once its handler is in place.
// After the first signal, a second one ends the process at once with status
// 1, after a line on standard output saying so, until the process has ended.
class Stop_on_signals
{
  public:
    explicit Stop_on_signals(boost::asio::io_service& io_service);
    ~Stop_on_signals();
    Stop_on_signals(const Stop_on_signals&) = delete;
    Stop_on_signals& operator=(const Stop_on_signals&) = delete;

    // Runs before the I/O service stops: a blocking runnable may occupy the
    // thread that would return from the dispatch loop, so what runs must be
    // stopped first.
    void set_stop_action(std::function<void()> action);

  private:
    boost::asio::io_service& io_service_;
    boost::asio::signal_set signals_;
    std::mutex action_mutex_;
    std::function<void()> stop_action_;
    std::atomic<bool> stopping_{false};
};

} // namespace keldo::app

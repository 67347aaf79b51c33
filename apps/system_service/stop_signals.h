// SIGTERM and SIGINT end the service through its ordinary shutdown, so that
// the runners stop their work and the singletons are released in order.
#pragma once

#include <boost/asio/io_service.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace keldo::app
{

// The longest the service takes to end after the first SIGTERM or SIGINT,
// whatever its components do: by then it logs the components that did not
// stop and ends with ended_unstopped.
constexpr std::chrono::seconds stop_signal_deadline{20};
// The exit status of a service that ended without some of its components
// having stopped.
constexpr int ended_unstopped = 2;

// Logs at Error that the service ends for the reason, naming every
// component still inside its initialize, start or stop ("Components that
// did not stop: 'grab' (stopping)."), and ends the process at once with
// ended_unstopped: their threads would hold its ordinary end.
[[noreturn]] void end_with_unstopped_components(const std::string& reason);

// After the ordered stop of the pipeline: returns once no component is
// inside its initialize, start or stop any more, and ends the process as
// end_with_unstopped_components does as soon as the engine has given up
// one of those (its thread would hold the pool's end for good).
void end_if_components_did_not_stop();

// Blocks SIGTERM and SIGINT in the calling thread. Called first in main, so
// that every thread started later inherits the block and a signal that comes
// early waits for Stop_on_signals instead of killing the process.
void block_stop_signals();

// While it lives, SIGTERM or SIGINT logs the signal at Info, runs the stop
// action and stops the I/O service, which returns the main thread from the
// pool's dispatch loop. A thread of its own takes both signals (blocked in
// every other thread), so that no pool task is needed for any of it. After
// the first signal, a second one ends the process at once with status 1,
// after a line on standard output saying so, until the process has ended;
// and a process still there at stop_signal_deadline ends then
// (end_with_unstopped_components).
class Stop_on_signals
{
  public:
    struct Shared;

    explicit Stop_on_signals(const std::shared_ptr<boost::asio::io_service>& io_service);
    ~Stop_on_signals();
    Stop_on_signals(const Stop_on_signals&) = delete;
    Stop_on_signals& operator=(const Stop_on_signals&) = delete;

    // Runs before the I/O service stops: a blocking runnable may occupy the
    // thread that would return from the dispatch loop, so what runs must be
    // stopped first.
    void set_stop_action(std::function<void()> action);

  private:
    std::shared_ptr<Shared> shared_;
};

} // namespace keldo::app

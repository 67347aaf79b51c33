#include "stop_signals.h"

#include "keldo/log/logger.h"
#include "keldo/sch/eng/component_life_cycle.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstring>
#include <system_error>
#include <thread>

namespace keldo::app
{
namespace
{
void change_stop_signals(int how)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (const int error = pthread_sigmask(how, &set, nullptr))
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
}

const char* signal_name(int number)
{
    return number == SIGTERM ? "SIGTERM" : number == SIGINT ? "SIGINT" : "signal";
}

// A second stop signal while the first one's shutdown runs: the user wants
// out now, as with any program. Only async-signal-safe calls here.
extern "C" void end_at_once(int)
{
    static const char line[] = "Second stop signal while stopping: ending at once.\n";
    const ssize_t written = ::write(STDOUT_FILENO, line, sizeof line - 1);
    static_cast<void>(written);
    ::_exit(1);
}

// From now on SIGTERM and SIGINT go to end_at_once, on whichever thread takes
// them (the main thread, which keeps them unblocked).
void end_at_once_on_stop_signals()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &end_at_once;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Ends the process at the deadline unless it has ended by then. Detached: it
// touches nothing of the process until the deadline, and the process's end
// ends it.
void end_at_deadline(const char* signal)
{
    const auto deadline = std::chrono::steady_clock::now() + stop_signal_deadline;
    std::thread(
        [deadline, signal]
        {
            std::this_thread::sleep_until(deadline);
            end_with_unstopped_components(format("The service did not end within %s seconds of %s.",
                                                 std::to_string(stop_signal_deadline.count()), signal)
                                              .str());
        })
        .detach();
}
} // namespace

void end_with_unstopped_components(const std::string& reason)
{
    try
    {
        std::string components;
        for (const auto& step : sch::eng::unfinished_component_steps())
            components += (components.empty() ? "" : ", ") + step.text;
        // Joined outside the format, whose result is bounded: every one is named.
        KELDO_LOG(Error, format("%s Components that did not stop: ", reason).str() +
                             (components.empty() ? std::string("none") : components) +
                             format(". Ending with status %s.", std::to_string(ended_unstopped)).str());
    }
    catch (...)
    {
    }
    ::_exit(ended_unstopped);
}

void end_if_components_did_not_stop()
{
    // A step that still runs ends by itself or is given up at the engine's
    // bound; the deadline's thread ends a wait beyond it.
    for (;;)
    {
        const auto steps = sch::eng::unfinished_component_steps();
        if (steps.empty())
            return;
        for (const auto& step : steps)
            if (step.given_up)
                end_with_unstopped_components("The pipeline has stopped without all of its components.");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void block_stop_signals()
{
    change_stop_signals(SIG_BLOCK);
}

struct Stop_on_signals::Shared
{
    enum class State
    {
        listening,
        stopping,
        ended,
    };

    std::weak_ptr<boost::asio::io_service> io_service;
    std::mutex mutex;
    std::function<void()> stop_action;
    State state = State::listening;
};

namespace
{
// The signal thread's body. It needs nothing of the pool: a pool whose
// workers are all held (by steps that never return, say) still stops, and
// the second signal and the deadline still end the process.
void wait_for_stop_signals(std::shared_ptr<Stop_on_signals::Shared> shared)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    std::function<void()> action;
    for (;;)
    {
        int number = 0;
        if (::sigwait(&set, &number) != 0)
            continue;
        const std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->state != Stop_on_signals::Shared::State::listening)
            end_at_once(number);
        shared->state = Stop_on_signals::Shared::State::stopping;
        KELDO_LOG(Info, format("Stopping on %s.", signal_name(number)));
        end_at_deadline(signal_name(number));
        action = std::move(shared->stop_action);
        break;
    }
    // From now on this thread takes the second signal, and ends the process
    // at once, even while the stop action holds it.
    end_at_once_on_stop_signals();
    change_stop_signals(SIG_UNBLOCK);
    try
    {
        if (action)
            action();
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Stopping on a signal: %s", e.what()));
    }
    action = nullptr;
    if (const auto io_service = shared->io_service.lock())
        io_service->stop();
    shared.reset();
    for (;;)
        ::pause();
}
} // namespace

Stop_on_signals::Stop_on_signals(const std::shared_ptr<boost::asio::io_service>& io_service)
    : shared_(std::make_shared<Shared>())
{
    shared_->io_service = io_service;
    // Started with both signals blocked, as every thread is: only its sigwait
    // takes them. Detached: it lives until the process ends.
    std::thread(&wait_for_stop_signals, shared_).detach();
}

void Stop_on_signals::set_stop_action(std::function<void()> action)
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop_action = std::move(action);
}

Stop_on_signals::~Stop_on_signals()
{
    // The rest of the shutdown (the singletons) ends at once on a signal.
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->state = Shared::State::ended;
    shared_->stop_action = nullptr;
}

} // namespace keldo::app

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
        KELDO_LOG(Error, format("%s Components that did not stop: %s. Ending with status %s.", reason,
                                components.empty() ? std::string("none") : components,
                                std::to_string(ended_unstopped)));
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

Stop_on_signals::Stop_on_signals(boost::asio::io_service& io_service)
    : io_service_(io_service), signals_(io_service, SIGTERM, SIGINT)
{
    signals_.async_wait(
        [this](const boost::system::error_code& error, int number)
        {
            if (error)
                return;
            KELDO_LOG(Info, format("Stopping on %s.", signal_name(number)));
            stopping_ = true;
            end_at_once_on_stop_signals();
            end_at_deadline(signal_name(number));
            std::function<void()> action;
            {
                const std::lock_guard<std::mutex> lock(action_mutex_);
                action = std::move(stop_action_);
            }
            if (action)
                action();
            io_service_.stop();
        });
    change_stop_signals(SIG_UNBLOCK);
}

void Stop_on_signals::set_stop_action(std::function<void()> action)
{
    const std::lock_guard<std::mutex> lock(action_mutex_);
    stop_action_ = std::move(action);
}

Stop_on_signals::~Stop_on_signals()
{
    try
    {
        change_stop_signals(SIG_BLOCK);
        if (!stopping_)
        {
            signals_.cancel();
            return;
        }
        // The signal set gives both signals back to their default action when
        // it lets go of them; the rest of the shutdown (the singletons) still
        // ends at once on another one.
        boost::system::error_code ignored;
        signals_.clear(ignored);
        end_at_once_on_stop_signals();
        change_stop_signals(SIG_UNBLOCK);
    }
    catch (...)
    {
    }
}

} // namespace keldo::app

#include "stop_signals.h"

#include "keldo/log/logger.h"

#include <pthread.h>
#include <signal.h>
#include <string.h>

#include <system_error>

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
} // namespace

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
        signals_.cancel();
    }
    catch (...)
    {
    }
}

} // namespace keldo::app

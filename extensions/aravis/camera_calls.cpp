#include "camera_calls.h"

#include "keldo/log/logger.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace keldo::xtn::aravis
{

struct Camera_calls::State
{
    std::mutex mutex;
    std::condition_variable changed;
    Call call;
    std::uint64_t made = 0;
    std::uint64_t ended = 0;
    bool started = false;
    bool closing = false;

    // Under the mutex, so that no line is logged once the owner has closed:
    // after that the process may be tearing down the logger.
    void report(log::Severity severity, const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!closing)
            log::log_message(severity, text);
    }

    // The thread's body: it holds the state, so that a call that outlives
    // its owner still ends on objects that exist.
    static void serve(std::shared_ptr<State> state)
    {
        const Report report = [raw = state.get()](log::Severity severity, const std::string& text)
        { raw->report(severity, text); };
        std::unique_lock<std::mutex> lock(state->mutex);
        for (;;)
        {
            state->changed.wait(lock, [&] { return state->call || state->closing; });
            if (!state->call)
                return;
            auto call = std::move(state->call);
            state->call = nullptr;
            lock.unlock();
            try
            {
                call(report);
            }
            catch (const std::exception& e)
            {
                report(log::Severity::Error, std::string("Exception: ") + e.what());
            }
            call = nullptr;
            lock.lock();
            ++state->ended;
            state->changed.notify_all();
        }
    }
};

Camera_calls::Camera_calls(std::chrono::milliseconds wait) : wait_(wait), state_(std::make_shared<State>()) {}

Camera_calls::~Camera_calls()
{
    const std::lock_guard<std::mutex> lock(state_->mutex);
    state_->closing = true;
    state_->changed.notify_all();
}

Camera_calls::Outcome Camera_calls::run(Call call)
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->ended != state_->made)
        return Outcome::Busy;
    if (!state_->started)
    {
        // Detached: the thread ends by itself once its owner has gone and
        // its last call has returned.
        std::thread(&State::serve, state_).detach();
        state_->started = true;
    }
    state_->call = std::move(call);
    const std::uint64_t number = ++state_->made;
    state_->changed.notify_all();
    const bool ended = state_->changed.wait_for(lock, wait_, [&] { return state_->ended >= number; });
    return ended ? Outcome::Done : Outcome::Pending;
}

} // namespace keldo::xtn::aravis

#include "keldo/ext/nice/glib_call.h"

#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace keldo::ext::nice
{

namespace
{

struct Call
{
    std::function<void()> function;
    std::atomic<bool> taken{false};
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;

    void run_once()
    {
        if (!taken.exchange(true))
            function();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        done_changed.notify_all();
    }
};

} // namespace

void call_on_context(GMainContext* context, std::function<void()> function)
{
    auto call = std::make_shared<Call>();
    call->function = std::move(function);
    // Runs at once when this thread owns the context or can take it; else on
    // the loop's thread.
    g_main_context_invoke_full(
        context, G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean
        {
            (*static_cast<std::shared_ptr<Call>*>(data))->run_once();
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Call>(call),
        [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    // A loop that quits before it reached the call leaves the context free:
    // then the call runs here.
    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->done_changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return call->done; }))
    {
        lock.unlock();
        if (g_main_context_acquire(context))
        {
            call->run_once();
            g_main_context_release(context);
        }
        lock.lock();
    }
}

} // namespace keldo::ext::nice

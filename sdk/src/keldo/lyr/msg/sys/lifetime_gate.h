// Lets work that runs on other threads (bus deliveries, posted tasks) reach an
// object only while the object lives: the owner closes the gate before it
// goes, which waits for any work that is inside.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

namespace keldo::lyr::msg::sys
{

// Every delivery on a request's path passes the gate of its node, several
// nested per request, so passing it is two atomic operations on one word
// (the closed flag and the number of functions inside) instead of a
// readers/writer lock. What it guarantees is the lock's: functions that
// entered before close() finish before close() returns, none enters after
// it, and several may run at once. Entering and closing change the same
// word, so each sees the other: a function that entered first is counted
// and waited for, one that comes after the flag is refused. The last one
// to leave a closed gate wakes the closer under the mutex, and the closer
// returns only after taking it, so a gate may go as soon as close()
// returns. A run that comes while close() waits is refused at once instead
// of waiting for the close to end (also one nested inside a function that
// is inside, which a writer-preferring lock left waiting for good).
class Lifetime_gate
{
  public:
    // Runs the function unless the gate is closed; several may run at once.
    template <typename Function> bool run(Function&& function)
    {
        if (!enter())
            return false;
        const Leave_on_exit leave{*this};
        std::forward<Function>(function)();
        return true;
    }

    // Waits for the functions inside; none runs afterwards. Must not be
    // called from inside run.
    void close()
    {
        const std::uint32_t before = state_.fetch_or(closed_flag, std::memory_order_acq_rel);
        if ((before & ~closed_flag) == 0)
            return;
        std::unique_lock<std::mutex> lock(mutex_);
        drained_.wait(lock, [this] { return empty_; });
    }

  private:
    static constexpr std::uint32_t closed_flag = 1u << 31;

    struct Leave_on_exit
    {
        Lifetime_gate& gate;
        ~Leave_on_exit() { gate.leave(); }
    };

    bool enter()
    {
        if ((state_.fetch_add(1, std::memory_order_acq_rel) & closed_flag) == 0)
            return true;
        leave();
        return false;
    }

    void leave()
    {
        if (state_.fetch_sub(1, std::memory_order_acq_rel) != (closed_flag | 1))
            return;
        const std::lock_guard<std::mutex> lock(mutex_);
        empty_ = true;
        drained_.notify_all();
    }

    // The closed flag and the number of functions inside.
    std::atomic<std::uint32_t> state_{0};
    std::mutex mutex_;
    std::condition_variable drained_;
    // Set by the last function to leave a closed gate.
    bool empty_ = false;
};

} // namespace keldo::lyr::msg::sys

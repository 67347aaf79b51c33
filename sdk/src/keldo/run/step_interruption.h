// Raised while a step of its owner that was given up still runs: the engine
// raises a component's when it stops waiting for the component's initialize,
// start, stop or release, and lowers it when that step returns. What the
// component hands to a library that waits on a peer (FFmpeg's interrupt
// callbacks) reads it, so that the step given up ends, with its thread and
// its socket, instead of waiting until the peer goes away.
#pragma once

#include <atomic>

namespace keldo::run
{

class Step_interruption
{
  public:
    // Lock free: read by library callbacks on any thread.
    bool raised() const noexcept { return given_up_.load(std::memory_order_acquire) > 0; }

    // A step given up that still runs, and its return; counted, so that one
    // step that returns leaves another given-up step interrupted.
    void raise() noexcept { given_up_.fetch_add(1, std::memory_order_acq_rel); }
    void lower() noexcept { given_up_.fetch_sub(1, std::memory_order_acq_rel); }

  private:
    std::atomic<int> given_up_{0};
};

} // namespace keldo::run

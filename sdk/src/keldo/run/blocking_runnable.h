// A runnable whose start runs setup, a periodic run_once and teardown on the
// calling thread until it is stopped.
#pragma once

#include "keldo/run/runnable.h"

#include <condition_variable>
#include <mutex>

namespace keldo::run
{

class Blocking_runnable : public Runnable
{
  public:
    // Values of start_policy.
    static constexpr int run_at_once = 0;
    static constexpr int run_after_period = 1;

    // period: seconds from the start of one run_once to the start of the next.
    // start_policy 0 runs the first run_once right after setup, 1 one period later.
    explicit Blocking_runnable(double period = 0.0, int start_policy = run_at_once);

    int type() const override { return blocking; }

    // Runs the whole life of the runnable and returns when it has ended; a
    // start while another is active returns at once. Never throws.
    void start() override;

    // Ends the loop and waits until it has ended. Must not be called from the
    // thread that runs start.
    void stop() override;

    // Clears the running flag so that the loop ends after the current
    // run_once, without waiting for it; may be called from any thread.
    void end_running();

    double period() const { return period_; }
    int start_policy() const { return start_policy_; }

  protected:
    virtual bool setup() { return true; }
    virtual void run_once() = 0;
    virtual void teardown() {}

    // The running flag: true from start until stop or the end of a single shot.
    bool is_running() const;

  private:
    void run_loop();
    // Waits under lock until deadline or until running is cleared.
    template <typename Time_point> void wait_until(std::unique_lock<std::mutex>& lock, Time_point deadline);

    const double period_;
    const int start_policy_;
    mutable std::mutex mutex_;
    bool running_ = false;
    bool active_ = false;
    std::condition_variable stopped_;
    std::condition_variable wake_;
};

} // namespace keldo::run

// Runs an object with a start (or run) and a stop of its own as a blocking
// runnable: start runs the object's start on the calling thread, stop calls
// the object's stop and waits until that start has returned.
//
// Start after stop. The engine starts the same runnables again when a stopped
// pipeline is started again (STOP, then START without initialize), so a start
// after a stop is a new run and must run the object again. That is the rule
// for every object wrapped here: its stop ends only the run that is under way
// (or the one about to begin) and leaves the object able to start again. What
// a stop leaves behind that the next run must undo is undone by the object's
// rearm function, which the wrapper calls at each start before the object's
// start. Rearm and stop are called under the wrapper's lock, so a stop that
// comes while a start is on its way is never undone by that start's rearm.
#pragma once

#include "keldo/run/blocking_runnable.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace keldo::run
{

class Blocking_runnable_wrapper : public Blocking_runnable
{
  public:
    // stop and rearm must return at once (post, set a flag); rearm may be empty.
    Blocking_runnable_wrapper(std::function<void()> start, std::function<void()> stop,
                              std::function<void()> rearm = {});

    // Returns at once when already running; a std::exception out of the
    // object's rearm or start is logged at Warning.
    void start() override;
    void stop() override;

  protected:
    void run_once() override {}

  private:
    std::function<void()> start_;
    std::function<void()> stop_;
    std::function<void()> rearm_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool running_ = false;
};

} // namespace keldo::run

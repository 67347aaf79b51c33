// Runs an object with a start (or run) and a stop of its own as a blocking
// runnable: start runs the object's start on the calling thread, stop calls
// the object's stop and waits until that start has returned.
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
    Blocking_runnable_wrapper(std::function<void()> start, std::function<void()> stop);

    // Returns at once when already running; a std::exception out of the
    // object's start is logged at Warning.
    void start() override;
    void stop() override;

  protected:
    void run_once() override {}

  private:
    std::function<void()> start_;
    std::function<void()> stop_;
    std::mutex mutex_;
    std::condition_variable idle_;
    bool running_ = false;
};

} // namespace keldo::run

// Blocking runnables whose loop ends after one run.
#pragma once

#include "keldo/run/blocking_runnable.h"

#include <functional>

namespace keldo::run
{

// start calls run once (after setup, and after one period with start_policy
// 1), then teardown, and returns; a stop during run clears the running flag.
class Single_shot_runnable : public Blocking_runnable
{
  public:
    explicit Single_shot_runnable(double period = 0.0, int start_policy = run_at_once);

  protected:
    void run_once() final;
    virtual void run() = 0;
};

// A single shot whose work is a function object; the body receives a
// keep_running function that turns false once the runnable is stopped, so a
// long body can poll it and end early.
class Simple_single_shot_runnable : public Single_shot_runnable
{
  public:
    using Keep_running = std::function<bool()>;
    using Body = std::function<void(const Keep_running&)>;

    explicit Simple_single_shot_runnable(Body body, double period = 0.0, int start_policy = run_at_once);

  protected:
    void run() override;

  private:
    Keep_running keep_running_;
    Body body_;
};

} // namespace keldo::run

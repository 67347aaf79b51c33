// A blocking runnable made of function objects: a periodic body and optional
// setup and teardown.
#pragma once

#include "keldo/run/blocking_runnable.h"

#include <functional>

namespace keldo::run
{

class Simple_blocking_runnable : public Blocking_runnable
{
  public:
    using Body = std::function<void()>;
    using Setup_function = std::function<bool()>;
    using Teardown_function = std::function<void()>;

    // An empty setup_function counts as a successful setup; an empty body ends
    // the runnable with its error warning at the first run_once.
    explicit Simple_blocking_runnable(Body body, double period = 0.0, int start_policy = run_at_once,
                                      Setup_function setup_function = {},
                                      Teardown_function teardown_function = {});

  protected:
    bool setup() override;
    void run_once() override;
    void teardown() override;

  private:
    Body body_;
    Setup_function setup_function_;
    Teardown_function teardown_function_;
};

} // namespace keldo::run

#include "keldo/run/simple_blocking_runnable.h"

namespace keldo::run
{

Simple_blocking_runnable::Simple_blocking_runnable(Body body, double period, int start_policy,
                                                   Setup_function setup_function,
                                                   Teardown_function teardown_function)
    : Blocking_runnable(period, start_policy), body_(std::move(body)),
      setup_function_(std::move(setup_function)), teardown_function_(std::move(teardown_function))
{
}

bool Simple_blocking_runnable::setup()
{
    return setup_function_ ? setup_function_() : true;
}

void Simple_blocking_runnable::run_once()
{
    body_();
}

void Simple_blocking_runnable::teardown()
{
    if (teardown_function_)
        teardown_function_();
}

} // namespace keldo::run

#include "keldo/run/single_shot_runnable.h"

namespace keldo::run
{

Single_shot_runnable::Single_shot_runnable(double period, int start_policy)
    : Blocking_runnable(period, start_policy)
{
}

void Single_shot_runnable::run_once()
{
    run();
    end_running();
}

Simple_single_shot_runnable::Simple_single_shot_runnable(Body body, double period, int start_policy)
    : Single_shot_runnable(period, start_policy), keep_running_([this] { return is_running(); }),
      body_(std::move(body))
{
}

void Simple_single_shot_runnable::run()
{
    body_(keep_running_);
}

} // namespace keldo::run

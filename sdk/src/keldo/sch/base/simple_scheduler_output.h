// The plain scheduler output record: a map filled once at construction.
#pragma once

#include "keldo/sch/scheduler_output.h"

#include <utility>

namespace keldo::sch::base
{

class Simple_scheduler_output : public Scheduler_output
{
  public:
    // Takes the map over; the source is left empty.
    explicit Simple_scheduler_output(Output_map&& outputs) : outputs_(std::exchange(outputs, {})) {}

    const Output_map& outputs() const override { return outputs_; }

  private:
    const Output_map outputs_;
};

} // namespace keldo::sch::base

// The output cache of every engine: it keeps nothing, so each message that
// reaches a pipeline output pipe leaves alone, keyed by that pipe's name.
#pragma once

#include "keldo/sch/scheduler_output.h"

#include <string>

namespace keldo::sch::base
{

class Dummy_scheduler_output_cache
{
  public:
    template <typename Bus_message>
    Scheduler_output::Output_map make_output(const std::string& pipe, const Bus_message& message) const
    {
        return Scheduler_output::Output_map{{pipe, message.message()}};
    }
};

} // namespace keldo::sch::base

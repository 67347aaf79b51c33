// A pipeline's own input or output pipe, through which code outside the
// pipeline feeds it messages (inputs) or receives what it produces (outputs).
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/sch/scheduler_output.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace keldo::sch
{

class Scheduler_pipe
{
  public:
    // What an output pipe emits; subscribers may be called on several threads at once.
    using Output_signal = boost::signals2::signal<void(const std::shared_ptr<const Scheduler_output>&),
                                                  keldo::detail::Catching_combiner<void>>;
    using Output_slot = Output_signal::slot_type;
    // What a source attached to an input pipe emits.
    using Source_signal = boost::signals2::signal<void(const std::shared_ptr<const cmp::Message>&),
                                                  keldo::detail::Catching_combiner<void>>;

    virtual ~Scheduler_pipe() = default;

    virtual const std::string& name() const = 0;
    virtual bool is_output() const = 0;
    // Output pipes: connects the slot to the pipe's output; input pipes give
    // an empty connection.
    virtual boost::signals2::connection subscribe(const Output_slot& slot) = 0;
    // Input pipes: every message of the signal enters the pipeline here, for
    // as long as the pipe lives; output pipes refuse (false).
    virtual bool attach_source(Source_signal& source) = 0;
    // Output pipes: hands the output to the subscribers; input pipes do nothing.
    virtual void publish(const std::shared_ptr<const Scheduler_output>& output) = 0;
};

} // namespace keldo::sch

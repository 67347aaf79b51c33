// What a pipeline's output pipes produced: the read-only record that the
// scheduler hands to the observers of the pipeline's outputs.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace keldo::cmp
{
class Message;
}

namespace keldo::sch
{

class Scheduler_output
{
  public:
    using Output_map = std::unordered_map<std::string, std::shared_ptr<const cmp::Message>>;

    virtual ~Scheduler_output() = default;

    // Output pipe id -> the message that left the pipeline through it.
    virtual const Output_map& outputs() const = 0;
};

} // namespace keldo::sch

// What in-process code may look up in the running pipeline.
#pragma once

#include <memory>
#include <string>

namespace keldo::cmp
{
class Component;
}
namespace keldo::sch
{
class Scheduler_pipe;
}

namespace keldo::lyr
{

class Scheduler_engine_access
{
  public:
    virtual ~Scheduler_engine_access() = default;
    // Empty when no pipeline runs or the id is unknown.
    virtual std::shared_ptr<cmp::Component> find_vertex(const std::string& id) const = 0;
    virtual std::shared_ptr<sch::Scheduler_pipe> find_output(const std::string& id) const = 0;
};

} // namespace keldo::lyr

// Synchronous deliveries nest: a component that sends from inside its
// processing delivers to the next component within that call. A cycle of
// such connections would recurse until the stack overflows, so every thread
// counts how deep its deliveries are nested and refuses past a fixed depth.
#pragma once

#include <string>

namespace keldo::sch::bus::back
{

// Deeper than any chain a pipeline plausibly has, far below what a worker
// thread's stack holds.
constexpr unsigned maximum_delivery_depth = 100;

// Counts one nested delivery on this thread for its lifetime, unless the
// thread is already at the maximum depth.
class Nested_delivery
{
  public:
    Nested_delivery();
    ~Nested_delivery();
    Nested_delivery(const Nested_delivery&) = delete;
    Nested_delivery& operator=(const Nested_delivery&) = delete;

    bool admitted() const { return admitted_; }

  private:
    bool admitted_;
};

// Logs at Warning that a delivery to the component's input pipe was dropped.
void log_dropped_nested_delivery(const std::string& component_name, const std::string& input_pipe);

} // namespace keldo::sch::bus::back

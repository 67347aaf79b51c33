// Synchronous deliveries nest: a component that sends from inside its
// processing delivers to the next component within that call. A cycle of
// such connections would recurse until the stack overflows, or, through a
// component that processes one message at a time, wait forever for the lock
// that the same thread holds. So every thread keeps the receivers its
// deliveries are nested in and refuses a delivery past a fixed depth, or one
// into an exclusive receiver that it is already inside.
#pragma once

#include <string>

namespace keldo::sch::bus::back
{

// Deeper than any chain a pipeline plausibly has, far below what a worker
// thread's stack holds.
constexpr unsigned maximum_delivery_depth = 100;

// Counts one nested delivery to the receiver on this thread for its
// lifetime, unless it is refused.
class Nested_delivery
{
  public:
    enum class Refusal
    {
        none,
        too_deep,
        reentrant,
    };

    // exclusive: the receiver takes one delivery at a time under a lock.
    Nested_delivery(const void* receiver, bool exclusive);
    ~Nested_delivery();
    Nested_delivery(const Nested_delivery&) = delete;
    Nested_delivery& operator=(const Nested_delivery&) = delete;

    Refusal refusal() const { return refusal_; }
    bool admitted() const { return refusal_ == Refusal::none; }

  private:
    Refusal refusal_;
    // The thread's depth counter when admitted.
    unsigned* depth_ = nullptr;
};

// Logs at Warning that a delivery to the component's input pipe was refused.
void log_refused_nested_delivery(Nested_delivery::Refusal refusal, const std::string& component_name,
                                 const std::string& input_pipe);

} // namespace keldo::sch::bus::back

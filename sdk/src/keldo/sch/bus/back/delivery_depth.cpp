/*
 * Keeps for each thread a stack of the receivers whose deliveries are running there, pushed by the
 * guard's constructor and popped by its destructor. A refused guard pushes nothing; its caller
 * reads the refusal, logs it and drops the message.
 */
#include "keldo/sch/bus/back/delivery_depth.h"

#include "keldo/log/logger.h"

#include <string>

namespace keldo::sch::bus::back
{
namespace
{

struct Nesting
{
    unsigned depth = 0;
    const void* receivers[maximum_delivery_depth] = {};
};

// The default thread-local model, so that a library opened at run time may
// link the SDK.
thread_local Nesting nesting;

bool is_inside(const Nesting& nested, const void* receiver)
{
    for (unsigned i = 0; i < nested.depth; ++i)
    {
        if (nested.receivers[i] == receiver)
            return true;
    }
    return false;
}

} // namespace

// The thread's record is looked up once per delivery.
Nested_delivery::Nested_delivery(const void* receiver, bool exclusive) : refusal_(Refusal::none)
{
    Nesting& nested = nesting;
    // Depth is tested first, so with 100 entries the refusal is too_deep even for an exclusive
    // receiver already on the stack. A concurrent receiver may appear repeatedly up to that limit.
    if (nested.depth >= maximum_delivery_depth)
        refusal_ = Refusal::too_deep;
    else if (exclusive && is_inside(nested, receiver))
        refusal_ = Refusal::reentrant;
    else
    {
        // At depth 2 the receiver goes into slot 2 and the depth becomes 3.
        nested.receivers[nested.depth++] = receiver;
        depth_ = &nested.depth;
    }
}

Nested_delivery::~Nested_delivery()
{
    // Null after a refusal, so only a push is undone. The counter is thread-local, so the guard
    // must end on the thread that made it.
    if (depth_)
        --*depth_;
}

void log_refused_nested_delivery(Nested_delivery::Refusal refusal, const std::string& component_name,
                                 const std::string& input_pipe)
{
    const std::string reason =
        refusal == Nested_delivery::Refusal::too_deep
            ? "deliveries nested more than " + std::to_string(maximum_delivery_depth) + " deep"
            : "the component is processing a message on this thread already";
    KELDO_LOG(Warning,
              log::join_with_colon("Scheduler engine",
                                   format("Message to input pipe '%s' of component '%s' dropped: %s.",
                                          input_pipe, component_name, reason)
                                       .str()));
}

} // namespace keldo::sch::bus::back

// The procedures that initialise, start (and notify) and stop all components
// of a pipeline under their failure policies. The engine runs them with its
// mutex held. No component's initialize, start or stop holds them for longer
// than a bound: after it the procedure goes on without the component, whose
// step runs on by itself. Each step runs on a thread of its own, so that one
// that never returns holds no worker of the shared pool that other work
// needs: at most one thread a component of the pipeline in its steps, and
// the steps given up that still run, which set the ceiling of new pipelines.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/log/severity.h"
#include "keldo/sch/connection_information.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace keldo::sch::eng
{

using Component_set = Connection_information::Component_set;

// The longest that one component's initialize, start or stop may take
// before the procedure goes on without it.
constexpr std::chrono::seconds component_step_bound{10};

// The most steps given up that may still run when a new pipeline is set: each
// holds its thread, its component and its engine (refused_pipeline_text).
constexpr std::size_t given_up_step_ceiling = 64;

// How the waits for the components' tasks poll, when they warn about the
// tasks that have not finished, and when they give a step up.
struct Pending_wait
{
    explicit Pending_wait(std::chrono::milliseconds poll_interval = std::chrono::milliseconds(10),
                          unsigned warning_poll = 3000,
                          std::chrono::milliseconds step_bound = component_step_bound)
        : poll_interval(poll_interval), warning_poll(warning_poll), step_bound(step_bound)
    {
    }

    std::chrono::milliseconds poll_interval;
    // Polls before the one warning: 30 seconds at the default interval.
    unsigned warning_poll;
    // An initialize, start or stop that has not returned by then counts as
    // failed ("did not stop within 10 seconds."); notifications are waited
    // for however long they take.
    std::chrono::milliseconds step_bound;
    // Held by every step's task until the step returns: what the component
    // uses of its engine (pipes, buses, the context) outlives a step given up.
    std::shared_ptr<const void> holder;
};

// In set order, each initialize on a thread of its own within the step bound
// (one that does not return counts as a failure). A failure with policy
// Abort ends the procedure (false); with Continue it is logged and the
// others go on. True logs "Pipeline set.".
bool initialize_components(const Component_set& components, const cmp::Component_context& context,
                           const Pending_wait& wait = Pending_wait());

// Initialises what needs it (Created components, and Initialized ones whose
// type is in the reinitialize set) and starts every component, each step
// within the bound; an abort stops all components again (false). On success
// every component is notified on the shared pool, and the call waits for all
// of them. Without a shared pool throws keldo::Invalid_pointer.
bool start_components(const Component_set& components, const std::set<std::string>& reinitialize_type_ids,
                      const cmp::Component_context& context, const Pending_wait& wait = Pending_wait());

// The pipeline's components, each after every component that it sends to,
// as far as the connections form no cycle (within a cycle the set's order
// holds): receivers come before their senders.
std::vector<std::shared_ptr<cmp::Component>> receivers_first(const Connection_information& connections);

// start_components over the pipeline's components in receivers_first order,
// so that no source sends its first messages to a receiver that does not run
// yet, where they would be lost.
bool start_components(const Connection_information& connections,
                      const std::set<std::string>& reinitialize_type_ids,
                      const cmp::Component_context& context, const Pending_wait& wait = Pending_wait());

// The instance ids of the components whose stop did not return within the
// step bound, in the order in which they were given up.
using Unstopped_components = std::vector<std::string>;

// Stops every component in parallel, each on a thread of its own, and waits
// for all of them, each for the step bound at most; then logs "Pipeline
// stopped." at the severity. Two components with one instance id throw
// keldo::cntr::Set_insertion_failure.
Unstopped_components stop_components(const Component_set& components, log::Severity severity,
                                     const Pending_wait& wait = Pending_wait());

// Waits until the deliveries sent to the component have reached it (those
// that its engine still holds queued for it), or for as long as it allows.
using Delivery_drain = std::function<void(const cmp::Component&)>;

// stop_components over the pipeline's components, senders before their
// receivers (the reverse of receivers_first, whose order holds within a
// cycle): each stops on a thread of its own once every component that sends to
// it has stopped and drain has waited for what they sent, so that what a
// component gives out as it stops (an encoder's delayed frames) still
// reaches receivers that run. While a component stops, what it sends that
// a receiver has no room for waits up to `hold` for room instead of being
// lost. Components that do not send to one another still stop in parallel.
// A stop given up at the step bound counts as done for its receivers, which
// then stop in their turn, so that a component that never stops leaves the
// others (and the recordings they close) stopped.
Unstopped_components stop_components(const Connection_information& connections, log::Severity severity,
                                     const Delivery_drain& drain = Delivery_drain(),
                                     const Pending_wait& wait = Pending_wait(),
                                     std::chrono::milliseconds hold = std::chrono::seconds(5));

// "Component 'grab' did not stop within 10 seconds." for each, in order,
// joined by a space; empty when there are none.
std::string unstopped_text(const Unstopped_components& ids, const Pending_wait& wait = Pending_wait());

// A component's initialize, start or stop under these procedures that has
// not returned yet.
struct Unfinished_component_step
{
    // "'grab' (stopping)"
    std::string text;
    // The procedure went on without it at the step bound.
    bool given_up = false;
};

// Every such step in the process, in the order the steps began: what a
// service that ends names as not stopped.
std::vector<Unfinished_component_step> unfinished_component_steps();

// Lets go of the owner of the components (their engine) and then of each
// component in turn (its destructor, when this is its last owner), on a
// thread of its own, and waits for it for the step bound at most, the whole
// release within the one bound. Each component is listed as "'grab'
// (releasing)" until it has gone; those that have not gone by the bound, the
// one being released and those after it, are given up ("Component 'grab' was
// not released within 10 seconds.") and go in turn when it returns.
void release_components(std::shared_ptr<const void> owner,
                        std::vector<std::shared_ptr<cmp::Component>> components,
                        const Pending_wait& wait = Pending_wait());

// With given_up_step_ceiling steps given up that still run: "No new pipeline
// is set while 64 component steps that were given up still run: 'grab'
// (stopping), ...", naming each; empty below the ceiling.
std::string refused_pipeline_text();

} // namespace keldo::sch::eng

// The procedures that initialise, start (and notify) and stop all components
// of a pipeline under their failure policies. The engine runs them with its
// mutex held.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/log/severity.h"
#include "keldo/sch/connection_information.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace keldo::sch::eng
{

using Component_set = Connection_information::Component_set;

// How the waits for the components' notification and stop tasks poll, and
// when they warn about the tasks that have not finished.
struct Pending_wait
{
    std::chrono::milliseconds poll_interval{10};
    // Polls before the one warning: 30 seconds at the default interval.
    unsigned warning_poll = 3000;
};

// In set order. A failure with policy Abort ends the procedure (false); with
// Continue it is logged and the others go on. True logs "Pipeline set.".
bool initialize_components(const Component_set& components, const cmp::Component_context& context);

// Initialises what needs it (Created components, and Initialized ones whose
// type is in the reinitialize set) and starts every component; an abort
// stops all components again (false). On success every component is
// notified on the shared pool, and the call waits for all of them. Without a
// shared pool throws keldo::Invalid_pointer.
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

// Stops every component in parallel on the shared pool and waits for all of
// them; then logs "Pipeline stopped." at the severity. Without a shared pool
// throws keldo::Invalid_pointer; two components with one instance id
// keldo::cntr::Set_insertion_failure.
void stop_components(const Component_set& components, log::Severity severity,
                     const Pending_wait& wait = Pending_wait());

// Waits until the deliveries sent to the component have reached it (those
// that its engine still holds queued for it), or for as long as it allows.
using Delivery_drain = std::function<void(const cmp::Component&)>;

// stop_components over the pipeline's components, senders before their
// receivers (the reverse of receivers_first, whose order holds within a
// cycle): each stops on the shared pool once every component that sends to
// it has stopped and drain has waited for what they sent, so that what a
// component gives out as it stops (an encoder's delayed frames) still
// reaches receivers that run. While a component stops, what it sends that
// a receiver has no room for waits up to `hold` for room instead of being
// lost. Components that do not send to one another still stop in parallel.
void stop_components(const Connection_information& connections, log::Severity severity,
                     const Delivery_drain& drain = Delivery_drain(),
                     const Pending_wait& wait = Pending_wait(),
                     std::chrono::milliseconds hold = std::chrono::seconds(5));

} // namespace keldo::sch::eng

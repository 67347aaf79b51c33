#include "keldo/sch/eng/component_life_cycle.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace keldo::sch::eng
{
namespace
{

void log_engine(log::Severity severity, const Message_text& text)
{
    log::log_message(log::Log_record_header(severity), log::join_with_colon("Scheduler engine", text.str()));
}

std::string instance_id_of(const cmp::Component& component)
{
    return cmp::get_instance_id(component.properties());
}

bool aborts(const cmp::Component& component)
{
    return cmp::get_start_failure_handling(component.properties()) !=
           cmp::Component_start_failure_handling::Continue_starting_pipeline;
}

// The components whose tasks have not finished. The tasks share it with the
// waiting thread, so that a task that finishes as the wait ends never
// touches a state that is gone.
struct Pending
{
    std::mutex mutex;
    std::set<std::string> ids;
};

std::shared_ptr<ext::bst::asio::Io_service_context> shared_pool()
{
    auto pool = ext::bst::asio::Io_service_context::instance();
    if (!pool)
        throw Invalid_pointer();
    return pool;
}

std::shared_ptr<Pending> pending_of(const Component_set& components)
{
    auto pending = std::make_shared<Pending>();
    for (const auto& component : components)
    {
        if (!pending->ids.insert(instance_id_of(*component)).second)
            throw cntr::Set_insertion_failure();
    }
    return pending;
}

std::string joined(const std::set<std::string>& ids)
{
    std::string text;
    for (const std::string& id : ids)
    {
        if (!text.empty())
            text += ", ";
        text += id;
    }
    return text;
}

// Polls until every task has finished; warns once, after the warning poll,
// with the format's two texts: the seconds waited and the pending ids.
void wait_for(Pending& pending, const Pending_wait& wait, const char* warning)
{
    for (unsigned poll = 0;; ++poll)
    {
        {
            const std::lock_guard<std::mutex> lock(pending.mutex);
            if (pending.ids.empty())
                return;
        }
        if (poll == wait.warning_poll)
        {
            const std::chrono::duration<double> waited = wait.poll_interval * wait.warning_poll;
            const std::lock_guard<std::mutex> lock(pending.mutex);
            log_engine(log::Severity::Warning,
                       format(warning, std::to_string(waited.count()), joined(pending.ids)));
        }
        std::this_thread::sleep_for(wait.poll_interval);
    }
}

void finish(Pending& pending, const std::string& id)
{
    const std::lock_guard<std::mutex> lock(pending.mutex);
    pending.ids.erase(id);
}

void notify_pipeline_started(const std::shared_ptr<cmp::Component>& component,
                             const std::shared_ptr<Pending>& pending)
{
    const std::string id = instance_id_of(*component);
    try
    {
        component->pipeline_started();
    }
    catch (const std::exception& e)
    {
        log_engine(log::Severity::Error,
                   format("Exception while notifying component '%s': %s", id, e.what()));
    }
    finish(*pending, id);
}

// The stop itself, with its log lines; the caller then counts it as done.
void stop_one(cmp::Component& component, const std::string& id)
{
    log_engine(log::Severity::Debug, format("Stopping component '%s'.", id));
    if (!component.stop_component())
        log_engine(log::Severity::Error, format("Unable to stop component '%s.", id));
    // Before the stop counts as done: the caller may go on (and the process
    // end) as soon as it does.
    log_engine(log::Severity::Debug, format("Stopped component '%s'.", id));
}

void stop_component(const std::shared_ptr<cmp::Component>& component, const std::shared_ptr<Pending>& pending)
{
    const std::string id = instance_id_of(*component);
    stop_one(*component, id);
    finish(*pending, id);
}

// The components in the order in which they stop, with what each sends to:
// an edge from a sender to a receiver that comes before it in
// receivers_first order; an edge back within a cycle is left out, so the
// edges form no cycle.
struct Stop_order
{
    std::vector<std::shared_ptr<cmp::Component>> components;
    std::vector<std::vector<std::size_t>> receivers;
    // Senders still to stop, guarded by the pending set's mutex.
    std::vector<std::size_t> senders_left;
};

Stop_order senders_first(const Connection_information& connections)
{
    Stop_order order;
    order.components = receivers_first(connections);
    const std::size_t count = order.components.size();
    order.receivers.resize(count);
    order.senders_left.assign(count, 0);
    std::map<const cmp::Component*, std::size_t> index;
    for (std::size_t i = 0; i < count; ++i)
        index.emplace(order.components[i].get(), i);
    for (std::size_t i = 0; i < count; ++i)
    {
        const cmp::Component& sender = *order.components[i];
        const std::string id = instance_id_of(sender);
        std::set<std::size_t> receivers;
        for (const auto& [pipe, description] : sender.get_component_info().output_pipes())
            for (const auto& receiver : connections.downstream_components(id, pipe))
            {
                const auto found = index.find(receiver.get());
                if (found != index.end() && found->second < i)
                    receivers.insert(found->second);
            }
        for (const std::size_t receiver : receivers)
        {
            order.receivers[i].push_back(receiver);
            ++order.senders_left[receiver];
        }
    }
    return order;
}

struct Ordered_stop
{
    Stop_order order;
    std::shared_ptr<Pending> pending;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool;
    Delivery_drain drain;
    std::chrono::milliseconds hold;
};

void stop_in_turn(const std::shared_ptr<Ordered_stop>& stop, std::size_t index)
{
    cmp::Component& component = *stop->order.components[index];
    const std::string id = instance_id_of(component);
    if (stop->drain)
    {
        try
        {
            stop->drain(component);
        }
        catch (const std::exception& e)
        {
            log_engine(log::Severity::Error,
                       format("Exception while waiting for deliveries to component '%s': %s", id, e.what()));
        }
    }
    {
        const auto until = std::chrono::steady_clock::now() + stop->hold;
        const cmp::Held_delivery held([until] { return std::chrono::steady_clock::now() < until; });
        stop_one(component, id);
    }
    std::vector<std::size_t> ready;
    {
        const std::lock_guard<std::mutex> lock(stop->pending->mutex);
        stop->pending->ids.erase(id);
        for (const std::size_t receiver : stop->order.receivers[index])
            if (--stop->order.senders_left[receiver] == 0)
                ready.push_back(receiver);
    }
    for (const std::size_t receiver : ready)
        stop->pool->post([stop, receiver] { stop_in_turn(stop, receiver); });
}

enum class Start_step
{
    next,
    abort,
};

// Initialises the component for a start; by its policy a failure aborts or
// skips it.
bool initialize_for_start(cmp::Component& component, const cmp::Component_context& context, Start_step& step)
{
    if (component.initialize_component(context))
        return true;
    const std::string id = instance_id_of(component);
    if (aborts(component))
    {
        log_engine(log::Severity::Error,
                   format("Error initializing component '%s'. Aborting starting pipeline.", id));
        step = Start_step::abort;
    }
    else
    {
        log_engine(log::Severity::Warning,
                   format("Error initializing component '%s'. Continuing starting pipeline.", id));
        step = Start_step::next;
    }
    return false;
}

Start_step start_one(cmp::Component& component, const std::set<std::string>& reinitialize_type_ids,
                     const cmp::Component_context& context)
{
    const std::string id = instance_id_of(component);
    Start_step step = Start_step::next;
    switch (component.get_state())
    {
    case cmp::component_state::Running:
        log_engine(log::Severity::Warning,
                   format("Component '%s' is already running. Continuing starting pipeline.", id));
        return Start_step::next;
    case cmp::component_state::Stopping:
        log_engine(log::Severity::Error,
                   format("Component '%s' is stopping. Aborting starting pipeline.", id));
        return Start_step::abort;
    case cmp::component_state::Created:
        if (!initialize_for_start(component, context, step))
            return step;
        break;
    default:
        if (reinitialize_type_ids.count(component.get_component_info().type_name()) != 0 &&
            !initialize_for_start(component, context, step))
            return step;
        break;
    }
    if (component.start_component())
        return Start_step::next;
    if (aborts(component))
    {
        log_engine(log::Severity::Error,
                   format("Error starting component '%s'. Aborting starting pipeline.", id));
        return Start_step::abort;
    }
    log_engine(log::Severity::Warning,
               format("Error starting component '%s'. Continuing starting pipeline.", id));
    return Start_step::next;
}

} // namespace

bool initialize_components(const Component_set& components, const cmp::Component_context& context)
{
    for (const auto& component : components)
    {
        if (component->initialize_component(context))
            continue;
        const std::string id = instance_id_of(*component);
        if (aborts(*component))
        {
            log_engine(log::Severity::Error,
                       format("Error initializing component '%s'. Aborting setting pipeline.", id));
            return false;
        }
        log_engine(log::Severity::Warning,
                   format("Error initializing component '%s'. Continuing setting pipeline.", id));
    }
    log_engine(log::Severity::Info, "Pipeline set.");
    return true;
}

namespace
{

bool start_in_order(const std::vector<std::shared_ptr<cmp::Component>>& order,
                    const Component_set& components, const std::set<std::string>& reinitialize_type_ids,
                    const cmp::Component_context& context, const Pending_wait& wait)
{
    for (const auto& component : order)
    {
        if (start_one(*component, reinitialize_type_ids, context) == Start_step::abort)
        {
            stop_components(components, log::Severity::Error, wait);
            return false;
        }
    }
    log_engine(log::Severity::Info, "Pipeline started.");

    const auto pool = shared_pool();
    const auto pending = pending_of(components);
    for (const auto& component : components)
        pool->post([component, pending] { notify_pipeline_started(component, pending); });
    wait_for(*pending, wait,
             "Notifying components takes more than %s seconds. Components hanging stopping: %s.");
    return true;
}

} // namespace

std::vector<std::shared_ptr<cmp::Component>> receivers_first(const Connection_information& connections)
{
    const Component_set components = connections.components();
    std::vector<std::shared_ptr<cmp::Component>> order;
    order.reserve(components.size());
    std::set<const cmp::Component*> visited;
    // Depth first: a component goes into the order once all it sends to did.
    std::function<void(const std::shared_ptr<cmp::Component>&)> visit =
        [&](const std::shared_ptr<cmp::Component>& component)
    {
        if (!visited.insert(component.get()).second)
            return;
        const std::string id = instance_id_of(*component);
        for (const auto& [pipe, description] : component->get_component_info().output_pipes())
            for (const auto& receiver : connections.downstream_components(id, pipe))
                if (components.count(receiver))
                    visit(receiver);
        order.push_back(component);
    };
    for (const auto& component : components)
        visit(component);
    return order;
}

bool start_components(const Component_set& components, const std::set<std::string>& reinitialize_type_ids,
                      const cmp::Component_context& context, const Pending_wait& wait)
{
    return start_in_order({components.begin(), components.end()}, components, reinitialize_type_ids, context,
                          wait);
}

bool start_components(const Connection_information& connections,
                      const std::set<std::string>& reinitialize_type_ids,
                      const cmp::Component_context& context, const Pending_wait& wait)
{
    return start_in_order(receivers_first(connections), connections.components(), reinitialize_type_ids,
                          context, wait);
}

void stop_components(const Component_set& components, log::Severity severity, const Pending_wait& wait)
{
    const auto pool = shared_pool();
    const auto pending = pending_of(components);
    for (const auto& component : components)
        pool->post([component, pending] { stop_component(component, pending); });
    wait_for(*pending, wait,
             "Stopping components takes more than %s seconds. Components still stopping: %s.");
    log_engine(severity, "Pipeline stopped.");
}

void stop_components(const Connection_information& connections, log::Severity severity,
                     const Delivery_drain& drain, const Pending_wait& wait, std::chrono::milliseconds hold)
{
    auto stop = std::make_shared<Ordered_stop>();
    stop->pool = shared_pool();
    stop->pending = pending_of(connections.components());
    stop->order = senders_first(connections);
    stop->drain = drain;
    stop->hold = hold;
    // Read before the first task runs: the tasks change the counts.
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < stop->order.components.size(); ++i)
        if (stop->order.senders_left[i] == 0)
            first.push_back(i);
    for (const std::size_t i : first)
        stop->pool->post([stop, i] { stop_in_turn(stop, i); });
    wait_for(*stop->pending, wait,
             "Stopping components takes more than %s seconds. Components still stopping: %s.");
    log_engine(severity, "Pipeline stopped.");
}

} // namespace keldo::sch::eng

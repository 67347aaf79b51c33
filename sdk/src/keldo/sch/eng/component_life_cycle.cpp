#include "keldo/sch/eng/component_life_cycle.h"

#include "keldo/cmp/component.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/run/step_interruption.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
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

template <typename Texts> std::string joined(const Texts& texts, const char* separator = ", ")
{
    std::string text;
    for (const std::string& part : texts)
    {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// "10" for ten seconds, "0.25" for a quarter of one.
std::string seconds_text(std::chrono::milliseconds time)
{
    std::ostringstream text;
    text << static_cast<double>(time.count()) / 1000.0;
    return text.str();
}

// The steps that have not returned, for whoever must say what holds the
// process. Never destroyed: a thread that ends the process reads it while
// static objects go.
struct Unfinished_steps
{
    struct Step
    {
        std::uint64_t serial = 0;
        std::string id;
        const char* step;
        bool given_up = false;
        // The component's, raised while the step runs given up.
        std::shared_ptr<run::Step_interruption> interruption;
    };
    std::mutex mutex;
    std::list<Step> steps;
    std::uint64_t next_serial = 0;
};

Unfinished_steps& unfinished_steps()
{
    static auto* const steps = new Unfinished_steps;
    return *steps;
}

// Listed while it lives: one step of one component.
class Unfinished_step
{
  public:
    Unfinished_step(const cmp::Component& component, const char* step) : steps_(unfinished_steps())
    {
        Unfinished_steps::Step entry{0, instance_id_of(component), step, false,
                                     component.step_interruption()};
        const std::lock_guard<std::mutex> lock(steps_.mutex);
        entry.serial = ++steps_.next_serial;
        entry_ = steps_.steps.insert(steps_.steps.end(), std::move(entry));
    }
    // The step has returned: a component whose step was given up is no
    // longer interrupted for it.
    ~Unfinished_step()
    {
        const std::lock_guard<std::mutex> lock(steps_.mutex);
        if (entry_->given_up && entry_->interruption)
            entry_->interruption->lower();
        steps_.steps.erase(entry_);
    }
    Unfinished_step(const Unfinished_step&) = delete;
    Unfinished_step& operator=(const Unfinished_step&) = delete;

    // What give_up_step names it by.
    std::uint64_t serial() const { return entry_->serial; }

  private:
    Unfinished_steps& steps_;
    std::list<Unfinished_steps::Step>::iterator entry_;
};

// The procedure goes on without the component's step, which still runs: the
// component is interrupted until the step returns, so that a library call
// that waits on a peer for it ends. False when the step has returned already.
bool give_up_step(std::uint64_t serial)
{
    Unfinished_steps& steps = unfinished_steps();
    const std::lock_guard<std::mutex> lock(steps.mutex);
    for (auto& entry : steps.steps)
        if (entry.serial == serial)
        {
            if (!entry.given_up)
            {
                entry.given_up = true;
                if (entry.interruption)
                    entry.interruption->raise();
            }
            return true;
        }
    return false;
}

// Whether a stop of the component that was given up still runs: the
// component is stopping then, though its state cannot be had meanwhile.
bool stop_given_up_runs(const cmp::Component& component)
{
    Unfinished_steps& steps = unfinished_steps();
    const std::lock_guard<std::mutex> lock(steps.mutex);
    for (const auto& entry : steps.steps)
        if (entry.given_up && entry.interruption == component.step_interruption() &&
            std::string(entry.step) == "stopping")
            return true;
    return false;
}

// A step's task runs on a thread of its own, never on a worker of the shared
// pool: a step that does not return (a library call that waits for good)
// holds that thread alone, and what the pool runs (the next pipeline's state
// changes, its timers and deliveries) goes on. A step's thread ends with its
// step; those given up that still run are bounded by
// given_up_step_ceiling, beyond which no new pipeline is set. Throws
// std::system_error when no thread can be started.
template <typename Task> void run_on_own_thread(Task&& task)
{
    std::thread(std::forward<Task>(task)).detach();
}

// What a step that runs on a thread of its own hands back to the thread that
// waits for it.
template <typename Result> struct Step_outcome
{
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result> result;
    std::exception_ptr exception;
};

// Runs the step (an initialize or a start, or the look at the state that
// comes first, which waits for a component that is inside another step) of
// the component on a thread of its own and waits for it for the step bound at
// most: its result, or none when it has not returned by then; it then runs
// on by itself, holding the wait's holder and the component. An exception of
// the step reaches the caller, as does one of a thread that cannot start.
template <typename Result>
std::optional<Result> bounded_step(const std::shared_ptr<cmp::Component>& component, const char* step,
                                   std::function<Result(cmp::Component&)> body, const Pending_wait& wait)
{
    auto outcome = std::make_shared<Step_outcome<Result>>();
    // Listed from now until the task has let go of all it holds (the
    // component's last owner may be this task), so that a process that ends
    // once no step is listed meets none of it running, and a step given up
    // is named as such however far its thread got.
    auto unfinished = std::make_unique<Unfinished_step>(*component, step);
    const std::uint64_t serial = unfinished->serial();
    run_on_own_thread(
        // Captured as copies of their own (a plain capture of a const
        // reference is const, and moving from it would copy): the task
        // moves them out, so that nothing of them stays in the handler.
        [component = component, body = std::move(body), outcome, holder = wait.holder,
         unfinished = std::move(unfinished)]() mutable
        {
            Result result{};
            std::exception_ptr exception;
            {
                // A step that returns in time lets go of it all before its
                // waiter goes on: the component, or what its wait holds, may
                // go with it, and never later on this thread, where it could
                // meet the process ending.
                const auto listed = std::move(unfinished);
                const std::shared_ptr<cmp::Component> held = std::move(component);
                const auto held_wait = std::move(holder);
                const auto held_body = std::move(body);
                try
                {
                    result = held_body(*held);
                }
                catch (...)
                {
                    exception = std::current_exception();
                }
            }
            {
                const std::lock_guard<std::mutex> lock(outcome->mutex);
                outcome->exception = exception;
                outcome->result = result;
            }
            outcome->done.notify_all();
        });
    std::unique_lock<std::mutex> lock(outcome->mutex);
    if (!outcome->done.wait_for(lock, wait.step_bound, [&outcome] { return outcome->result.has_value(); }))
    {
        lock.unlock();
        give_up_step(serial);
        return std::nullopt;
    }
    if (outcome->exception)
        std::rethrow_exception(outcome->exception);
    return outcome->result;
}

// Polls until every task has finished (or, with each_poll giving steps up,
// counts as finished); warns once, after the warning poll, with the format's
// two texts: the seconds waited and the pending ids.
void wait_for(Pending& pending, const Pending_wait& wait, const char* warning,
              const std::function<void()>& each_poll = nullptr)
{
    for (unsigned poll = 0;; ++poll)
    {
        if (each_poll)
            each_poll();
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

// The notification, which lets go of the component; its id.
std::string notify_pipeline_started(std::shared_ptr<cmp::Component> component)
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
    component.reset();
    return id;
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

enum class Stop_phase
{
    waiting, // for its senders
    stopping,
    done,
    given_up, // at the step bound; it counts as done for its receivers
};

// One stop of a set of components, shared by its tasks and the waiting
// thread; the pending set's mutex guards the phases, the times and the
// senders still to stop.
struct Ordered_stop
{
    Stop_order order;
    std::shared_ptr<Pending> pending;
    Delivery_drain drain;
    // How long a stopping component's sends wait for room; none: not at all.
    std::optional<std::chrono::milliseconds> hold;
    std::chrono::milliseconds bound;
    std::shared_ptr<const void> holder;
    std::vector<Stop_phase> phases;
    std::vector<std::chrono::steady_clock::time_point> began;
    // Each stop's listing, by which it is given up.
    std::vector<std::uint64_t> serials;
    Unstopped_components given_up;
};

// Under the mutex: the component counts as stopped for its receivers; those
// whose last sender it was are ready.
void release_receivers(Ordered_stop& stop, std::size_t index, std::vector<std::size_t>& ready)
{
    for (const std::size_t receiver : stop.order.receivers[index])
        if (--stop.order.senders_left[receiver] == 0)
            ready.push_back(receiver);
}

std::optional<std::string> stop_in_turn(const std::shared_ptr<Ordered_stop>& stop, std::size_t index);

void post_stops(const std::shared_ptr<Ordered_stop>& stop, const std::vector<std::size_t>& indexes)
{
    for (const std::size_t index : indexes)
    {
        const cmp::Component& component = *stop->order.components[index];
        const std::string id = instance_id_of(component);
        // Listed from the component's turn until the task has let go of the
        // stop (and its log lines are written), so that a process that ends
        // once no step is listed meets none of it running, even a stop that
        // returns after it was given up.
        auto unfinished = std::make_unique<Unfinished_step>(component, "stopping");
        // The bound counts from the component's turn, whether or not its
        // thread ever runs: the wait for what was sent to it is part of its
        // stop.
        {
            const std::lock_guard<std::mutex> lock(stop->pending->mutex);
            stop->phases[index] = Stop_phase::stopping;
            stop->began[index] = std::chrono::steady_clock::now();
            stop->serials[index] = unfinished->serial();
        }
        try
        {
            run_on_own_thread(
                [stop = stop, index, unfinished = std::move(unfinished)]() mutable
                {
                    // A stop in time counts as done only once the task has
                    // let go of it: the waiter then holds the last of it, and
                    // the components go on its thread, not later on this one.
                    const auto listed = std::move(unfinished);
                    const std::shared_ptr<Pending> pending = stop->pending;
                    std::optional<std::string> done;
                    {
                        const std::shared_ptr<Ordered_stop> held = std::move(stop);
                        done = stop_in_turn(held, index);
                    }
                    if (done)
                        finish(*pending, *done);
                });
        }
        catch (const std::exception& e)
        {
            // Given up at the bound like a stop that does not return.
            log_engine(log::Severity::Error, format("Component '%s' could not be stopped: %s", id, e.what()));
        }
    }
}

// The stop of one component in its turn; the id to count as done, unless
// the stop was given up (it was counted then).
std::optional<std::string> stop_in_turn(const std::shared_ptr<Ordered_stop>& stop, std::size_t index)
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
    if (stop->hold)
    {
        const auto until = std::chrono::steady_clock::now() + *stop->hold;
        const cmp::Held_delivery held([until] { return std::chrono::steady_clock::now() < until; });
        stop_one(component, id);
    }
    else
        stop_one(component, id);
    std::vector<std::size_t> ready;
    bool late = false;
    {
        const std::lock_guard<std::mutex> lock(stop->pending->mutex);
        late = stop->phases[index] == Stop_phase::given_up;
        if (!late)
        {
            stop->phases[index] = Stop_phase::done;
            release_receivers(*stop, index, ready);
        }
    }
    if (late)
        log_engine(log::Severity::Warning, format("Component '%s' stopped after its stop was given up.", id));
    post_stops(stop, ready);
    if (late)
        return std::nullopt;
    return id;
}

// On the waiting thread at every poll: each stop that has run for the bound
// is given up, and its receivers stop in their turn.
void give_up_overdue(const std::shared_ptr<Ordered_stop>& stop)
{
    std::vector<std::pair<std::string, std::uint64_t>> ids;
    std::vector<std::size_t> ready;
    {
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard<std::mutex> lock(stop->pending->mutex);
        for (std::size_t i = 0; i < stop->phases.size(); ++i)
        {
            if (stop->phases[i] != Stop_phase::stopping || now - stop->began[i] < stop->bound)
                continue;
            stop->phases[i] = Stop_phase::given_up;
            const std::string id = instance_id_of(*stop->order.components[i]);
            stop->pending->ids.erase(id);
            stop->given_up.push_back(id);
            ids.emplace_back(id, stop->serials[i]);
            release_receivers(*stop, i, ready);
        }
    }
    for (const auto& [id, serial] : ids)
    {
        give_up_step(serial);
        log_engine(log::Severity::Error,
                   format("Component '%s' did not stop within %s seconds.", id, seconds_text(stop->bound)));
    }
    post_stops(stop, ready);
}

// Posts the stops of the components that wait for no sender, waits until
// every one has stopped or was given up, and logs "Pipeline stopped.".
Unstopped_components run_stop(const std::shared_ptr<Ordered_stop>& stop, log::Severity severity,
                              const Pending_wait& wait)
{
    const std::size_t count = stop->order.components.size();
    stop->bound = wait.step_bound;
    stop->holder = wait.holder;
    stop->phases.assign(count, Stop_phase::waiting);
    stop->began.assign(count, std::chrono::steady_clock::time_point());
    stop->serials.assign(count, 0);
    // Read before the first task runs: the tasks change the counts.
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < count; ++i)
        if (stop->order.senders_left[i] == 0)
            first.push_back(i);
    post_stops(stop, first);
    wait_for(*stop->pending, wait,
             "Stopping components takes more than %s seconds. Components still stopping: %s.",
             [&stop] { give_up_overdue(stop); });
    log_engine(severity, "Pipeline stopped.");
    const std::lock_guard<std::mutex> lock(stop->pending->mutex);
    return stop->given_up;
}

enum class Start_step
{
    next,
    abort,
};

// The component's initialize within the step bound; one that does not
// return by then counts as failed.
bool initialize_within_bound(const std::shared_ptr<cmp::Component>& component,
                             const cmp::Component_context& context, const Pending_wait& wait)
{
    const auto initialized = bounded_step<bool>(
        component, "initializing", [&context](cmp::Component& c) { return c.initialize_component(context); },
        wait);
    if (!initialized)
        log_engine(log::Severity::Error, format("Component '%s' did not initialize within %s seconds.",
                                                instance_id_of(*component), seconds_text(wait.step_bound)));
    return initialized.value_or(false);
}

// Initialises the component for a start; by its policy a failure aborts or
// skips it.
bool initialize_for_start(const std::shared_ptr<cmp::Component>& component,
                          const cmp::Component_context& context, const Pending_wait& wait, Start_step& step)
{
    if (initialize_within_bound(component, context, wait))
        return true;
    const std::string id = instance_id_of(*component);
    if (aborts(*component))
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

// A start that failed or was given up, by the component's policy.
Start_step failed_start(const cmp::Component& component, const std::string& id)
{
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

Start_step start_one(const std::shared_ptr<cmp::Component>& component,
                     const std::set<std::string>& reinitialize_type_ids,
                     const cmp::Component_context& context, const Pending_wait& wait)
{
    const std::string id = instance_id_of(*component);
    Start_step step = Start_step::next;
    const auto state = bounded_step<int>(
        component, "starting", [](cmp::Component& c) { return c.get_state(); }, wait);
    if (!state)
    {
        // The look waits for a step of the component that still runs: within
        // a stop given up the component is stopping; otherwise (an
        // initialize given up, say) its start is given up, and fails by its
        // own policy, as a start that does not return does.
        log_engine(log::Severity::Error, format("Component '%s' did not start within %s seconds.", id,
                                                seconds_text(wait.step_bound)));
        if (!stop_given_up_runs(*component))
            return failed_start(*component, id);
    }
    switch (state.value_or(cmp::component_state::Stopping))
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
        if (!initialize_for_start(component, context, wait, step))
            return step;
        break;
    default:
        if (reinitialize_type_ids.count(component->get_component_info().type_name()) != 0 &&
            !initialize_for_start(component, context, wait, step))
            return step;
        break;
    }
    const auto started = bounded_step<bool>(
        component, "starting", [](cmp::Component& c) { return c.start_component(); }, wait);
    if (started.value_or(false))
        return Start_step::next;
    if (!started)
        log_engine(log::Severity::Error, format("Component '%s' did not start within %s seconds.", id,
                                                seconds_text(wait.step_bound)));
    return failed_start(*component, id);
}

} // namespace

bool initialize_components(const Component_set& components, const cmp::Component_context& context,
                           const Pending_wait& wait)
{
    for (const auto& component : components)
    {
        if (initialize_within_bound(component, context, wait))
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
        if (start_one(component, reinitialize_type_ids, context, wait) == Start_step::abort)
        {
            stop_components(components, log::Severity::Error, wait);
            return false;
        }
    }
    log_engine(log::Severity::Info, "Pipeline started.");

    const auto pool = shared_pool();
    const auto pending = pending_of(components);
    for (const auto& component : components)
        pool->post(
            [component = component, pending]() mutable
            {
                // Let go of before it counts as notified, as a step's task does.
                const std::string id = notify_pipeline_started(std::move(component));
                finish(*pending, id);
            });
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

Unstopped_components stop_components(const Component_set& components, log::Severity severity,
                                     const Pending_wait& wait)
{
    // All at once: none waits for another.
    auto stop = std::make_shared<Ordered_stop>();
    stop->pending = pending_of(components);
    stop->order.components.assign(components.begin(), components.end());
    stop->order.receivers.resize(components.size());
    stop->order.senders_left.assign(components.size(), 0);
    return run_stop(stop, severity, wait);
}

Unstopped_components stop_components(const Connection_information& connections, log::Severity severity,
                                     const Delivery_drain& drain, const Pending_wait& wait,
                                     std::chrono::milliseconds hold)
{
    auto stop = std::make_shared<Ordered_stop>();
    stop->pending = pending_of(connections.components());
    stop->order = senders_first(connections);
    stop->drain = drain;
    stop->hold = hold;
    return run_stop(stop, severity, wait);
}

std::string unstopped_text(const Unstopped_components& ids, const Pending_wait& wait)
{
    std::vector<std::string> texts;
    for (const std::string& id : ids)
        texts.push_back(
            format("Component '%s' did not stop within %s seconds.", id, seconds_text(wait.step_bound))
                .str());
    return joined(texts, " ");
}

std::vector<Unfinished_component_step> unfinished_component_steps()
{
    Unfinished_steps& steps = unfinished_steps();
    std::vector<Unfinished_component_step> unfinished;
    const std::lock_guard<std::mutex> lock(steps.mutex);
    for (const auto& entry : steps.steps)
        unfinished.push_back({"'" + entry.id + "' (" + entry.step + ")", entry.given_up});
    return unfinished;
}

namespace
{
// One release, shared by its thread and the thread that waits for it; the
// mutex guards the rest.
struct Release
{
    std::mutex mutex;
    std::condition_variable moved_on;
    bool owner_gone = false;
    // The components gone so far, in their order.
    std::size_t released = 0;
    bool done = false;
};

// The owner, then each component in turn, each listing let go of once its
// component has gone.
void release_in_turn(const std::shared_ptr<Release>& release, std::shared_ptr<const void> owner,
                     std::vector<std::shared_ptr<cmp::Component>> components,
                     std::vector<std::unique_ptr<Unfinished_step>> listed)
{
    owner.reset();
    {
        const std::lock_guard<std::mutex> lock(release->mutex);
        release->owner_gone = true;
    }
    release->moved_on.notify_all();
    for (std::size_t i = 0; i < components.size(); ++i)
    {
        components[i].reset();
        listed[i].reset();
        {
            const std::lock_guard<std::mutex> lock(release->mutex);
            ++release->released;
        }
        release->moved_on.notify_all();
    }
    {
        const std::lock_guard<std::mutex> lock(release->mutex);
        release->done = true;
    }
    release->moved_on.notify_all();
}
} // namespace

void release_components(std::shared_ptr<const void> owner,
                        std::vector<std::shared_ptr<cmp::Component>> components, const Pending_wait& wait)
{
    // One bound for the whole release, as for a stop of components that do
    // not wait for one another: from now on.
    const auto deadline = std::chrono::steady_clock::now() + wait.step_bound;
    auto release = std::make_shared<Release>();
    // Every component is listed until it has gone, those waiting for their
    // turn too: what the bound leaves behind is named as a whole.
    std::vector<std::unique_ptr<Unfinished_step>> listed;
    std::vector<std::pair<std::string, std::uint64_t>> names;
    for (const auto& component : components)
    {
        listed.push_back(std::make_unique<Unfinished_step>(*component, "releasing"));
        names.emplace_back(instance_id_of(*component), listed.back()->serial());
    }
    run_on_own_thread(
        [release, owner = std::move(owner), components = std::move(components),
         listed = std::move(listed)]() mutable
        { release_in_turn(release, std::move(owner), std::move(components), std::move(listed)); });
    std::unique_lock<std::mutex> lock(release->mutex);
    if (release->moved_on.wait_until(lock, deadline, [&release] { return release->done; }))
        return;
    const bool owner_gone = release->owner_gone;
    const std::size_t released = release->released;
    lock.unlock();
    if (!owner_gone)
        log_engine(log::Severity::Error,
                   format("The engine was not released within %s seconds.", seconds_text(wait.step_bound)));
    for (std::size_t i = released; i < names.size(); ++i)
        if (give_up_step(names[i].second))
            log_engine(log::Severity::Error, format("Component '%s' was not released within %s seconds.",
                                                    names[i].first, seconds_text(wait.step_bound)));
}

std::string refused_pipeline_text()
{
    std::vector<std::string> given_up;
    for (const auto& step : unfinished_component_steps())
        if (step.given_up)
            given_up.push_back(step.text);
    if (given_up.size() < given_up_step_ceiling)
        return std::string();
    // Joined outside the format, whose result is bounded: every step is named.
    return format("No new pipeline is set while %s component steps that were given up still run: ",
                  std::to_string(given_up.size()))
               .str() +
           joined(given_up) + ".";
}

} // namespace keldo::sch::eng

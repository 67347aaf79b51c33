/*
 * Carries the life cycle, message delivery and sending that concrete components build on. A
 * component goes from Created through Initialized to Running, and through Stopping back to
 * Initialized; each change runs the matching overridable hook. receive admits a message only while
 * Running, takes the processing lock as the policy demands and calls process_message or
 * process_message_exclusive. Results leave through send, send_derived or forward, which check the
 * message and pass it to emit for the receivers and observers of the pipe. Where both locks are
 * needed, the processing lock is taken before the state lock.
 */
#include "keldo/cmp/component.h"

#include "keldo/cmp/base_properties.h"
#include "keldo/cmp/component_runnable_wrapper.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_accessors.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_list.h"
#include "keldo/cmp/start_confirmation.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/logger.h"
#include "keldo/util/same_text.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace keldo::cmp
{

namespace pimpl
{

// The output receivers of one pipe. Emissions read the current version
// without a lock and count themselves in while they call it; a change
// publishes a new version and retires the old one, which is freed once no
// emission is counted in: at the change itself or, when emissions were
// running, by the last of them to leave.
class Output_receiver_list
{
  public:
    using Receivers = std::vector<std::shared_ptr<Component::Output_receiver>>;

    // Not copyable because current_ is an owning raw pointer, which two lists would both delete.
    Output_receiver_list() = default;
    Output_receiver_list(const Output_receiver_list&) = delete;
    Output_receiver_list& operator=(const Output_receiver_list&) = delete;
    // No emission runs any more: the pipe that emits holds the list.
    ~Output_receiver_list() { delete current_.load(); }

    // A shortcut for the many pipes without receivers.
    bool empty() const { return !any_.load(std::memory_order_acquire); }

    // Calls the function with each receiver of the current version, which
    // stays alive until the last call has returned or thrown, and whether
    // it is the last.
    template <typename Function> void for_each(Function&& function)
    {
        // Sequentially consistent, as are the counterparts in publish and
        // leave: either a change sees this emission counted in, or the
        // emission sees the version that the change published.
        readers_.fetch_add(1);
        // Counts the emission out on every way out of for_each, including an exception from the
        // function; a count left behind would keep retired versions from ever being freed.
        struct Leave
        {
            Output_receiver_list& list;
            ~Leave() { list.leave(); }
        } const leave{*this};
        if (const Receivers* const receivers = current_.load())
        {
            // A published version is never changed, so the size and the indexes hold for the whole
            // loop even if receivers are added or removed meanwhile. Such a change shows from the
            // next emission on.
            const std::size_t count = receivers->size();
            for (std::size_t i = 0; i < count; ++i)
                function(*(*receivers)[i], i + 1 == count);
        }
    }

    // Copies the current version, extends the copy and publishes it. Nothing looks for duplicates:
    // a receiver added twice is called twice.
    void add(std::shared_ptr<Component::Output_receiver> receiver)
    {
        // Declared before the lock so that it is destroyed after it: the retired versions, and
        // perhaps the last reference to a receiver, go only once the mutex is free.
        Retired freed;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const Receivers* const current = current_.load();
            auto next = current ? std::make_unique<Receivers>(*current) : std::make_unique<Receivers>();
            next->push_back(std::move(receiver));
            publish(std::move(next), freed);
        }
    }

    // Takes out every entry of the receiver; the pointer is only compared, not followed. An
    // emission already under way may still call the receiver after this returns, since it works on
    // the old version.
    void remove(const Component::Output_receiver* receiver)
    {
        Retired freed;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const Receivers* const current = current_.load();
            // Nothing was ever added, so there is nothing to remove and no version to publish.
            if (!current)
                return;
            auto next = std::make_unique<Receivers>(*current);
            next->erase(std::remove_if(next->begin(), next->end(),
                                       [receiver](const auto& held) { return held.get() == receiver; }),
                        next->end());
            publish(std::move(next), freed);
        }
    }

  private:
    using Retired = std::vector<std::unique_ptr<const Receivers>>;

    // Under the lock. The versions that can go are handed out, to be freed
    // after the lock is released: a receiver's destruction may end an
    // executor whose workers are emitting here.
    void publish(std::unique_ptr<Receivers> next, Retired& freed)
    {
        // Lets emit skip the counting for a pipe without receivers. After the last one is removed,
        // an empty version stays current and only this flag turns false.
        any_.store(!next->empty(), std::memory_order_release);
        // Ownership moves from the unique_ptr into current_, and that of the old version into
        // retired_. The old pointer is null at the first add.
        if (const Receivers* const old = current_.exchange(next.release()))
            retired_.emplace_back(old);
        // Must come before collect reads the count. leave works the other way round, counting out
        // first and then reading this flag, so at least one side notices the other and no retired
        // version is overlooked.
        retired_pending_.store(true);
        collect(freed);
    }

    void leave()
    {
        // Only the last emission to leave takes the lock, and only if something is retired; the
        // usual emission stays free of it. collect tests the count again, as a new emission may
        // have come in by then.
        if (readers_.fetch_sub(1) == 1 && retired_pending_.load())
        {
            Retired freed;
            const std::lock_guard<std::mutex> lock(mutex_);
            collect(freed);
        }
    }

    // Under the lock: with no emission counted in, none can hold a retired
    // version, since one that comes in now finds the current one.
    void collect(Retired& freed)
    {
        // The pending flag stays set here, so the last running emission will try again.
        if (readers_.load() != 0)
            return;
        retired_pending_.store(false);
        // The callers pass an empty list, so retired_ is empty afterwards and the versions are
        // destroyed in the caller.
        freed.swap(retired_);
    }

    // Serializes changes and guards retired_; the atomics below are also read without it.
    std::mutex mutex_;
    std::atomic<bool> any_{false};
    // Owns the version it points to, and is null until the first receiver is added.
    std::atomic<const Receivers*> current_{nullptr};
    // The number of emissions currently inside for_each, over all versions together.
    std::atomic<std::uint32_t> readers_{0};
    std::atomic<bool> retired_pending_{false};
    Retired retired_;
};

} // namespace pimpl

namespace
{

const std::string instance_id_key = "instance_id";
const std::string failure_handling_key = "component_start_failure_handling";
const std::string user_data_key = "user_data";

const char* const instance_id_name = "Instance ID";
const char* const failure_handling_name = "Failure Handling";
const char* const user_data_name = "User Data";

// Makes a single-valued text property with an empty range, so any text is a valid value.
std::unique_ptr<Property> make_text_property(const char* display_name, const char* description,
                                             std::string value)
{
    return std::make_unique<Property>(Message_text(display_name), Message_text(description),
                                      Property_value(std::move(value)), Property_value_range(),
                                      Property_dependencies(), default_property_attributes(),
                                      Property_attributes(), Property::single);
}

std::unique_ptr<Property> make_failure_handling_property(Component_start_failure_handling value)
{
    const Enum_info& table = component_start_failure_handling_info();
    // Without entries the property would have no value to choose from.
    if (table.values().empty())
        throw Bad_property_value_list();
    Property_value_list valid_values;
    // Each choice is held as its storage text, the same form as the initial value below, which
    // thus matches one of the choices.
    for (const auto v : table.values())
        valid_values.add(Property_value(table.storage_text(v)), table.display_text(v), table.description(v));
    return std::make_unique<Property>(
        Message_text(failure_handling_name),
        Message_text("What to do when this component instance fails to initialize or start."),
        Property_value(table.storage_text(value)), std::move(valid_values), Property_dependencies(),
        default_property_attributes(), Property_attributes(), Property::single);
}

// True for the policies under which a component handles inputs; send_derived and forward need an
// input and so refuse to work under any other.
bool is_sending_policy(std::int32_t policy)
{
    return policy == message_processing_policy::Concurrent || policy == message_processing_policy::Exclusive;
}

// The input that receive() is processing on this thread, checked already:
// what the component derives from it or forwards need not be checked again.
// Deliveries nest, so each one restores the record of the one around it.
struct Checked_input_record
{
    const Component* component = nullptr;
    const Message* message = nullptr;
    const std::string* pipe_id = nullptr;
};

// The default thread-local model: the SDK is also linked by libraries that a
// host opens at run time (GStreamer plugins), which the initial-exec model
// would keep from loading.
thread_local Checked_input_record checked_input;

// Sets the record for one delivery and puts the former one back on destruction. If A, while
// processing, emits to B in the same thread, the record names B during B's delivery and A again
// afterwards, so a later send_derived of A still finds its own input.
class Checked_input
{
  public:
    // Only the addresses of the message and pipe id are kept, so both must outlive this object.
    // receive meets that with its own parameters.
    Checked_input(const Component& component, const Message* message, const std::string& pipe_id)
        : record_(checked_input), outer_(record_)
    {
        record_ = Checked_input_record{&component, message, &pipe_id};
    }
    ~Checked_input() { record_ = outer_; }
    Checked_input(const Checked_input&) = delete;
    Checked_input& operator=(const Checked_input&) = delete;

  private:
    // Bound to the record of the constructing thread, so the object has to be destroyed on that
    // thread too.
    Checked_input_record& record_;
    const Checked_input_record outer_;
};

// accepts_input, skipped for the input being processed.
bool accepts_input_once(const Component& component, const std::string& input_pipe_id,
                        const Component::Input_message& input)
{
    // The message is compared by address, not by content. Another message, another pipe or a call
    // from another thread takes the full check below, as does a null input, which accepts_input
    // refuses.
    const Checked_input_record& checked = checked_input;
    if (checked.component == &component && input && checked.message == input.get() &&
        util::same_text(*checked.pipe_id, input_pipe_id))
        return true;
    return component.accepts_input(input_pipe_id, input);
}

// A missing value names the component and the property before the map's
// own text: that alone says nothing of what was missing where.
const std::string& stored_base_value(const Property_id_to_value_map& values, const std::string& key,
                                     const std::string& name)
{
    try
    {
        return first_stored_text(values, key, name);
    }
    catch (const std::out_of_range& e)
    {
        // The instance id may be the very value that is missing; the message then simply leaves
        // the name out.
        const auto instance = values.find(instance_id_key);
        const std::string component = instance != values.end() && !instance->second.values.empty()
                                          ? " '" + instance->second.values.front() + "'"
                                          : std::string();
        throw std::out_of_range(
            format("Component%s has no value for property '%s': %s", component, key, e.what()).str());
    }
}

} // namespace

// Makes the same lookups as the constructor, in the same order and without building a component,
// so stored values can be refused beforehand. The results are discarded; only the exceptions
// count.
void check_base_property_values(const Property_id_to_value_map& values)
{
    stored_base_value(values, instance_id_key, instance_id_name);
    (void)component_start_failure_handling_info().enum_from_storage_string<Component_start_failure_handling>(
        stored_base_value(values, failure_handling_key, failure_handling_name));
    stored_base_value(values, user_data_key, user_data_name);
}

// Reads only the three base properties; a derived class deals with its own. With null, the
// defaults of base_properties_ stay in place. A missing value throws std::out_of_range and the
// component is not created.
Component::Component(const Property_id_to_value_map* values)
{
    if (values)
    {
        base_properties_.instance_id = stored_base_value(*values, instance_id_key, instance_id_name);
        base_properties_.failure_handling =
            component_start_failure_handling_info()
                .enum_from_storage_string<Component_start_failure_handling>(
                    stored_base_value(*values, failure_handling_key, failure_handling_name));
        base_properties_.user_data = stored_base_value(*values, user_data_key, user_data_name);
    }
    add_base_properties();
}

Component::~Component() = default;

// A free function over Property_owner, so that other owners can get the same three properties as a
// component.
void add_base_properties(Property_owner& owner, const std::string& instance_id,
                         Component_start_failure_handling failure_handling, const std::string& user_data)
{
    owner.add_property(instance_id_key,
                       make_text_property(instance_id_name,
                                          "The identifier of this component instance within the system.",
                                          instance_id));
    owner.add_property(failure_handling_key, make_failure_handling_property(failure_handling));
    owner.add_property(
        user_data_key,
        make_text_property(user_data_name,
                           "Information about this component instance that is not used by the system.\n\n"
                           "Examples are comments, tags or other metadata for externals tools.",
                           user_data));
}

void Component::add_base_properties()
{
    // Qualified, because the member of the same name hides the free function inside the class.
    keldo::cmp::add_base_properties(*this, base_properties_.instance_id, base_properties_.failure_handling,
                                    base_properties_.user_data);
}

// The default hooks succeed without doing anything, so a derived class overrides only the ones it
// needs.
bool Component::initialize(const Component_context&)
{
    return true;
}

Component::Blocking_runnables Component::create_blocking_runnables(const Component_context&)
{
    return {};
}

bool Component::start()
{
    return true;
}

bool Component::stop()
{
    return true;
}

// receive calls either this or process_message_exclusive, depending on the policy. A component
// that accepts inputs must override the one that matches; the default logs an error and reports
// failure.
bool Component::process_message(const std::string&, const Input_message&, const Delivery_record&)
{
    log_error("Message processing not implemented.");
    return false;
}

bool Component::process_message_exclusive(const std::string&, const Input_message&, const Delivery_record&)
{
    log_error("Message processing not implemented.");
    return false;
}

void Component::process_control_message(keldo::pb::controlmessages::v1::MessageBase&) {}

// Waits for a change that holds the state lock to finish, and so does not report a state from the
// middle of initialize or start.
std::int32_t Component::get_state() const
{
    const auto access = state_subject().read();
    return state_;
}

bool Component::initialize_component(const Component_context& context)
{
    const auto processing = processing_subject().write(Component_change_event::Life_cycle);
    const auto state = state_subject().write(Component_change_event::Life_cycle);
    // An initialized component may be initialized again. It first falls back to Created, so that a
    // failure leaves it there and not with the old success. Running and Stopping are refused.
    if (state_ == component_state::Initialized)
        state_ = component_state::Created;
    else if (state_ != component_state::Created)
        return false;
    initialize_body(context);
    return state_ == component_state::Initialized;
}

// Runs with both locks held for writing and state_ at Created. Success shows only in state_;
// exceptions derived from std::exception are logged and not passed on.
void Component::initialize_body(const Component_context& context)
{
    try
    {
        pipes();
        // The properties may have been set anew since construction, so the cached copies are
        // refreshed before initialize can use them.
        reload_base_properties();
        // Drops the runnables of an earlier initialization, which were made from older property
        // values.
        runnables_.reset();
        if (initialize(context))
        {
            // Set before the runnables are made. If making them throws, or the pool is missing,
            // the handler below takes the state back to Created.
            state_ = component_state::Initialized;
            Blocking_runnables runnables = create_blocking_runnables(context);
            // A component without runnables keeps runnables_ null and needs no thread pool.
            if (!runnables.empty())
            {
                auto pool = ext::bst::asio::Io_service_context::instance();
                if (!pool)
                    throw Invalid_pointer();
                runnables_ = std::make_unique<pimpl::Unblocking_blocking_runnable_list_wrapper>(
                    std::move(runnables), std::move(pool));
            }
        }
    }
    catch (const std::exception& e)
    {
        state_ = component_state::Created;
        log_error(format("Exception during initialization: %s", e.what()).str());
    }
    if (state_ != component_state::Initialized)
        log_error("Unable to initialize.");
}

void Component::reload_base_properties()
{
    base_properties_.instance_id = get_instance_id(properties_);
    base_properties_.failure_handling = get_start_failure_handling(properties_);
    base_properties_.user_data = std::get<std::string>(properties_.get_property(user_data_key)->get_value());
}

// Starts an initialized component. One already running counts as success without calling start
// again, while Created and Stopping give false.
bool Component::start_component()
{
    bool confirmed = true;
    {
        const auto processing = processing_subject().write(Component_change_event::Life_cycle);
        const auto state = state_subject().write(Component_change_event::Life_cycle);
        if (state_ != component_state::Initialized)
            return state_ == component_state::Running;
        try
        {
            if (start())
            {
                // The runnables start while both locks are still held, so a step that asks for the
                // processing lock, as that of the timer does, waits until this block ends.
                state_ = component_state::Running;
                if (runnables_)
                    runnables_->start();
                if (auto* confirmation = dynamic_cast<Start_confirmation*>(this))
                {
                    // Stays false if confirm_start throws, so that an exception leads to the
                    // undoing below just as a refusal does.
                    confirmed = false;
                    confirmed = confirmation->confirm_start();
                }
            }
        }
        catch (const std::exception& e)
        {
            log_error(format("Exception during start: %s", e.what()).str());
        }
        if (state_ != component_state::Running)
        {
            log_error("Unable to start.");
            return false;
        }
    }
    if (confirmed)
        return true;
    // The start failed on the runnables' threads: it is undone as a stop
    // would undo it, outside the locks, which the runnables' end may need.
    stop_component();
    log_error("Unable to start.");
    return false;
}

// Works in three phases: mark the component as Stopping under the state lock alone, end the
// runnables without a lock, then call stop under both locks.
bool Component::stop_component()
{
    bool was_running = false;
    {
        const auto state = state_subject().write(Component_change_event::Life_cycle);
        if (state_ == component_state::Running)
        {
            state_ = component_state::Stopping;
            // Remembers that this call made the change. A second stop running at the same time
            // finds Stopping and skips both the runnables and the hook.
            was_running = true;
        }
    }
    // Outside the processing lock: a runnable may be waiting for message
    // processing before it can end. Deliveries already see Stopping and
    // return at once. Initialize refuses Stopping, so runnables_ stays put.
    if (was_running && runnables_)
        runnables_->stop();

    const auto processing = processing_subject().write(Component_change_event::Life_cycle);
    const auto state = state_subject().write(Component_change_event::Life_cycle);
    if (was_running)
    {
        try
        {
            // If the hook returns false or throws, the state remains Stopping, from which
            // initialize_component and start_component refuse to go on.
            if (stop())
                state_ = component_state::Initialized;
        }
        catch (const std::exception& e)
        {
            log_error(format("Exception during stop: %s", e.what()).str());
        }
        if (state_ != component_state::Initialized)
            log_error("Unable to stop.");
    }
    // Also true for a component that was not running in the first place.
    return state_ == component_state::Created || state_ == component_state::Initialized;
}

// Entry point for a message from outside. The policy picks shared access, under which several
// messages may be processed at once, or exclusive access, under which they come one by one. An
// exception from processing is logged and becomes false, so it does not reach the sender.
bool Component::receive(const std::string& input_pipe_id, const Input_message& message,
                        const Delivery_record& record)
{
    try
    {
        switch (pipes().processing_policy)
        {
        case message_processing_policy::Concurrent:
        {
            const auto processing = processing_subject().read();
            // Read without the state lock, since stop_component sets Stopping without the
            // processing lock; a delivery that comes after it turns back here and does not delay
            // the stop.
            if (state_.load(std::memory_order_acquire) != component_state::Running ||
                !accepts_input(input_pipe_id, message))
                return false;
            // Comes after the check, as the record asserts that this input was accepted, and lasts
            // until processing returns.
            const Checked_input checked(*this, message.get(), input_pipe_id);
            return process_message(input_pipe_id, message, record);
        }
        case message_processing_policy::Exclusive:
        {
            const auto processing = processing_subject().write(Component_change_event::Exclusive_delivery);
            if (state_.load(std::memory_order_acquire) != component_state::Running ||
                !accepts_input(input_pipe_id, message))
                return false;
            const Checked_input checked(*this, message.get(), input_pipe_id);
            return process_message_exclusive(input_pipe_id, message, record);
        }
        // Under any other policy the component takes no input.
        default:
            return false;
        }
    }
    catch (const std::exception& e)
    {
        log_error(format("Exception while processing an input message: %s", e.what()).str());
        return false;
    }
}

// Logs the same error for an unknown pipe, a null message and a type the pipe does not declare.
bool Component::accepts_input(const std::string& input_pipe_id, const Input_message& message) const
{
    const Input_pipe* const pipe = find_input_pipe(input_pipe_id);
    if (pipe && message && pipe->types.accepts(message->get_type()))
        return true;
    log_error("Input message has incorrect type.");
    return false;
}

// Sends a message that has no input behind it, as a source does. It must be new: of a declared
// type, timestamped, without source id and owned by the caller alone, as it is changed below.
// Anything else is dropped silently, and the result is true either way.
bool Component::send(Output_message message, const std::string& output_pipe_id)
{
    // The ownership test comes first: the checks below convert the pointer
    // into temporaries that count as owners until the statement ends.
    const bool sole_owner = message.use_count() == 1;
    Output_pipe* const pipe = find_output_pipe(output_pipe_id);
    if (!pipe || !message || !pipe->types.accepts(message->get_type()) ||
        !message->get_synchronization_timestamp() || !message->get_source_id().empty() || !sole_owner)
        return true;
    // The time of sending replaces the timestamp the message came with.
    message->stamp_now();
    message->set_source_id(instance_id());
    // Handed over, not copied: the only receiver then holds it alone and may
    // change it without a copy (cmp::msg::Own_container).
    emit(*pipe, nullptr, Input_message(std::move(message)));
    return true;
}

// Sends a new message made from an input. It takes over the input's timestamp, so everything
// derived from one input can be matched by time. The output must not be older than the input: with
// the input at 100, an output at 105 is sent as 100 and one at 99 is dropped.
bool Component::send_derived(const std::string& input_pipe_id, const Input_message& input,
                             Output_message output, const std::string& output_pipe_id)
{
    // Taken before the move and before any temporary Input_message adds an owner, as in send.
    const bool sole_owner = output.use_count() == 1;
    Output_pipe* const pipe = find_output_pipe(output_pipe_id);
    if (!is_sending_policy(pipes().processing_policy) || !accepts_input_once(*this, input_pipe_id, input) ||
        !pipe || !output || !pipe->types.accepts(output->get_type()))
        return true;
    const auto& input_timestamp = input->get_synchronization_timestamp();
    const auto& output_timestamp = output->get_synchronization_timestamp();
    if (!input_timestamp || !output_timestamp || *output_timestamp < *input_timestamp ||
        !output->get_source_id().empty() || !sole_owner)
        return true;
    output->set_synchronization_timestamp(input_timestamp);
    output->set_source_id(instance_id());
    emit(*pipe, input, Input_message(std::move(output)));
    return true;
}

// Passes a message on unchanged, so it may have other owners and keeps its source id. It must
// carry exactly the timestamp of the input, and one that already bears this component's own id is
// not sent.
bool Component::forward(const std::string& input_pipe_id, const Input_message& input,
                        const Input_message& output, const std::string& output_pipe_id)
{
    Output_pipe* const pipe = find_output_pipe(output_pipe_id);
    if (!is_sending_policy(pipes().processing_policy) || !accepts_input_once(*this, input_pipe_id, input) ||
        !pipe || !output || !pipe->types.accepts(output->get_type()))
        return true;
    const auto& input_timestamp = input->get_synchronization_timestamp();
    const auto& output_timestamp = output->get_synchronization_timestamp();
    if (!input_timestamp || !output_timestamp || *input_timestamp != *output_timestamp ||
        util::same_text(output->get_source_id(), instance_id()))
        return true;
    emit(*pipe, input, output);
    return true;
}

// Delivers in a fixed order: the full signal, the receivers, then the output and plain signals.
// input is null when the message comes from send.
void Component::emit(Output_pipe& pipe, const Input_message& input, const Input_message& output)
{
    const std::string& source_id = instance_id();
    pipe.signals.full(input, output, source_id);
    if (!pipe.receivers->empty())
    {
        // Copy on write (cmp::msg::Own_container): while another receiver
        // or an observer of the pipe is still to come, the emission holds
        // the message, so that a receiver that runs at once in this thread
        // changes a copy and not what the others get. The only receiver of a
        // pipe without observers holds it alone.
        const bool observed_after = pipe.signals.output.armed() || pipe.signals.plain.armed();
        Input_message hold = observed_after ? output : nullptr;
        pipe.receivers->for_each(
            [&](Output_receiver& receiver, bool last)
            {
                // With two receivers and no later observer, hold takes the message for the first
                // and lets go before the second, which may then change it in place. With an
                // observer, hold keeps it through both calls.
                if (!last && !hold)
                    hold = output;
                else if (last && !observed_after)
                    hold.reset();
                // Caught for each receiver, so one that fails does not keep the message from the
                // others.
                try
                {
                    receiver.receive_output(output, source_id);
                }
                catch (const std::exception& e)
                {
                    keldo::detail::report_observer_exception(e);
                }
            });
    }
    pipe.signals.output(output, source_id);
    pipe.signals.plain(output);
}

// New slots are called after those already connected. The write lock makes the call wait for
// running message processing, so a component must not connect to itself from there.
boost::signals2::connection Component::connect_output(const std::string& output_pipe_id,
                                                      const Output_slot& slot)
{
    const auto processing = processing_subject().write(Component_change_event::Output_connected);
    return output_signals(output_pipe_id).output.connect(slot, boost::signals2::at_back);
}

Component::Output_receiver_connection
Component::connect_output_receiver(const std::string& output_pipe_id,
                                   std::shared_ptr<Output_receiver> receiver)
{
    // Refused here because an emission calls each receiver without testing for null.
    if (!receiver)
        throw Invalid_pointer();
    Output_pipe* const pipe = find_output_pipe(output_pipe_id);
    if (!pipe)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    // Read before the receiver is moved into the list; the connection needs the address to find
    // the entry again.
    const Output_receiver* const attached = receiver.get();
    const auto processing = processing_subject().write(Component_change_event::Output_connected);
    pipe->receivers->add(std::move(receiver));
    return Output_receiver_connection(pipe->receivers, attached);
}

// Moving list_ out makes a second call do nothing. Nothing may escape from a noexcept function, so
// a failure of the removal, which has to allocate a new version, is reported instead.
void Component::Output_receiver_connection::disconnect() noexcept
{
    const auto list = std::move(list_);
    if (!list)
        return;
    try
    {
        list->remove(receiver_);
    }
    catch (const std::exception& e)
    {
        keldo::detail::report_observer_exception(e);
    }
}

Component::Output_signals& Component::output_signals(const std::string& output_pipe_id)
{
    Output_pipe* const pipe = find_output_pipe(output_pipe_id);
    if (!pipe)
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return pipe->signals;
}

// The list is shared with the connections, so a connection can still disconnect after the
// component and its pipes are gone.
Component::Output_pipe::Output_pipe(const Message_type_set& pipe_types)
    : types(pipe_types), receivers(std::make_shared<pimpl::Output_receiver_list>())
{
}

// Builds the pipe table from the component info at the first use. It cannot be done in the
// constructor, where the virtual get_component_info would not reach the derived class.
Component::Pipes& Component::build_pipes() const
{
    const std::lock_guard<std::mutex> lock(pipes_mutex_);
    if (!pipes_)
    {
        const Component_info& info = get_component_info();
        auto built = std::make_unique<Pipes>();
        built->processing_policy = info.processing_policy();
        for (const auto& pipe : info.input_pipes())
            built->inputs.push_back(Input_pipe{pipe.first, pipe.second.type_set()});
        for (const auto& pipe : info.output_pipes())
        {
            // The index points at the key and value inside the map, so entries must not be erased
            // or moved while the table is in use.
            auto& output = *built->outputs.try_emplace(pipe.first, pipe.second.type_set()).first;
            built->output_index.emplace_back(&output.first, &output.second);
        }
        pipes_ = std::move(built);
        // Published last and with release order, so that a thread that reads the pointer with
        // acquire sees the finished table without taking the mutex.
        published_pipes_.store(pipes_.get(), std::memory_order_release);
    }
    return *pipes_;
}

// Walks the index and compares texts; returns null for an unknown id, which each caller handles
// itself.
Component::Output_pipe* Component::find_output_pipe(const std::string& output_pipe_id) const
{
    for (const auto& [id, pipe] : pipes().output_index)
    {
        if (util::same_text(*id, output_pipe_id))
            return pipe;
    }
    return nullptr;
}

const Component::Input_pipe* Component::find_input_pipe(const std::string& input_pipe_id) const
{
    for (const Input_pipe& pipe : pipes().inputs)
    {
        if (util::same_text(pipe.id, input_pipe_id))
            return &pipe;
    }
    return nullptr;
}

// For a timer with the instance id t1 this gives Timer 't1', and a log line then reads Timer 't1':
// Unable to start.
Message_text Component::label() const
{
    return format("%s '%s'", get_component_info().display_name(), instance_id());
}

Message_text Component::make_log_message(const std::string& text) const
{
    return format("%s: %s", label(), text);
}

void Component::log_error(const std::string& text) const
{
    // Logging must not turn a handled failure into an escaping one.
    try
    {
        KELDO_LOG(Error, make_log_message(text));
    }
    catch (const std::exception&)
    {
    }
}

// The caller gives up its ownership, and the property is held as a shared pointer from here on.
void Component::add_property(std::string id, std::unique_ptr<Property> property)
{
    properties_.add_property(std::move(id), std::shared_ptr<Property>(std::move(property)));
}

void Component::set_property(const std::string& id, std::unique_ptr<Property> property)
{
    properties_.set_property(id, std::shared_ptr<Property>(std::move(property)));
}

} // namespace keldo::cmp

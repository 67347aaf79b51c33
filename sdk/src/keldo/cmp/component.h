// The base of every pipeline component: its properties, its run state, its
// output signals and the blocking runnables it wants run while it runs. The
// scheduler drives it through the life-cycle wrappers and receive(); the
// component produces output through send(), send_derived() and forward().
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/component_context.h"
#include "keldo/cmp/component_info.h"
#include "keldo/cmp/component_subject.h"
#include "keldo/cmp/message.h"
#include "keldo/cmp/property_container_subject.h"
#include "keldo/cmp/property_enums.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/lazy_signal.h"
#include "keldo/message_text.h"
#include "keldo/run/runnable.h"
#include "keldo/run/step_interruption.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::cmp
{

namespace pimpl
{
class Unblocking_blocking_runnable_list_wrapper;
class Output_receiver_list;
} // namespace pimpl

// The run states of a component.
namespace component_state
{
enum : std::int32_t
{
    Created = 0,
    Initialized = 1,
    Stopping = 2,
    Running = 3,
};
} // namespace component_state

// What the scheduler knows about one delivery besides the pipe and the
// message; the component base hands it on unchanged.
struct Delivery_record
{
    // The instance id of the component that sent the message.
    std::string source_id;
};

class Component : public Component_subject, public Property_owner
{
  public:
    using Input_message = std::shared_ptr<const Message>;
    using Output_message = std::shared_ptr<Message>;
    // What the component wants run while it runs: blocking runnables (type
    // 0) each on a worker of its own for as long as they last; a non-blocking
    // one is started on a worker and stopped with the others.
    using Blocking_runnables = std::vector<std::shared_ptr<run::Runnable>>;

    // The signals of one output pipe, emitted in this order for every message
    // sent on it (the output receivers, below, between full and output). A
    // signal that never had a slot costs nothing.
    struct Output_signals
    {
        using Full =
            Lazy_signal<boost::signals2::signal<void(const Input_message& input, const Input_message& output,
                                                     const std::string& source_id),
                                                keldo::detail::Catching_combiner<void>>>;
        using Output = Lazy_signal<
            boost::signals2::signal<void(const Input_message& output, const std::string& source_id),
                                    keldo::detail::Catching_combiner<void>>>;
        using Plain = Lazy_signal<boost::signals2::signal<void(const Input_message& output),
                                                          keldo::detail::Catching_combiner<void>>>;

        Full full;     // no input message (null) for send()
        Output output; // what connect_output() connects to
        Plain plain;
    };
    using Output_slot = Output_signals::Output::slot_type;

    // What the scheduler attaches to an output pipe in place of an output
    // slot: one virtual call per message instead of a signal emission. A
    // std::exception it throws is reported like a slot's, and the others
    // still run.
    class Output_receiver
    {
      public:
        virtual ~Output_receiver() = default;
        virtual void receive_output(const Input_message& output, const std::string& source_id) = 0;
    };

    // Keeps an output receiver attached until disconnected or destroyed. An
    // emission in progress holds the receiver until it has called it; later
    // emissions do not call it. Does not keep the component alive, and may
    // outlive it.
    class Output_receiver_connection
    {
      public:
        Output_receiver_connection() = default;
        Output_receiver_connection(std::shared_ptr<pimpl::Output_receiver_list> list,
                                   const Output_receiver* receiver)
            : list_(std::move(list)), receiver_(receiver)
        {
        }
        Output_receiver_connection(Output_receiver_connection&& other) noexcept
            : list_(std::move(other.list_)), receiver_(other.receiver_)
        {
        }
        Output_receiver_connection& operator=(Output_receiver_connection&& other) noexcept
        {
            if (this != &other)
            {
                disconnect();
                list_ = std::move(other.list_);
                receiver_ = other.receiver_;
            }
            return *this;
        }
        ~Output_receiver_connection() { disconnect(); }

        void disconnect() noexcept;

      private:
        std::shared_ptr<pimpl::Output_receiver_list> list_;
        const Output_receiver* receiver_ = nullptr;
    };

    // Takes the three base properties from the stored values when given: a
    // missing one throws std::out_of_range, an unknown failure handling
    // keldo::Bad_enum_storage_string.
    explicit Component(const Property_id_to_value_map* values = nullptr);
    ~Component() override;

    // The overridable operations, in this order (plugins rely on it).
    virtual const Component_info& get_component_info() const = 0;
    // Called after the whole pipeline has started.
    virtual void pipeline_started() {}

  protected:
    // Called by the life-cycle wrappers and receive(), never directly.
    virtual bool initialize(const Component_context& context);
    virtual Blocking_runnables create_blocking_runnables(const Component_context& context);
    virtual bool start();
    virtual bool stop();
    // Policy 0: called concurrently under the shared processing lock.
    virtual bool process_message(const std::string& input_pipe_id, const Input_message& message,
                                 const Delivery_record& record);
    // Policy 1: called one at a time under the exclusive processing lock.
    virtual bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                           const Delivery_record& record);

  public:
    // Answers a control message addressed to this instance by writing its
    // response into it. Does nothing by default.
    virtual void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message);

    std::int32_t get_state() const;

    // The life-cycle operations that the scheduler calls; none of them throws.
    // Initialize (re)runs initialize() in Created or Initialized and refuses
    // Running and Stopping; true when Initialized afterwards.
    bool initialize_component(const Component_context& context);
    // Runs start() in Initialized and starts the blocking runnables; true when Running afterwards.
    bool start_component();
    // Stops the blocking runnables, then runs stop() when it was running; true
    // when Created or Initialized afterwards.
    bool stop_component();

    // Delivers one input message by the processing policy; false when it was
    // not delivered (not running, wrong type, processing failed).
    bool receive(const std::string& input_pipe_id, const Input_message& message,
                 const Delivery_record& record);

    // Whether the input pipe exists and accepts the message; logs when not.
    bool accepts_input(const std::string& input_pipe_id, const Input_message& message) const;

    // Emit a message on an output pipe when the conditions hold, else drop it
    // silently; all three return true. A new message is handed over (moved
    // in): one that is still held elsewhere is not sent. send(): the message
    // gets a fresh timestamp and the instance id.
    bool send(Output_message message, const std::string& output_pipe_id);
    // A new message derived from an input shares the input's timestamp.
    bool send_derived(const std::string& input_pipe_id, const Input_message& input, Output_message output,
                      const std::string& output_pipe_id);
    // Passes on a message of the input's timestamp that this component did not send itself.
    bool forward(const std::string& input_pipe_id, const Input_message& input, const Input_message& output,
                 const std::string& output_pipe_id);

    // Connects a slot to an output pipe; an unknown pipe throws std::out_of_range.
    boost::signals2::connection connect_output(const std::string& output_pipe_id, const Output_slot& slot);
    // Attaches a receiver after the pipe's others; an unknown pipe or a null
    // receiver throws std::out_of_range or keldo::Invalid_pointer.
    Output_receiver_connection connect_output_receiver(const std::string& output_pipe_id,
                                                       std::shared_ptr<Output_receiver> receiver);
    // The signals of an output pipe (for observers that need the input too);
    // an unknown pipe throws std::out_of_range.
    Output_signals& output_signals(const std::string& output_pipe_id);

    // "<display name> '<instance id>': <text>".
    Message_text make_log_message(const std::string& text) const;
    // "<display name> '<instance id>'".
    Message_text label() const;

    // The instance id as of the last initialize (or construction); it is
    // stamped on what the component sends.
    const std::string& instance_id() const { return base_properties_.instance_id; }
    Component_start_failure_handling start_failure_handling() const
    {
        return base_properties_.failure_handling;
    }
    const std::string& user_data() const { return base_properties_.user_data; }

    // Raised by the engine while a step of this component that it gave up
    // still runs (an initialize, start, stop or release past its bound): what
    // the component hands to a library's waits on a peer reads it, so that
    // the step ends rather than holding its thread until the peer goes. It
    // outlives the component in whoever holds it.
    const std::shared_ptr<run::Step_interruption>& step_interruption() const { return step_interruption_; }

    // Every property of the instance, the three base properties first.
    Property_container_subject& properties() { return properties_; }
    const Property_container_subject& properties() const { return properties_; }

    void add_property(std::string id, std::unique_ptr<Property> property) override;
    void set_property(const std::string& id, std::unique_ptr<Property> property) override;

  protected:
    // Logs the text at Error behind the component's label.
    void log_error(const std::string& text) const;

  private:
    struct Base_properties
    {
        std::string instance_id;
        Component_start_failure_handling failure_handling =
            Component_start_failure_handling::Abort_starting_pipeline;
        std::string user_data;
    };
    struct Input_pipe
    {
        std::string id;
        Message_type_set types;
    };
    struct Output_pipe
    {
        explicit Output_pipe(const Message_type_set& types);

        Message_type_set types;
        Output_signals signals;
        std::shared_ptr<pimpl::Output_receiver_list> receivers;
    };
    // What every delivery asks of the description, taken from it once: the
    // pipes are searched by a short scan instead of a hash of the name.
    struct Pipes
    {
        std::int32_t processing_policy = 0;
        std::vector<Input_pipe> inputs;
        std::unordered_map<std::string, Output_pipe> outputs;
        // Into outputs, whose elements never move.
        std::vector<std::pair<const std::string*, Output_pipe*>> output_index;
    };

    void add_base_properties();
    void initialize_body(const Component_context& context);
    void reload_base_properties();
    // Built once from the description; never rebuilt.
    Pipes& pipes() const
    {
        if (Pipes* const built = published_pipes_.load(std::memory_order_acquire))
            return *built;
        return build_pipes();
    }
    Pipes& build_pipes() const;
    Output_pipe* find_output_pipe(const std::string& output_pipe_id) const;
    const Input_pipe* find_input_pipe(const std::string& input_pipe_id) const;
    void emit(Output_pipe& pipe, const Input_message& input, const Input_message& output);

    // Written under the state lock; atomic so that a delivery, which holds the
    // processing lock already, reads it without taking the state lock too.
    std::atomic<std::int32_t> state_{component_state::Created};
    // Published once; std::call_once would cost a thread-local lookup per call.
    mutable std::mutex pipes_mutex_;
    mutable std::unique_ptr<Pipes> pipes_;
    mutable std::atomic<Pipes*> published_pipes_{nullptr};
    Property_container_subject properties_;
    // Changes only in the initialize wrapper, which excludes processing and
    // runs while no runnable of the component is running.
    Base_properties base_properties_;
    std::shared_ptr<run::Step_interruption> step_interruption_ = std::make_shared<run::Step_interruption>();
    // Declared last so that it goes first: its runners stop the runnables
    // while the properties and outputs that they use still exist.
    std::unique_ptr<pimpl::Unblocking_blocking_runnable_list_wrapper> runnables_;
};

} // namespace keldo::cmp

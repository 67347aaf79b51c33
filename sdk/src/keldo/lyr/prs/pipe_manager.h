// The presentation layer's pipes: the container "Presentation_layer" through
// which the GUI joins its modules and the connected system's client layer to
// the layer, the control pipe whose messages become type-2 router messages
// and whose history brings late readers up to date, and the reference to the
// local pipeline whose output pipes the pipe adapters read. Made once with
// the layer and kept across its rebuilds.
#pragma once

#include "keldo/contracts/forward_historian_pipe_flow_model.h"
#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/control_message_history.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/lyr/scheduler_engine_access.h"
#include "keldo/sch/scheduler_pipe.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace keldo::lyr::prs
{

class Pipe_manager : public std::enable_shared_from_this<Pipe_manager>
{
  public:
    using Control_pipe = contracts::Pipe_implementation<msg::Control_message>;
    using Message_pipe = contracts::Pipe_implementation<msg::Message_ptr>;
    using Control_flow_model =
        contracts::Forward_historian_pipe_flow_model<msg::Control_message, Control_message_history>;
    using Output_slot = sch::Scheduler_pipe::Output_slot;

    // Builds the container and its pipes: "prs_message_pipe" out (tag 0) and
    // in (tag 1), "control_pipe" with the history (tag 0), and
    // "control_request_pipe" forwarding (tag 1).
    Pipe_manager();
    ~Pipe_manager();
    Pipe_manager(const Pipe_manager&) = delete;
    Pipe_manager& operator=(const Pipe_manager&) = delete;

    const Pipe_container& pipe_container() const { return container_; }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return control_pipe_; }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return control_request_pipe_; }
    const std::shared_ptr<Control_message_history>& history() const { return history_; }

    // Control messages of the control pipe go to this router from now on,
    // and command 1 (stop) empties the history. A manager not owned by a
    // shared pointer throws std::bad_weak_ptr, an empty router
    // keldo::Invalid_pointer.
    void connect(const std::shared_ptr<msg::Message_router>& router);

    // The local pipeline whose output pipes the pipe adapters read.
    void set_pipe_provider(std::weak_ptr<Scheduler_engine_access> provider);
    // True only for direction 1 and an output pipe of that name in the live
    // provider's pipeline.
    bool has_output_pipe(const std::string& name, int direction) const;
    // Connects the slot to that output pipe; an empty connection where
    // has_output_pipe is false.
    boost::signals2::connection connect_to_output_pipe(const Output_slot& slot, const std::string& name,
                                                       int direction) const;
    // Lets the input pipe of that name in the live provider's pipeline take
    // every message of the signal; false when there is no such input pipe
    // (or it refuses).
    bool attach_to_input_pipe(sch::Scheduler_pipe::Source_signal& signal, const std::string& name) const;

  private:
    // The layer owns the router; a delivery that keeps the manager alive
    // must not keep the router (and with it the pool's last owner) too.
    struct Route
    {
        std::weak_ptr<msg::Message_router> router;
        msg::Message_router::Receiver_id id = 0;
    };

    void on_control_message(const msg::Control_message& message);
    void on_message(const msg::Message_ptr& message);
    std::shared_ptr<sch::Scheduler_pipe> output_pipe(const std::string& name, int direction) const;

    std::shared_ptr<Control_message_history> history_;
    std::shared_ptr<Message_pipe> message_out_pipe_;
    std::shared_ptr<Message_pipe> message_in_pipe_;
    std::shared_ptr<Control_pipe> control_pipe_;
    std::shared_ptr<Control_pipe> control_request_pipe_;
    Pipe_container container_;
    boost::signals2::scoped_connection control_reader_;

    mutable std::mutex mutex_;
    std::weak_ptr<Scheduler_engine_access> provider_;
    Route route_;
};

} // namespace keldo::lyr::prs

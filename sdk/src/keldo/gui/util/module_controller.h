// The base of every GUI module controller (component browser, scene viewer,
// graph builder): a name, an id and a pipe container with the two control
// pipes through which the module reaches the connected system, and the four
// operations through which the main connector feeds it.
#pragma once

#include "keldo/gui/util/control_pipes.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/lyr/prs/presentation_access.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <atomic>
#include <memory>
#include <string>

namespace keldo::gui::util
{

class Module_controller
{
  public:
    using Control_message_handle = std::shared_ptr<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>;
    using Control_pipe = contracts::Pipe_implementation<Control_message_handle>;

    // module id: 0 component browser, 1 scene viewer, -1 graph builder. Every
    // message arriving on "control_pipe" goes to on_control_message.
    Module_controller(int module_id, std::string name);
    virtual ~Module_controller();
    Module_controller(const Module_controller&) = delete;
    Module_controller& operator=(const Module_controller&) = delete;

    // True when the module's pipes are joined to the presentation layer only
    // while it is visible, false when joined at start-up.
    virtual bool connects_on_visibility() const = 0;
    virtual void on_new_presentation_access(std::shared_ptr<lyr::Presentation_access> access) = 0;
    virtual void on_presentation_layer_notification(lyr::prs::Prs_layer_notifications notification) = 0;
    // Called on the thread that delivers the pipe's messages; read the
    // message under its read lock.
    virtual void on_control_message(const Control_message_handle& message) = 0;

    int module_id() const { return module_id_; }
    const std::string& name() const { return name_; }
    lyr::Pipe_container& pipe_container() { return pipes_.container(); }
    const lyr::Pipe_container& pipe_container() const { return pipes_.container(); }
    // "control_pipe" (in) and "control_request_pipe" (out: requests written there leave the module).
    const std::shared_ptr<Control_pipe>& control_pipe() const { return pipes_.control_pipe(); }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return pipes_.control_request_pipe(); }
    // The Id of the module's next control request: 1, 2, ...
    int next_request_id() { return ++request_counter_; }

  protected:
    // Derived controllers call this first in their destructor: no message
    // reaches on_control_message afterwards.
    void stop_control_messages();

  private:
    int module_id_;
    std::string name_;
    std::atomic<int> request_counter_{0};
    Control_pipes pipes_;
};

} // namespace keldo::gui::util

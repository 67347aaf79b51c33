// The two control pipes through which a GUI controller reaches the connected
// system, in a pipe container of their own: every message arriving on
// "control_pipe" (in) goes to the reader given at construction, an exception
// from it is logged; requests written to "control_request_pipe" (out) leave
// the controller. Every module controller and the main controller reach the
// system through it, so that its stop is the one that keeps messages from a
// controller being destroyed.
#pragma once

#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/pipe_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"

#include <functional>
#include <memory>
#include <string>

namespace keldo::gui::util
{

class Control_pipes
{
  public:
    using Control_message_handle =
        std::shared_ptr<Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>>;
    using Control_pipe = contracts::Pipe_implementation<Control_message_handle>;
    using Reader = std::function<void(const Control_message_handle&)>;

    Control_pipes(const std::string& container_name, Reader reader);
    ~Control_pipes();
    Control_pipes(const Control_pipes&) = delete;
    Control_pipes& operator=(const Control_pipes&) = delete;

    // No message reaches the reader afterwards, and a reading under way on
    // another thread has ended when it returns. Must not be called from
    // inside the reader.
    void stop();

    lyr::Pipe_container& container() { return *container_; }
    const lyr::Pipe_container& container() const { return *container_; }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return control_pipe_; }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return control_request_pipe_; }

  private:
    // Readings pass it; stop closes it. Shared with the pipe's reader,
    // which its flow model may hold beyond these pipes.
    std::shared_ptr<lyr::msg::sys::Lifetime_gate> gate_ = std::make_shared<lyr::msg::sys::Lifetime_gate>();
    std::shared_ptr<Control_pipe> control_pipe_;
    std::shared_ptr<Control_pipe> control_request_pipe_;
    std::unique_ptr<lyr::Pipe_container> container_;
};

} // namespace keldo::gui::util

// The GUI's adapter between the presentation layer's control pipes and a
// System V1 system's: requests pass through to the System V1 side, answers
// come back, and a System V1 component list is held back until the system's
// grabber list has arrived, so that the GUI sees one list in which every
// grabber is one more component.
#pragma once

#include "keldo/contracts/shared_pipe.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/pipe_container.h"

#include <cstdint>
#include <memory>

namespace keldo::lyr::prs
{

class Control_message_v1_v2_layer
{
  public:
    using Control_pipe = contracts::Pipe_implementation<lyr::msg::sys::Message_handle>;

    // Disabled until enable(); both handlers drop what arrives before.
    Control_message_v1_v2_layer();
    Control_message_v1_v2_layer(const Control_message_v1_v2_layer&) = delete;
    Control_message_v1_v2_layer& operator=(const Control_message_v1_v2_layer&) = delete;

    void enable() { enabled_ = true; }
    bool enabled() const { return enabled_; }

    // "control_pipe_v1" and "control_request_pipe" in, "control_request_v1_pipe"
    // and "control_pipe" out, all with tag 2.
    Pipe_container& pipe_container() { return pipes_; }
    const Pipe_container& pipe_container() const { return pipes_; }

    // A request of the GUI goes on unchanged to the System V1 side.
    void on_control_request(const lyr::msg::sys::Message_handle& message);
    // An answer or event of the System V1 side: a component list is cached
    // and answered by a grabber request of our own; a grabber list brings the
    // cached component list with the grabbers appended, then itself; the rest
    // passes unchanged.
    void on_control_message_v1(const lyr::msg::sys::Message_handle& message);

    const std::shared_ptr<Control_pipe>& control_pipe_v1() const { return control_pipe_v1_; }
    const std::shared_ptr<Control_pipe>& control_request_v1_pipe() const { return control_request_v1_pipe_; }
    const std::shared_ptr<Control_pipe>& control_request_pipe() const { return control_request_pipe_; }
    const std::shared_ptr<Control_pipe>& control_pipe() const { return control_pipe_; }

  private:
    bool enabled_ = false;
    std::shared_ptr<Control_pipe> control_pipe_v1_;
    std::shared_ptr<Control_pipe> control_request_v1_pipe_;
    std::shared_ptr<Control_pipe> control_request_pipe_;
    std::shared_ptr<Control_pipe> control_pipe_;
    Pipe_container pipes_;
    // The last component list of the System V1 side as it came (normalised),
    // kept across connections; each list replaces it.
    lyr::msg::sys::Message_handle components_;
    std::int32_t request_counter_ = 0;
};

} // namespace keldo::lyr::prs

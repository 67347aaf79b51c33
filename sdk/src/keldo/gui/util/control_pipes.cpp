/*
 * Creates both pipes, registers them with the container and wraps the caller's reader, so that a
 * message passes the gate first and the reader second. The destructor calls stop before it lets go
 * of the container and the pipes.
 */
#include "keldo/gui/util/control_pipes.h"

#include "keldo/log/logger.h"

namespace keldo::gui::util
{

Control_pipes::Control_pipes(const std::string& container_name, Reader reader)
    : control_pipe_(std::make_shared<Control_pipe>("control_pipe", contracts::in_direction)),
      control_request_pipe_(std::make_shared<Control_pipe>("control_request_pipe", contracts::out_direction)),
      container_(std::make_unique<lyr::Pipe_container>(container_name))
{
    container_->add_shared_pipe(control_pipe_);
    container_->add_shared_pipe(control_request_pipe_);
    // The flow model calls its copy of the reader without a lock: the gate
    // is what stop waits on.
    control_pipe_->flow_model()->set_reader(
        [reader = std::move(reader), gate = gate_](const Control_message_handle& message)
        {
            gate->run(
                [&]
                {
                    // Caught inside the gate, so that a std::exception from the reader does not
                    // unwind into the flow model.
                    try
                    {
                        reader(message);
                    }
                    catch (const std::exception& e)
                    {
                        keldo::log::log_exception(keldo::log::Severity::Error, e);
                    }
                });
        });
}

Control_pipes::~Control_pipes()
{
    stop();
    container_.reset();
    control_request_pipe_.reset();
    control_pipe_.reset();
}

void Control_pipes::stop()
{
    // Closed before the reader is replaced, because the flow model may already be calling its own
    // copy, which the replacement does not reach.
    gate_->close();
    if (control_pipe_)
        control_pipe_->flow_model()->set_reader([](const Control_message_handle&) {});
}

} // namespace keldo::gui::util

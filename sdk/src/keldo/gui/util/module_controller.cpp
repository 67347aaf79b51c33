#include "keldo/gui/util/module_controller.h"

#include "keldo/log/logger.h"

namespace keldo::gui::util
{

Module_controller::Module_controller(int module_id, std::string name)
    : module_id_(module_id), name_(std::move(name)),
      control_pipe_(std::make_shared<Control_pipe>("control_pipe", contracts::in_direction)),
      control_request_pipe_(std::make_shared<Control_pipe>("control_request_pipe", contracts::out_direction)),
      pipe_container_(std::make_unique<lyr::Pipe_container>(name_))
{
    pipe_container_->add_shared_pipe(control_pipe_);
    pipe_container_->add_shared_pipe(control_request_pipe_);
    control_pipe_->flow_model()->set_reader(
        [this](const Control_message_handle& message)
        {
            try
            {
                on_control_message(message);
            }
            catch (const std::exception& e)
            {
                keldo::log::log_exception(keldo::log::Severity::Error, e);
            }
        });
}

Module_controller::~Module_controller()
{
    stop_control_messages();
    pipe_container_.reset();
    control_request_pipe_.reset();
    control_pipe_.reset();
}

void Module_controller::stop_control_messages()
{
    if (control_pipe_)
        control_pipe_->flow_model()->set_reader([](const Control_message_handle&) {});
}

} // namespace keldo::gui::util

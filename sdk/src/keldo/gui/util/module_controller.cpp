/*
 * Passes what arrives on the control pipe to the virtual on_control_message; the base destructor's
 * stop comes after the derived part is already gone.
 */
#include "keldo/gui/util/module_controller.h"

namespace keldo::gui::util
{

Module_controller::Module_controller(int module_id, std::string name)
    : module_id_(module_id), name_(std::move(name)),
      pipes_(name_, [this](const Control_message_handle& message) { on_control_message(message); })
{
}

Module_controller::~Module_controller()
{
    stop_control_messages();
}

void Module_controller::stop_control_messages()
{
    pipes_.stop();
}

} // namespace keldo::gui::util

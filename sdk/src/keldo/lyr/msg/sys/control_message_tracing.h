// Making control traffic visible: the one-line description of a control
// message for log texts, and the printer of the answers the layer sees.
#pragma once

#include "keldo/lyr/msg/sys/message.h"

#include <iosfwd>
#include <string>

namespace keldo::lyr::msg::sys
{

// "control message of type <MessageType value name>" for a message with a
// request whose Type is set, else "control message of unknown type".
std::string describe_control_message(const Message_handle& message);

// Writes the message's JSON text, a line break, the number of its events and
// a line break.
void print_upstream_message(const Message_handle& message, std::ostream& out);
void print_upstream_message(const Message_handle& message);

} // namespace keldo::lyr::msg::sys

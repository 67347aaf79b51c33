// Making control traffic visible: the one-line description of a control
// message for log texts, and the printer of the answers the layer sees.
#pragma once

#include "keldo/lyr/msg/sys/message.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace keldo::lyr::msg::sys
{

// "control message of type <MessageType value name>" for a message with a
// request whose Type is set, else "control message of unknown type".
std::string describe_control_message(const Message_handle& message);

// The same description from the request's Type alone (none: not set).
std::string describe_request_type(std::optional<int> type);
// The Type of the message's request when it is set; the caller holds its lock.
std::optional<int> request_type(const pb::controlmessages::v1::MessageBase& control);

// Writes the message's JSON text, a line break, the number of its events and
// a line break.
void print_upstream_message(const Message_handle& message, std::ostream& out);
void print_upstream_message(const Message_handle& message);

} // namespace keldo::lyr::msg::sys

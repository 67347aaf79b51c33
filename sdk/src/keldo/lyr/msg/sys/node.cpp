/*
 * Sends a finished message out on the node's bus; with no message or no bus it quietly does
 * nothing.
 */
#include "keldo/lyr/msg/sys/node.h"

namespace keldo::lyr::msg::sys
{

void Node::reply(const Message_ptr& message) const
{
    if (!message || !bus_)
        return;
    if (!message->broadcast)
        bus_->send_to(message->receiver, message, id_);
    else
        bus_->send(Message_type_extractor()(message), message, id_);
}

} // namespace keldo::lyr::msg::sys

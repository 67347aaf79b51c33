/*
 * Turns control messages into text: a one-line description for logs, and a dump of JSON plus event
 * count for a stream. Both read the message through its handle and accept an empty handle.
 */
#include "keldo/lyr/msg/sys/control_message_tracing.h"

#include "keldo/ext/jsn/protobuf_json.h"

#include <iostream>

namespace keldo::lyr::msg::sys
{

std::string describe_control_message(const Message_handle& message)
{
    if (message)
    {
        const auto control = message->read();
        if (control->has_request() && control->request().has_type())
        {
            const int type = control->request().type();
            const auto* value = pb::controlmessages::v1::MessageType_descriptor()->FindValueByNumber(type);
            // A type number the enum does not know has no descriptor value, so the text then ends
            // after "type ".
            return "control message of type " + (value ? value->name() : std::string());
        }
    }
    return "control message of unknown type";
}

void print_upstream_message(const Message_handle& message, std::ostream& out)
{
    if (!message)
        return;
    std::string json;
    // Text and count are copied out in this block, so the read access has ended before the stream
    // output starts.
    int events = 0;
    {
        const auto control = message->read();
        json = ext::jsn::message_to_json_or_empty(*control);
        events = control->events_size();
    }
    out << json << '\n' << events << '\n';
    out.flush();
}

void print_upstream_message(const Message_handle& message)
{
    print_upstream_message(message, std::cout);
}

} // namespace keldo::lyr::msg::sys

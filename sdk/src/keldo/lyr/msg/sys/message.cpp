/*
 * Wraps control messages for the buses, classifies each delivery and keeps the service bus's table
 * of names. A protobuf message goes into a lock-protected handle and the handle into a bus
 * message, whose type the extractor then reads through that lock.
 */
#include "keldo/lyr/msg/sys/message.h"

#include "keldo/exception.h"

namespace keldo::lyr::msg::sys
{

Message_handle make_message_handle(std::shared_ptr<Control_message> message)
{
    if (!message)
        throw Invalid_pointer();
    return std::make_shared<Reader_writer_safe<Control_message>>(std::move(message));
}

Message_handle make_message_handle(Control_message message)
{
    return make_message_handle(std::make_shared<Control_message>(std::move(message)));
}

Message_ptr make_bus_message(Message_handle handle)
{
    return std::make_shared<Message>(std::move(handle));
}

Message_type Message_type_extractor::operator()(const Message_ptr& message) const
{
    if (!message)
        return pb::controlmessages::v1::PING;
    // Without a handle the cached type stands. With one, a request decides the type even beside a
    // response, while is_response is true as soon as a response is there.
    if (message->message)
    {
        const auto control = message->message->read();
        if (control->has_request())
            message->type = control->request().type();
        else if (control->has_response())
            message->type = control->response().type();
        message->is_response = control->has_response();
        message->has_events = control->events_size() > 0;
    }
    return message->type;
}

void Service_bus::add_name(const std::string& name, Node_id id)
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    names_.insert(name, id);
}

std::optional<Node_id> Service_bus::find_id(const std::string& name) const
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    // The pointer leads into the table, so the id is copied out before the mutex is released.
    if (const Node_id* id = names_.find_second(name))
        return *id;
    return std::nullopt;
}

std::optional<std::string> Service_bus::find_name(Node_id id) const
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    if (const std::string* name = names_.find_first(id))
        return *name;
    return std::nullopt;
}

std::shared_ptr<Router_bus> create_router_bus()
{
    return std::make_shared<Router_bus>();
}

} // namespace keldo::lyr::msg::sys

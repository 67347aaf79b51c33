#include "keldo/lyr/prs/message_router.h"

namespace keldo::lyr::prs::msg
{

Message_router::Connection Message_router::connect(const Slot& slot, int policy)
{
    auto [connection, id] = bus_.add_receiver(slot, policy);
    return Connection{std::move(connection), id};
}

void Message_router::subscribe(Receiver_id id, std::initializer_list<int> types)
{
    bus_.lock();
    try
    {
        for (const int type : types)
            bus_.add_route(id, type);
    }
    catch (...)
    {
        bus_.unlock();
        throw;
    }
    bus_.unlock();
}

void Message_router::subscribe_all(Receiver_id id)
{
    bus_.lock();
    try
    {
        bus_.add_route_for_all(id);
    }
    catch (...)
    {
        bus_.unlock();
        throw;
    }
    bus_.unlock();
}

unsigned Message_router::dispatch(int type, const Message_ptr& message, Receiver_id sender)
{
    return bus_.send(type, message, sender);
}

bool Message_router::send_to(Receiver_id receiver, const Message_ptr& message, Receiver_id sender)
{
    return bus_.send_to(receiver, message, sender);
}

void Message_router::register_name(Receiver_id id, const std::string& name)
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    names_.insert(name, id);
}

Message_router::Receiver_id Message_router::id_of(const std::string& name) const
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    return names_.second(name);
}

std::optional<Message_router::Receiver_id> Message_router::find_id(const std::string& name) const
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    if (const Receiver_id* id = names_.find_second(name))
        return *id;
    return std::nullopt;
}

std::optional<std::string> Message_router::find_name(Receiver_id id) const
{
    const std::lock_guard<std::mutex> lock(names_mutex_);
    if (const std::string* name = names_.find_first(id))
        return *name;
    return std::nullopt;
}

} // namespace keldo::lyr::prs::msg

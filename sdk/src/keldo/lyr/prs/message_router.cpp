#include "keldo/lyr/prs/message_router.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>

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

Message_router::Message_router()
    : pool_(ext::bst::asio::Io_service_context::instance()),
      io_service_(pool_ ? pool_->io_service() : nullptr)
{
    if (!io_service_)
        throw Invalid_pointer();
}

unsigned Message_router::dispatch(int type, const Message_ptr& message, Receiver_id sender)
{
    Router_bus::Target_list targets;
    bus_.collect_targets(type, targets);
    // Receivers of the immediate policy run here, in the sender's thread.
    // The others' deliveries are handed to the pool in one task, which
    // defers one delivery per receiver from a pool thread: the sender pays
    // for one hand-off per message rather than one per receiver (each
    // hand-off from outside the pool wakes a sleeping pool thread), and the
    // pool's threads wake one another as they take the deliveries up. The
    // task holds no share of the pool's service: a task that never runs is
    // destroyed with it.
    Router_bus::Target_list deferred;
    for (Router_bus::Target& target : targets)
    {
        if (target.policy == util::bus::immediate_processing)
            bus_.deliver(target, message, sender);
        else
            deferred.push_back(std::move(target));
    }
    if (!deferred.empty())
    {
        boost::asio::post(*io_service_,
                          [io = io_service_.get(), message, deferred = std::move(deferred)]
                          {
                              for (const Router_bus::Target& target : deferred)
                                  boost::asio::defer(*io, [message, receiver = target.receiver]
                                                     { (*receiver)(message); });
                          });
    }
    return static_cast<unsigned>(targets.size());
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

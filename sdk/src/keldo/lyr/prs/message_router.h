// The presentation layer's message router: the in-process message bus of the
// layer's internal messages, keyed by message type, whose every delivery is
// one task on the shared thread pool; with a table of receiver names.
#pragma once

#include "keldo/bijection.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/util/bus/boost_asio_io_service_message_scheduler.h"
#include "keldo/util/bus/dummy_statistics_computer.h"
#include "keldo/util/bus/message_bus.h"
#include "keldo/util/bus/simple_node_id_provider.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace keldo::lyr::prs::msg
{

struct Message_type_of
{
    int operator()(const Message_ptr& message) const { return message ? message->type : 0; }
};

using Router_bus =
    util::bus::Message_bus<Message_ptr, int, Message_type_of, util::bus::Simple_node_id_provider,
                           util::bus::Dummy_statistics_computer,
                           util::bus::Boost_asio_io_service_message_scheduler>;

class Message_router
{
  public:
    using Receiver_id = util::bus::Node_id;
    using Handler = std::function<void(const Message_ptr&)>;
    using Slot = Router_bus::slot_type;

    // A receiver's connection (dropping it disconnects the receiver's slot)
    // and its id.
    struct Connection
    {
        boost::signals2::scoped_connection connection;
        Receiver_id id = 0;
    };

    // Without the shared thread pool throws keldo::Invalid_pointer.
    Message_router();
    Message_router(const Message_router&) = delete;
    Message_router& operator=(const Message_router&) = delete;

    // A new receiver whose handler runs only while the owner lives: a
    // delivery that comes after the owner is gone calls nothing. Managers
    // pass a weak pointer to themselves.
    template <typename Owner>
    Connection connect(Handler handler, const std::weak_ptr<Owner>& owner,
                       int policy = util::bus::concurrent_processing)
    {
        Slot slot(std::move(handler));
        slot.track_foreign(owner);
        return connect(slot, policy);
    }
    // A new receiver with a slot that tracks what it needs itself. The
    // policy util::bus::immediate_processing runs it in the sender's thread,
    // inside dispatch (for receivers that only note what passes).
    Connection connect(const Slot& slot, int policy = util::bus::concurrent_processing);

    // Adds the receiver to the subscribers of the types; one already
    // subscribed to all types stays as it is. Taken under the router's
    // exclusive lock once for all the types. An unknown id throws
    // keldo::util::bus::Invalid_receiver_node_id and subscribes to nothing new.
    void subscribe(Receiver_id id, std::initializer_list<int> types);
    void subscribe(Receiver_id id, int type) { subscribe(id, {type}); }
    // From now on the receiver gets every message once, whatever its type.
    void subscribe_all(Receiver_id id);

    // Posts one delivery of the message to every all-types subscriber and to
    // every subscriber of the type, the sender included, and returns how many
    // it posted; the receivers run later, on pool threads, in any order
    // (those of the immediate policy at once, in the sender's thread). The
    // deliveries reach the pool through one task per message.
    unsigned dispatch(int type, const Message_ptr& message, Receiver_id sender);
    // By the message's own type.
    unsigned dispatch(const Message_ptr& message, Receiver_id sender)
    {
        return dispatch(message->type, message, sender);
    }
    // Posts one delivery to the receiver alone; false for an unknown id.
    bool send_to(Receiver_id receiver, const Message_ptr& message, Receiver_id sender);

    // Ties a name to a receiver id; a name or an id tied already throws
    // keldo::First_already_present or keldo::Second_already_present.
    void register_name(Receiver_id id, const std::string& name);
    // The id of the name; an unregistered name throws std::out_of_range.
    Receiver_id id_of(const std::string& name) const;
    std::optional<Receiver_id> find_id(const std::string& name) const;
    std::optional<std::string> find_name(Receiver_id id) const;

  private:
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_;
    std::shared_ptr<ext::bst::asio::Io_service_context::Io_service> io_service_;
    Router_bus bus_;
    mutable std::mutex names_mutex_;
    Bijection<std::string, Receiver_id> names_;
};

} // namespace keldo::lyr::prs::msg

// The in-process message bus: receivers get node identifiers and are routed by
// message type; every delivery is first reported to the bus's statistics
// computer and then handed to its message scheduler, which runs it.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/exception.h"
#include "keldo/util/bus/delivery.h"

#include <boost/container/small_vector.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace keldo::util::bus
{
namespace detail
{

// The per-path counters of a statistics computer that has them
// (path(sender, receiver) and record(Path_counter&, message)); a computer
// without them is asked record(sender, receiver, message) every delivery.
struct No_path_counter
{
};

template <typename Computer, typename = void> struct Path_counter_of
{
    using type = No_path_counter;
    static type* path(Computer&, Node_id, Node_id) { return nullptr; }
};

template <typename Computer> struct Path_counter_of<Computer, std::void_t<typename Computer::Path_counter>>
{
    using type = typename Computer::Path_counter;
    static type* path(Computer& computer, Node_id sender, Node_id receiver)
    {
        return computer.path(sender, receiver);
    }
};

} // namespace detail

// Message: what is delivered; cheap to copy, since deferring schedulers copy it.
// Message_type: the route key. Message_type_extractor: gives a message's type.
// Node_id_provider, Statistics_computer, Message_scheduler: see their headers.
template <typename Message, typename Message_type, typename Message_type_extractor, typename Node_id_provider,
          typename Statistics_computer, typename Message_scheduler>
class Message_bus
{
  public:
    using message_type = Message;
    using route_type = Message_type;
    using node_id_provider_type = Node_id_provider;
    using statistics_computer_type = Statistics_computer;
    using message_scheduler_type = Message_scheduler;
    // A failing slot never reaches the sender or a worker thread.
    using signal_type = boost::signals2::signal<void(const Message&), keldo::detail::Catching_combiner<void>>;
    using slot_type = typename signal_type::slot_type;

    // What a delivery calls; a receiver added with a slot is its signal. A
    // receiver of one's own costs one virtual call where a signal emission
    // takes two locks, and must catch what the sender must not see.
    class Receiver
    {
      public:
        virtual ~Receiver() = default;
        virtual void operator()(const Message& message) = 0;
    };

    using Path_counter = typename detail::Path_counter_of<Statistics_computer>::type;

    // A receiver resolved once, for a sender that delivers to it often; with
    // the statistics counters of its path when resolved for one sender.
    struct Target
    {
        Node_id id;
        std::shared_ptr<Receiver> receiver;
        int policy;
        Path_counter* path = nullptr;
    };

    Message_bus() = default;
    Message_bus(const Message_bus&) = delete;
    Message_bus& operator=(const Message_bus&) = delete;

    // Registers a receiver with one slot and the next node identifier.
    // Destroying the returned connection disconnects the slot but keeps the
    // receiver's record and routes: later deliveries reach no slot.
    std::pair<boost::signals2::scoped_connection, Node_id> add_receiver(const slot_type& slot,
                                                                        int policy = concurrent_processing)
    {
        boost::unique_lock<boost::shared_mutex> lock(mutex_);
        const Node_id id = node_ids_.next();
        auto receiver = std::make_shared<Signal_receiver>();
        boost::signals2::scoped_connection connection(receiver->signal.connect(slot));
        receivers_.emplace(id, Receiver_entry{std::move(receiver), policy});
        return {std::move(connection), id};
    }

    // Registers a receiver of one's own with the next node identifier; it
    // stays registered while the bus lives. A null receiver throws
    // keldo::Invalid_pointer.
    Node_id attach_receiver(std::shared_ptr<Receiver> receiver, int policy = concurrent_processing)
    {
        if (!receiver)
            throw Invalid_pointer();
        boost::unique_lock<boost::shared_mutex> lock(mutex_);
        const Node_id id = node_ids_.next();
        receivers_.emplace(id, Receiver_entry{std::move(receiver), policy});
        return id;
    }

    // The receiver with the identifier, to deliver to later without looking
    // it up again (receivers are never removed); none when it does not exist.
    std::optional<Target> target(Node_id receiver) const
    {
        boost::shared_lock<boost::shared_mutex> lock(mutex_);
        const auto found = receivers_.find(receiver);
        if (found == receivers_.end())
            return std::nullopt;
        return Target{receiver, found->second.receiver, found->second.policy};
    }

    // The same for deliveries from one sender only: their statistics go
    // straight to the path's counters, with no look-up per delivery.
    std::optional<Target> target(Node_id receiver, Node_id sender)
    {
        auto found = target(receiver);
        if (found)
            found->path = detail::Path_counter_of<Statistics_computer>::path(statistics_, sender, receiver);
        return found;
    }

    // send_to for a resolved receiver: false when the scheduler refused. A
    // target resolved for a sender is only delivered from that sender.
    bool deliver(const Target& target, const Message& message, Node_id sender)
    {
        if constexpr (!std::is_same_v<Path_counter, detail::No_path_counter>)
        {
            if (target.path)
            {
                statistics_.record(*target.path, message);
                return scheduler_.schedule(message, target.receiver,
                                           Delivery_keys{sender, target.id, target.policy});
            }
        }
        return deliver(target.id, target.receiver, target.policy, message, sender);
    }

    // A delivery that the scheduler refused, offered again: the statistics
    // counted it at its first offer and do not count it again.
    bool redeliver(const Target& target, const Message& message, Node_id sender)
    {
        return scheduler_.schedule(message, target.receiver, Delivery_keys{sender, target.id, target.policy});
    }

    // The caller holds the exclusive lock (lock() ... unlock()) around one or
    // more of these. An identifier that is not a receiver throws
    // Invalid_receiver_node_id and changes nothing.
    void add_route(Node_id id, const Message_type& type)
    {
        require_receiver(id);
        if (all_types_.count(id) == 0)
            routes_[type].insert(id);
    }

    // From now on the receiver gets every message sent by type, once.
    void add_route_for_all(Node_id id)
    {
        require_receiver(id);
        all_types_.insert(id);
        for (auto& route : routes_)
            route.second.erase(id);
    }

    // Delivers to the all-types receivers, then to those routed for the type;
    // returns how many deliveries the scheduler accepted.
    unsigned send(const Message_type& type, const Message& message, Node_id sender)
    {
        // The targets are collected under the lock and delivered after it, on
        // every send: a type has a handful of receivers, so they are kept in
        // place on the stack and a send allocates nothing for them (a longer
        // list moves to the heap as a vector would). Order and contents are
        // those of the vector this replaces.
        Target_list targets;
        collect_targets(type, targets);
        // Delivered without the lock: a receiver may send on this bus from
        // inside a synchronous delivery, and slow receivers hold up nobody.
        unsigned accepted = 0;
        for (const Target& target : targets)
        {
            if (deliver(target, message, sender))
                ++accepted;
        }
        return accepted;
    }

    using Target_list = boost::container::small_vector<Target, 4>;

    // Adds the receivers that send would deliver a message of the type to,
    // in send's order, for a caller that delivers to them itself.
    void collect_targets(const Message_type& type, Target_list& targets) const
    {
        boost::shared_lock<boost::shared_mutex> lock(mutex_);
        collect(all_types_, targets);
        const auto route = routes_.find(type);
        if (route != routes_.end())
            collect(route->second, targets);
    }

    // Sends with the type that the bus's extractor gives the message.
    unsigned send(const Message& message, Node_id sender)
    {
        return send(Message_type_extractor()(message), message, sender);
    }

    // False when the receiver does not exist or the scheduler refused.
    bool send_to(Node_id receiver, const Message& message, Node_id sender)
    {
        const auto found = target(receiver);
        return found && deliver(*found, message, sender);
    }

    Node_id_provider& node_id_provider() { return node_ids_; }
    const Node_id_provider& node_id_provider() const { return node_ids_; }
    Statistics_computer& statistics_computer() { return statistics_; }
    const Statistics_computer& statistics_computer() const { return statistics_; }
    Message_scheduler& message_scheduler() { return scheduler_; }

    // The bus's readers/writer lock, for callers that group several calls.
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    void lock_shared() { mutex_.lock_shared(); }
    void unlock_shared() { mutex_.unlock_shared(); }

  private:
    struct Signal_receiver : Receiver
    {
        void operator()(const Message& message) override { signal(message); }

        signal_type signal;
    };
    struct Receiver_entry
    {
        std::shared_ptr<Receiver> receiver;
        int policy;
    };

    bool deliver(Node_id receiver, const std::shared_ptr<Receiver>& target, int policy,
                 const Message& message, Node_id sender)
    {
        statistics_.record(sender, receiver, message);
        return scheduler_.schedule(message, target, Delivery_keys{sender, receiver, policy});
    }

    void require_receiver(Node_id id) const
    {
        if (receivers_.count(id) == 0)
            throw Invalid_receiver_node_id(id);
    }

    void collect(const std::unordered_set<Node_id>& ids, Target_list& targets) const
    {
        for (const Node_id id : ids)
        {
            const Receiver_entry& entry = receivers_.at(id);
            targets.push_back(Target{id, entry.receiver, entry.policy});
        }
    }

    // Destroyed in reverse: the tables go before the scheduler, whose
    // deferred deliveries hold their own copies of message and receiver.
    mutable boost::shared_mutex mutex_;
    Message_scheduler scheduler_;
    Node_id_provider node_ids_;
    Statistics_computer statistics_;
    std::unordered_map<Node_id, Receiver_entry> receivers_;
    std::unordered_map<Message_type, std::unordered_set<Node_id>> routes_;
    std::unordered_set<Node_id> all_types_;
};

} // namespace keldo::util::bus

// The in-process message bus: receivers get node identifiers and are routed by
// message type; every delivery is handed to the bus's message scheduler.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/exception.h"

#include <boost/signals2/signal.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace keldo::util::bus
{

using Node_id = std::uint32_t;

// What the scheduler gets with every delivery besides the message.
struct Delivery_keys
{
    Node_id sender;
    Node_id receiver;
    // 0: deliveries to this receiver may run concurrently; 1: one at a time.
    int policy;
};

template <typename Message, typename Message_type, typename Message_type_extractor, typename Node_id_provider,
          typename Statistics_computer, typename Message_scheduler>
class Message_bus
{
  public:
    using message_type = Message;
    using signal_type = boost::signals2::signal<void(const Message&), keldo::detail::Catching_combiner<void>>;
    using slot_type = typename signal_type::slot_type;

    Message_bus() = default;
    Message_bus(const Message_bus&) = delete;
    Message_bus& operator=(const Message_bus&) = delete;

    // Registers a receiver with one slot; destroying the returned connection
    // disconnects the slot but keeps the receiver's record and routes.
    std::pair<boost::signals2::scoped_connection, Node_id> add_receiver(const slot_type& slot, int policy = 0)
    {
        boost::unique_lock<boost::shared_mutex> lock(mutex_);
        const Node_id id = node_ids_.next();
        auto signal = std::make_shared<signal_type>();
        receivers_.emplace(id, Receiver_entry{signal, policy});
        boost::signals2::scoped_connection connection(signal->connect(slot));
        return {std::move(connection), id};
    }

    // The caller holds the exclusive lock (lock()/unlock()) around these.
    void add_route(Node_id id, const Message_type& type)
    {
        require_receiver(id);
        if (all_types_.count(id) == 0)
            routes_[type].insert(id);
    }
    void add_route_for_all(Node_id id)
    {
        require_receiver(id);
        for (auto& route : routes_)
            route.second.erase(id);
        all_types_.insert(id);
    }

    // Delivers to the all-types receivers and those routed for the type;
    // returns how many deliveries the scheduler accepted.
    unsigned send(const Message_type& type, const Message& message, Node_id sender)
    {
        std::vector<Target> targets;
        {
            boost::shared_lock<boost::shared_mutex> lock(mutex_);
            collect(all_types_, targets);
            const auto route = routes_.find(type);
            if (route != routes_.end())
                collect(route->second, targets);
        }
        // Delivered without the lock, so that a receiver may send on this bus.
        unsigned accepted = 0;
        for (const Target& target : targets)
        {
            statistics_.report(sender, target.id, message);
            if (scheduler_.schedule(message, target.signal, Delivery_keys{sender, target.id, target.policy}))
                ++accepted;
        }
        return accepted;
    }

    // Sends with the type that the bus's extractor gives the message.
    unsigned send(const Message& message, Node_id sender)
    {
        return send(Message_type_extractor()(message), message, sender);
    }

    bool send_to(Node_id receiver, const Message& message, Node_id sender)
    {
        std::shared_ptr<signal_type> signal;
        int policy = 0;
        {
            boost::shared_lock<boost::shared_mutex> lock(mutex_);
            const auto found = receivers_.find(receiver);
            if (found == receivers_.end())
                return false;
            signal = found->second.signal;
            policy = found->second.policy;
        }
        statistics_.report(sender, receiver, message);
        return scheduler_.schedule(message, signal, Delivery_keys{sender, receiver, policy});
    }

    Node_id_provider& node_id_provider() { return node_ids_; }

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    void lock_shared() { mutex_.lock_shared(); }
    void unlock_shared() { mutex_.unlock_shared(); }

  private:
    struct Receiver_entry
    {
        std::shared_ptr<signal_type> signal;
        int policy;
    };
    struct Target
    {
        Node_id id;
        std::shared_ptr<signal_type> signal;
        int policy;
    };

    void require_receiver(Node_id id) const
    {
        if (receivers_.count(id) == 0)
            throw Invalid_receiver_node_id(id);
    }
    void collect(const std::unordered_set<Node_id>& ids, std::vector<Target>& targets) const
    {
        for (const Node_id id : ids)
        {
            const Receiver_entry& entry = receivers_.at(id);
            targets.push_back(Target{id, entry.signal, entry.policy});
        }
    }

    boost::shared_mutex mutex_;
    Message_scheduler scheduler_;
    Node_id_provider node_ids_;
    Statistics_computer statistics_;
    std::unordered_map<Node_id, Receiver_entry> receivers_;
    std::unordered_map<Message_type, std::unordered_set<Node_id>> routes_;
    std::unordered_set<Node_id> all_types_;
};

} // namespace keldo::util::bus

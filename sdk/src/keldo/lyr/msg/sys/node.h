// The base of every node on a bus of the layer: a unique name, the bus, and
// the node's receiver with its id. The node class supplies the handler that
// gets every delivered message holding a control message.
#pragma once

#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/util/bus/delivery.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace keldo::lyr::msg::sys
{

namespace detail
{
template <typename Bus> struct Has_name_table : std::false_type
{
};
template <> struct Has_name_table<Service_bus> : std::true_type
{
};

template <typename Bus> bool holds_control_message(const typename Bus::message_type& message);
template <> inline bool holds_control_message<Service_bus>(const Message_ptr& message)
{
    return message && message->message;
}
template <> inline bool holds_control_message<Router_bus>(const Message_handle& message)
{
    return static_cast<bool>(message);
}
} // namespace detail

template <typename Bus> class Basic_node
{
  public:
    using bus_type = Bus;
    using message_type = typename Bus::message_type;
    using route_type = typename Bus::route_type;
    using Handler = std::function<void(const message_type&)>;

    // Not on a bus until attach.
    Basic_node() = default;

    // See attach.
    Basic_node(std::string name, std::shared_ptr<Bus> bus, const std::vector<route_type>& types,
               Handler handler, int policy = util::bus::concurrent_processing)
    {
        attach(std::move(name), std::move(bus), types, std::move(handler), policy);
    }

    ~Basic_node() { detach(); }

    Basic_node(const Basic_node&) = delete;
    Basic_node& operator=(const Basic_node&) = delete;

    // Connects the handler to the bus with the next node id, registers the
    // types and, on the service bus, ties name and id in its name table (a
    // name taken already throws keldo::First_already_present). An empty bus
    // throws keldo::Invalid_pointer. The policy is the receiver's processing
    // policy on the bus (util/bus/delivery.h).
    void attach(std::string name, std::shared_ptr<Bus> bus, const std::vector<route_type>& types,
                Handler handler, int policy = util::bus::concurrent_processing)
    {
        if (!bus)
            throw Invalid_pointer();
        detach();
        name_ = std::move(name);
        bus_ = std::move(bus);
        // Deliveries run on pool threads; the gate keeps them from a node
        // that is half destroyed.
        gate_ = std::make_shared<Lifetime_gate>();
        auto receiver = [gate = gate_, handler = std::move(handler)](const message_type& message)
        {
            if (detail::holds_control_message<Bus>(message))
                gate->run([&] { handler(message); });
        };
        auto added = bus_->add_receiver(receiver, policy);
        connection_ = std::move(added.first);
        id_ = added.second;
        attached_ = true;
        bus_->lock();
        try
        {
            for (const auto& type : types)
                bus_->add_route(id_, type);
        }
        catch (...)
        {
            bus_->unlock();
            throw;
        }
        bus_->unlock();
        if constexpr (detail::Has_name_table<Bus>::value)
            bus_->add_name(name_, id_);
    }

    // Leaves the bus: later deliveries reach no handler, and a delivery that
    // is inside the handler is waited for. Must not run inside the handler.
    void detach()
    {
        if (gate_)
            gate_->close();
        connection_.disconnect();
    }

    // Registers further types for the node.
    void add_types(const std::vector<route_type>& types)
    {
        bus_->lock();
        try
        {
            for (const auto& type : types)
                bus_->add_route(id_, type);
        }
        catch (...)
        {
            bus_->unlock();
            throw;
        }
        bus_->unlock();
    }

    const std::string& name() const { return name_; }
    const std::shared_ptr<Bus>& bus() const { return bus_; }
    Node_id id() const { return id_; }
    bool attached() const { return attached_; }

  protected:
    std::string name_;
    std::shared_ptr<Bus> bus_;
    boost::signals2::scoped_connection connection_;
    Node_id id_ = 0;
    bool attached_ = false;
    std::shared_ptr<Lifetime_gate> gate_;
};

// A node of the service bus.
class Node : public Basic_node<Service_bus>
{
  public:
    using Basic_node::Basic_node;

    // Sends the answer on: to its receiver when it is no broadcast, else to
    // every node registered for its type. The node's own id is the sender.
    void reply(const Message_ptr& message) const;
};

// A node of a router bus.
using Router_node = Basic_node<Router_bus>;

} // namespace keldo::lyr::msg::sys

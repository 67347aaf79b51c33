// The base of every node on a bus of the layer: a unique name, the bus, and
// the node's receiver with its id. The node class supplies the handler that
// gets every delivered message holding a control message.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/lyr/msg/sys/lifetime_gate.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/util/bus/delivery.h"

#include <exception>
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

// What a handler's thread serves while it handles the message: on the
// service bus, the request's endpoint queue, which its file writes share.
template <typename Bus> struct Handling_scope
{
    explicit Handling_scope(const typename Bus::message_type&) {}
};
template <> struct Handling_scope<Service_bus>
{
    explicit Handling_scope(const Message_ptr& message) : writes(message->write_queue) {}
    util::Write_queue_scope writes;
};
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
        receiver_ = std::make_shared<Gated_receiver>(std::move(handler));
        id_ = bus_->attach_receiver(receiver_, policy);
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
        if (receiver_)
            receiver_->close();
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
    // The node's receiver on the bus: the handler behind the node's gate.
    //
    // Every request crosses several nodes, each in the sender's thread, so a
    // delivery is one virtual call and the gate's shared lock instead of a
    // signal emission (two more locks and a copy of the slot list). It
    // guarantees what the signal's slot did: the handler only sees messages
    // that hold a control message, never after close() has returned, and a
    // std::exception it throws is reported and goes no further, as the
    // signals' Catching_combiner does. close() waits in the gate for a
    // delivery inside the handler; later deliveries find the gate closed and
    // never touch the handler, which is released then, in the detaching
    // thread, as the disconnected slot was. The bus keeps the emptied
    // receiver, as it kept the record of a disconnected slot.
    class Gated_receiver final : public Bus::Receiver
    {
      public:
        explicit Gated_receiver(Handler handler) : handler_(std::move(handler)) {}

        void operator()(const message_type& message) override
        {
            if (!detail::holds_control_message<Bus>(message))
                return;
            try
            {
                gate_.run(
                    [&]
                    {
                        const detail::Handling_scope<Bus> scope(message);
                        handler_(message);
                    });
            }
            catch (const std::exception& e)
            {
                keldo::detail::report_observer_exception(e);
            }
        }

        void close()
        {
            gate_.close();
            handler_ = nullptr;
        }

      private:
        Lifetime_gate gate_;
        Handler handler_;
    };

    std::string name_;
    std::shared_ptr<Bus> bus_;
    std::shared_ptr<Gated_receiver> receiver_;
    Node_id id_ = 0;
    bool attached_ = false;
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

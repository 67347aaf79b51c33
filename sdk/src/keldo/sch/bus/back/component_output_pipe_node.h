// Attaches one output pipe of a component to the back bus as a sender: every
// message the component emits there goes to the node's receivers, in the
// order in which the connections were wired.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/exception.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/util/bus/delivery.h"

#include <memory>
#include <string>
#include <vector>

namespace keldo::sch::bus::back
{

template <typename Back_bus, typename Output_cache> class Component_output_pipe_node
{
  public:
    // Takes a sending identifier from the bus, records it under {component
    // name, pipe, sender} and connects to the component's output pipe; an
    // unknown pipe throws std::out_of_range, a missing cache or bus
    // keldo::Invalid_pointer.
    Component_output_pipe_node(cmp::Component& component, const std::string& component_name,
                               const std::string& pipe, std::shared_ptr<Output_cache> cache,
                               std::shared_ptr<Back_bus> bus)
        : component_name_(component_name), cache_(std::move(cache))
    {
        if (!cache_ || !bus)
            throw Invalid_pointer();
        sender_ = std::make_shared<Sender>();
        sender_->bus = std::move(bus);
        sender_->pipe = pipe;
        sender_->id = sender_->bus->node_id_provider().next();
        // The component emits on its own threads, also while this node goes:
        // a running emission holds the sender, and later ones no longer
        // reach it once the connection has gone.
        connection_ = component.connect_output_receiver(pipe, sender_);
        sender_->bus->node_id_provider().insert(Node_key{component_name, pipe, node_kind::sender},
                                                sender_->id);
    }

    Component_output_pipe_node(const Component_output_pipe_node&) = delete;
    Component_output_pipe_node& operator=(const Component_output_pipe_node&) = delete;

    // Wiring only: the list is complete before the component runs and is not
    // changed afterwards. A receiver may be listed twice; one that the bus
    // does not know (yet) is listed but never delivered to.
    void add_receiver(util::bus::Node_id receiver)
    {
        sender_->receivers.push_back(receiver);
        if (auto target = sender_->bus->target(receiver))
            sender_->targets.push_back(std::move(*target));
    }

    const std::string& pipe() const { return sender_->pipe; }
    util::bus::Node_id id() const { return sender_->id; }
    const std::vector<util::bus::Node_id>& receivers() const { return sender_->receivers; }

  private:
    struct Sender final : cmp::Component::Output_receiver
    {
        // One bus message per emission, shared by every receiver; a refused
        // delivery is lost.
        void receive_output(const cmp::Component::Input_message& message, const std::string&) override
        {
            const Message bus_message{message, pipe};
            for (const auto& target : targets)
                bus->deliver(target, bus_message, id);
        }

        std::shared_ptr<Back_bus> bus;
        std::string pipe;
        util::bus::Node_id id = 0;
        std::vector<util::bus::Node_id> receivers;
        // The receivers as the bus resolved them at wiring, in their order.
        std::vector<typename Back_bus::Target> targets;
    };

    std::string component_name_;
    std::shared_ptr<Output_cache> cache_;
    std::shared_ptr<Sender> sender_;
    // Declared last: disconnected first.
    cmp::Component::Output_receiver_connection connection_;
};

} // namespace keldo::sch::bus::back

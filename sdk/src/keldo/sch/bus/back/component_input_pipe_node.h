// Attaches one input pipe of a component to the back bus as a receiver:
// every delivery becomes a call of the component's receive on that pipe.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/sch/bus/back/delivery_depth.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/util/bus/delivery.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <stdexcept>
#include <string>

namespace keldo::sch::bus::back
{

template <typename Back_bus> class Component_input_pipe_node
{
  public:
    // Registers with the bus under {component name, pipe, receiver}, with the
    // component's processing policy; a pipe that the component's type does
    // not have throws std::out_of_range.
    Component_input_pipe_node(Back_bus& bus, std::shared_ptr<cmp::Component> component,
                              const std::string& component_name, const std::string& pipe)
        : component_(std::move(component)), pipe_(pipe)
    {
        const cmp::Component_info& info = component_->get_component_info();
        if (info.input_pipes().count(pipe) == 0)
            throw std::out_of_range("invalid unordered_map<K, T> key");
        const int policy = info.processing_policy() == cmp::message_processing_policy::Concurrent
                               ? util::bus::concurrent_processing
                               : util::bus::exclusive_processing;
        // The slot holds what it needs by value, so that a delivery that a
        // worker is still running outlives this node safely.
        auto registration = bus.add_receiver(
            [component = component_, pipe, name = component_name,
             exclusive = policy == util::bus::exclusive_processing](const Message& message)
            {
                const Nested_delivery nested(component.get(), exclusive);
                if (!nested.admitted())
                {
                    log_refused_nested_delivery(nested.refusal(), name, pipe);
                    return;
                }
                component->receive(
                    pipe, message.message,
                    cmp::Delivery_record{message.message ? message.message->get_source_id() : std::string()});
            },
            policy);
        connection_ = std::move(registration.first);
        id_ = registration.second;
        bus.node_id_provider().insert(Node_key{component_name, pipe, node_kind::receiver}, id_);
    }

    Component_input_pipe_node(const Component_input_pipe_node&) = delete;
    Component_input_pipe_node& operator=(const Component_input_pipe_node&) = delete;

    const std::string& pipe() const { return pipe_; }
    util::bus::Node_id id() const { return id_; }

  private:
    std::shared_ptr<cmp::Component> component_;
    std::string pipe_;
    boost::signals2::scoped_connection connection_;
    util::bus::Node_id id_ = 0;
};

} // namespace keldo::sch::bus::back

// Attaches one input pipe of a component to the back bus as a receiver:
// every delivery becomes a call of the component's receive on that pipe.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/component.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/sch/bus/back/delivery_depth.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/util/bus/delivery.h"

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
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
        delivery_ = std::make_shared<Delivery>(component_, pipe, component_name,
                                               policy == util::bus::exclusive_processing);
        id_ = bus.attach_receiver(delivery_, policy);
        bus.node_id_provider().insert(Node_key{component_name, pipe, node_kind::receiver}, id_);
    }

    // Later deliveries reach nothing; one that is running finishes.
    ~Component_input_pipe_node() { delivery_->disconnect(); }

    Component_input_pipe_node(const Component_input_pipe_node&) = delete;
    Component_input_pipe_node& operator=(const Component_input_pipe_node&) = delete;

    const std::string& pipe() const { return pipe_; }
    util::bus::Node_id id() const { return id_; }

  private:
    // The bus's receiver. It holds what it needs by value, so that a delivery
    // that a worker is still running outlives this node safely.
    class Delivery final : public Back_bus::Receiver
    {
      public:
        Delivery(std::shared_ptr<cmp::Component> component, std::string pipe, std::string name,
                 bool exclusive)
            : component_(std::move(component)), pipe_(std::move(pipe)), name_(std::move(name)),
              exclusive_(exclusive)
        {
        }

        void operator()(const Message& message) override
        {
            if (!connected_.load(std::memory_order_acquire))
                return;
            // Nothing reaches the sender or a worker thread.
            try
            {
                const Nested_delivery nested(component_.get(), exclusive_);
                if (!nested.admitted())
                {
                    log_refused_nested_delivery(nested.refusal(), name_, pipe_);
                    return;
                }
                const auto& delivered = message.message();
                // A held message's consequences are held as well, for as
                // long as this component runs.
                std::optional<cmp::Held_delivery> hold;
                if (message.held())
                    hold.emplace([component = component_.get()]
                                 { return component->get_state() == cmp::component_state::Running; });
                component_->receive(
                    pipe_, delivered,
                    cmp::Delivery_record{delivered ? delivered->get_source_id() : std::string()});
            }
            catch (const std::exception& e)
            {
                keldo::detail::report_observer_exception(e);
            }
        }

        void disconnect() { connected_.store(false, std::memory_order_release); }

      private:
        const std::shared_ptr<cmp::Component> component_;
        const std::string pipe_;
        const std::string name_;
        const bool exclusive_;
        std::atomic<bool> connected_{true};
    };

    std::shared_ptr<cmp::Component> component_;
    std::string pipe_;
    std::shared_ptr<Delivery> delivery_;
    util::bus::Node_id id_ = 0;
};

} // namespace keldo::sch::bus::back

// The engine's side of its pipeline inputs: messages written into a pipeline
// input pipe pass only while the engine runs, and then go to every receiver
// that the input's connections name.
#pragma once

#include "keldo/sch/bus/back/message.h"
#include "keldo/sch/bus/front/message.h"
#include "keldo/sch/scheduler_engine.h"
#include "keldo/util/bus/delivery.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::sch::eng::detail
{

// Pipeline input pipe name -> back-bus receivers, in connection order; a
// receiver may be listed twice.
using Input_routing_table = std::unordered_map<std::string, std::vector<util::bus::Node_id>>;

template <typename Back_bus> class Input_router
{
  public:
    explicit Input_router(std::shared_ptr<Back_bus> bus) : bus_(std::move(bus)) {}

    // Written by the engine under its mutex. Deliveries read it without that
    // mutex, so that a component that hangs in its start or stop holds up
    // no writer of a pipeline input.
    void set_state(int state) { state_.store(state, std::memory_order_release); }
    int state() const { return state_.load(std::memory_order_acquire); }

    Input_routing_table& routes() { return routes_; }

    // An input pipe without connections throws std::out_of_range, which the
    // front bus's combiner swallows: the message is lost.
    void deliver(const bus::front::Message& message) const
    {
        if (state() != engine_state::running)
            return;
        const util::bus::Node_id sender = bus_->node_id_provider().id(
            bus::back::Node_key{message.pipe, std::string(), bus::back::node_kind::sender});
        const auto route = routes_.find(message.pipe);
        if (route == routes_.end())
            throw std::out_of_range("invalid unordered_map<K, T> key");
        const auto bus_message = bus::back::Message::lend(message.message, message.pipe);
        for (const util::bus::Node_id receiver : route->second)
            bus_->send_to(receiver, bus_message, sender);
    }

  private:
    std::shared_ptr<Back_bus> bus_;
    std::atomic<int> state_{engine_state::built};
    // Filled while the engine is built, read only afterwards.
    Input_routing_table routes_;
};

} // namespace keldo::sch::eng::detail

// Attaches one output pipe of a component to the back bus as a sender: every
// message the component emits there goes to the node's receivers, in the
// order in which the connections were wired.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/exception.h"
#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/util/bus/delivery.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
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
        sender_->component_name = component_name;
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
        if (auto target = sender_->bus->target(receiver, sender_->id))
        {
            sender_->targets.push_back(std::move(*target));
            sender_->dropped_per_target.push_back(0);
            sender_->add_drop_report(receiver_text(receiver));
        }
    }

    const std::string& pipe() const { return sender_->pipe; }
    util::bus::Node_id id() const { return sender_->id; }
    const std::vector<util::bus::Node_id>& receivers() const { return sender_->receivers; }

    // Deliveries that the bus refused since the node was made: in all, and
    // those to one receiver.
    std::uint64_t dropped() const { return sender_->dropped.load(std::memory_order_relaxed); }
    std::uint64_t dropped(util::bus::Node_id receiver) const
    {
        const std::lock_guard<std::mutex> lock(sender_->drop_mutex);
        std::uint64_t count = 0;
        for (std::size_t i = 0; i < sender_->targets.size(); ++i)
        {
            if (sender_->targets[i].id == receiver)
                count += sender_->dropped_per_target[i];
        }
        return count;
    }

    // Deliveries to the receiver that were lost after the bus took them
    // (queued for a component whose stop was given up): counted as refused ones.
    void count_drops(util::bus::Node_id receiver, std::uint64_t count) noexcept
    {
        for (std::size_t i = 0; i < sender_->targets.size(); ++i)
        {
            if (sender_->targets[i].id == receiver)
            {
                sender_->note_drop(i, count);
                return;
            }
        }
    }

    // The closing lines of the drop reports (when the pipeline stops): the
    // total of each receiver that lost messages since the last one.
    void close_drop_report() noexcept
    {
        for (const auto& report : sender_->drop_reports)
            report->close();
    }

  private:
    // How a drop line names the receiver: a component's input pipe, or an
    // output of the pipeline.
    std::string receiver_text(util::bus::Node_id receiver) const
    {
        try
        {
            const auto key = sender_->bus->node_id_provider().key(receiver);
            if (key.pipe.empty())
                return format("pipeline output '%s'", key.name).str();
            return format("input pipe '%s' of component '%s'", key.pipe, key.name).str();
        }
        catch (const std::out_of_range&)
        {
            return format("receiver %s", std::to_string(receiver)).str();
        }
    }

    struct Sender final : cmp::Component::Output_receiver
    {
        // One bus message per emission, shared by every receiver; a refused
        // delivery is lost (an executor's receiver refuses once it has ten
        // waiting from this sender), but counted and told in a Warning;
        // unless the emitting thread holds its deliveries (cmp::Held_delivery),
        // which offers it again until it is taken.
        //
        // Copy on write: a receiver changes a message in place only while it
        // holds it alone (cmp::msg::Own_container), else it changes a copy.
        // The sender holds the emission itself until the last receiver has
        // it, so that a receiver that runs at once in this thread sees the
        // others still to come; a deferring scheduler's queued delivery is a
        // holder of its own. With one receiver nothing is held: it may
        // change the message without a copy, as before.
        void receive_output(const cmp::Component::Input_message& message, const std::string&) override
        {
            const bool held_delivery = cmp::Held_delivery::current() != nullptr;
            const std::size_t count = targets.size();
            if (count > 1)
            {
                cmp::Component::Input_message sender_hold = message;
                const Message bus_message = Message::lend(message, pipe, held_delivery);
                for (std::size_t i = 0; i + 1 < count; ++i)
                    deliver(i, bus_message);
                sender_hold.reset();
                deliver(count - 1, bus_message);
                return;
            }
            if (count == 1)
                deliver(0, Message::lend(message, pipe, held_delivery));
        }

        void deliver(std::size_t i, const Message& bus_message)
        {
            if (!bus->deliver(targets[i], bus_message, id) && !hold(targets[i], bus_message))
                note_drop(i);
        }

        // Offers the refused delivery again while the holder wants: at first
        // at once, then after pauses that grow to 2 ms, so that a burst
        // resumes as soon as the receiver has room and a long wait costs
        // little. True when it was taken.
        bool hold(const typename Back_bus::Target& target, const Message& bus_message) const
        {
            const cmp::Held_delivery* held = cmp::Held_delivery::current();
            if (!held)
                return false;
            auto pause = std::chrono::microseconds(20);
            while (held->keep_waiting())
            {
                if (bus->redeliver(target, bus_message, id))
                    return true;
                std::this_thread::sleep_for(pause);
                pause = std::min<std::chrono::microseconds>(2 * pause, std::chrono::milliseconds(2));
            }
            return false;
        }

        // The running total per receiver in a Warning at most every 4 s,
        // naming the receiver that fell behind.
        void note_drop(std::size_t target, std::uint64_t count = 1) noexcept
        {
            dropped.fetch_add(count, std::memory_order_relaxed);
            {
                const std::lock_guard<std::mutex> lock(drop_mutex);
                dropped_per_target[target] += count;
            }
            drop_reports[target]->count(count);
        }

        // Wiring only, with the target.
        void add_drop_report(std::string receiver)
        {
            receiver_names.push_back(std::move(receiver));
            const std::size_t target = receiver_names.size() - 1;
            drop_reports.push_back(std::make_unique<log::Counting_throttle>(
                std::chrono::seconds(4),
                [this, target](const log::Counting_throttle::Report& report) { tell_drops(target, report); }));
        }

        void tell_drops(std::size_t target, const log::Counting_throttle::Report& report) const
        {
            if (report.closing)
                KELDO_LOG(Warning,
                          format("Scheduler engine: Output pipe '%s' of component '%s' dropped %s message(s) in "
                                 "all that %s could not take.",
                                 pipe, component_name, std::to_string(report.total), receiver_names[target]));
            else
                KELDO_LOG(Warning,
                          format("Scheduler engine: Output pipe '%s' of component '%s' dropped a message that %s "
                                 "could not take (%s so far).",
                                 pipe, component_name, receiver_names[target], std::to_string(report.total)));
        }

        std::shared_ptr<Back_bus> bus;
        std::string component_name;
        std::string pipe;
        util::bus::Node_id id = 0;
        std::vector<util::bus::Node_id> receivers;
        // The receivers as the bus resolved them at wiring, in their order.
        std::vector<typename Back_bus::Target> targets;
        std::atomic<std::uint64_t> dropped{0};
        // Guards the per-receiver counts, only touched when a delivery was
        // refused.
        mutable std::mutex drop_mutex;
        std::vector<std::uint64_t> dropped_per_target;
        // How the drop lines name each target's receiver.
        std::vector<std::string> receiver_names;
        // One per target. Declared last: they tell with the names above.
        std::vector<std::unique_ptr<log::Counting_throttle>> drop_reports;
    };

    std::string component_name_;
    std::shared_ptr<Output_cache> cache_;
    std::shared_ptr<Sender> sender_;
    // Declared last: disconnected first.
    cmp::Component::Output_receiver_connection connection_;
};

} // namespace keldo::sch::bus::back

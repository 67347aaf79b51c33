// A pipeline output pipe: a receiver on the back bus that hands every message
// reaching it to the pipe's subscribers as a scheduler output.
#pragma once

#include "keldo/exception.h"
#include "keldo/sch/base/simple_scheduler_output.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/sch/scheduler_pipe.h"
#include "keldo/util/bus/delivery.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <string>

namespace keldo::sch::bus::back
{

template <typename Output_cache>
class Scheduler_output_pipe_node : public Scheduler_pipe,
                                   public std::enable_shared_from_this<Scheduler_output_pipe_node<Output_cache>>
{
    struct Private
    {
    };

  public:
    // Registers on the bus as a concurrent receiver under {name, "", receiver};
    // a missing cache or bus throws keldo::Invalid_pointer.
    template <typename Back_bus>
    static std::shared_ptr<Scheduler_output_pipe_node>
    create(std::shared_ptr<Output_cache> cache, const std::shared_ptr<Back_bus>& bus, const std::string& name)
    {
        if (!bus)
            throw Invalid_pointer();
        auto node = std::make_shared<Scheduler_output_pipe_node>(Private(), std::move(cache), name);
        node->register_with(*bus);
        return node;
    }

    Scheduler_output_pipe_node(Private, std::shared_ptr<Output_cache> cache, const std::string& name)
        : name_(name), cache_(std::move(cache))
    {
        if (!cache_)
            throw Invalid_pointer();
    }

    const std::string& name() const override { return name_; }
    bool is_output() const override { return true; }
    boost::signals2::connection subscribe(const Output_slot& slot) override { return output_.connect(slot); }
    bool attach_source(Source_signal&) override { return false; }
    void publish(const std::shared_ptr<const Scheduler_output>& output) override { output_(output); }

    util::bus::Node_id id() const { return id_; }

  private:
    template <typename Back_bus> void register_with(Back_bus& bus)
    {
        // Tracked, so that a delivery still running on a worker keeps the
        // node, and one that comes after the node has gone reaches nothing.
        typename Back_bus::slot_type slot([node = this](const Message& message) { node->receive(message); });
        slot.track_foreign(this->weak_from_this());
        auto registration = bus.add_receiver(slot, util::bus::concurrent_processing);
        connection_ = std::move(registration.first);
        id_ = registration.second;
        bus.node_id_provider().insert(Node_key{name_, std::string(), node_kind::receiver}, id_);
    }

    void receive(const Message& message)
    {
        publish(std::make_shared<base::Simple_scheduler_output>(cache_->make_output(name_, message)));
    }

    std::string name_;
    std::shared_ptr<Output_cache> cache_;
    Output_signal output_;
    boost::signals2::scoped_connection connection_;
    util::bus::Node_id id_ = 0;
};

} // namespace keldo::sch::bus::back

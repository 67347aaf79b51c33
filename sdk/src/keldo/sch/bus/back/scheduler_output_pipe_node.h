// A pipeline output pipe: a receiver on the back bus that hands every message
// reaching it to the pipe's subscribers as a scheduler output.
#pragma once

#include "keldo/exception.h"
#include "keldo/sch/base/simple_scheduler_output.h"
#include "keldo/sch/bus/back/message.h"
#include "keldo/sch/scheduler_pipe.h"
#include "keldo/util/bus/delivery.h"

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include <memory>
#include <string>

namespace keldo::sch::bus::back
{

template <typename Output_cache> class Scheduler_output_pipe_node : public Scheduler_pipe
{
  public:
    // Registers on the bus as a concurrent receiver under {name, "", receiver};
    // a missing cache or bus throws keldo::Invalid_pointer.
    template <typename Back_bus>
    Scheduler_output_pipe_node(std::shared_ptr<Output_cache> cache, Back_bus* bus, const std::string& name)
        : outputs_(boost::make_shared<Outputs>())
    {
        if (!cache || !bus)
            throw Invalid_pointer();
        outputs_->name = name;
        outputs_->cache = std::move(cache);
        // Tracked, so that a delivery still running on a worker keeps what it
        // uses, and one that comes after the node has gone reaches nothing.
        typename Back_bus::slot_type slot([outputs = outputs_.get()](const Message& message)
                                          { outputs->receive(message); });
        slot.track(boost::weak_ptr<Outputs>(outputs_));
        auto registration = bus->add_receiver(slot, util::bus::concurrent_processing);
        connection_ = std::move(registration.first);
        id_ = registration.second;
        bus->node_id_provider().insert(Node_key{name, std::string(), node_kind::receiver}, id_);
    }

    const std::string& name() const override { return outputs_->name; }
    bool is_output() const override { return true; }
    boost::signals2::connection subscribe(const Output_slot& slot) override
    {
        return outputs_->signal.connect(slot);
    }
    bool attach_source(Source_signal&) override { return false; }
    void publish(const std::shared_ptr<const Scheduler_output>& output) override { outputs_->signal(output); }

    util::bus::Node_id id() const { return id_; }

  private:
    struct Outputs
    {
        void receive(const Message& message)
        {
            signal(std::make_shared<base::Simple_scheduler_output>(cache->make_output(name, message)));
        }

        std::string name;
        std::shared_ptr<Output_cache> cache;
        Output_signal signal;
    };

    boost::shared_ptr<Outputs> outputs_;
    boost::signals2::scoped_connection connection_;
    util::bus::Node_id id_ = 0;
};

} // namespace keldo::sch::bus::back

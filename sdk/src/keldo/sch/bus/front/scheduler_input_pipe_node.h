// A pipeline input pipe: whatever its attached sources emit enters the
// pipeline through the engine's front bus.
#pragma once

#include "keldo/sch/bus/front/front_bus.h"
#include "keldo/sch/scheduler_pipe.h"

#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::sch::bus::front
{

class Scheduler_input_pipe_node : public Scheduler_pipe
{
  public:
    // Takes an identifier from the front bus, which it keeps alive; a missing
    // bus throws keldo::Invalid_pointer.
    Scheduler_input_pipe_node(std::shared_ptr<Front_bus> bus, std::string name);
    ~Scheduler_input_pipe_node() override;

    const std::string& name() const override { return sender_->name; }
    bool is_output() const override { return false; }
    boost::signals2::connection subscribe(const Output_slot& slot) override;
    bool attach_source(Source_signal& source) override;
    void publish(const std::shared_ptr<const Scheduler_output>& output) override;

    util::bus::Node_id id() const { return sender_->id; }

  private:
    struct Sender
    {
        void send(const std::shared_ptr<const cmp::Message>& message) const;

        std::shared_ptr<Front_bus> bus;
        util::bus::Node_id id = 0;
        std::string name;
    };

    boost::shared_ptr<Sender> sender_;
    std::mutex sources_mutex_;
    std::vector<boost::signals2::scoped_connection> sources_;
};

} // namespace keldo::sch::bus::front

#include "keldo/sch/bus/front/scheduler_input_pipe_node.h"

#include "keldo/exception.h"

#include <utility>

namespace keldo::sch::bus::front
{

Scheduler_input_pipe_node::Scheduler_input_pipe_node(std::shared_ptr<Front_bus> bus, std::string name)
    : bus_(std::move(bus)), id_(0), name_(std::move(name))
{
    if (!bus_)
        throw Invalid_pointer();
    id_ = bus_->node_id_provider().next();
}

Scheduler_input_pipe_node::~Scheduler_input_pipe_node() = default;

boost::signals2::connection Scheduler_input_pipe_node::subscribe(const Output_slot&)
{
    return boost::signals2::connection();
}

bool Scheduler_input_pipe_node::attach_source(Source_signal& source)
{
    // A source may emit on its own thread while the node goes: the tracked
    // node stays alive for an emission in progress and is not called after.
    Source_signal::slot_type slot([node = this](const std::shared_ptr<const cmp::Message>& message)
                                  { node->send(message); });
    slot.track_foreign(weak_from_this());
    boost::signals2::scoped_connection connection(source.connect(slot));
    const std::lock_guard<std::mutex> lock(sources_mutex_);
    sources_.push_back(std::move(connection));
    return true;
}

void Scheduler_input_pipe_node::publish(const std::shared_ptr<const Scheduler_output>&) {}

void Scheduler_input_pipe_node::send(const std::shared_ptr<const cmp::Message>& message) const
{
    bus_->send(Message_type::input, Message{message, name_}, id_);
}

} // namespace keldo::sch::bus::front

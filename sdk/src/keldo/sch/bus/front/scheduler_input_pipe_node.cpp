/*
 * Passes what attached sources emit to the front bus, tagged with the pipe's name and sent under
 * the node's identifier. The slots reach a separately owned Sender rather than the node, so an
 * emission never touches the node itself.
 */
#include "keldo/sch/bus/front/scheduler_input_pipe_node.h"

#include "keldo/exception.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <utility>

namespace keldo::sch::bus::front
{

Scheduler_input_pipe_node::Scheduler_input_pipe_node(std::shared_ptr<Front_bus> bus, std::string name)
    : sender_(boost::make_shared<Sender>())
{
    if (!bus)
        throw Invalid_pointer();
    // Taken before the move below, which leaves bus null.
    sender_->id = bus->node_id_provider().next();
    sender_->bus = std::move(bus);
    sender_->name = std::move(name);
}

Scheduler_input_pipe_node::~Scheduler_input_pipe_node() = default;

boost::signals2::connection Scheduler_input_pipe_node::subscribe(const Output_slot&)
{
    return boost::signals2::connection();
}

bool Scheduler_input_pipe_node::attach_source(Source_signal& source)
{
    // A source may emit on its own thread while the node goes: the tracked
    // sender stays alive for an emission in progress and is not called after.
    Source_signal::slot_type slot([sender = sender_.get()](const std::shared_ptr<const cmp::Message>& message)
                                  { sender->send(message); });
    // The slot captures a raw pointer because a captured shared pointer would keep the sender
    // alive and the tracking would never expire.
    slot.track(boost::weak_ptr<Sender>(sender_));
    // Scoped, so the source is disconnected if push_back throws, and otherwise when the node's
    // list is destroyed.
    boost::signals2::scoped_connection connection(source.connect(slot));
    const std::lock_guard<std::mutex> lock(sources_mutex_);
    sources_.push_back(std::move(connection));
    return true;
}

void Scheduler_input_pipe_node::publish(const std::shared_ptr<const Scheduler_output>&) {}

void Scheduler_input_pipe_node::Sender::send(const std::shared_ptr<const cmp::Message>& message) const
{
    bus->send(Message_type::input, Message{message, name}, id);
}

} // namespace keldo::sch::bus::front

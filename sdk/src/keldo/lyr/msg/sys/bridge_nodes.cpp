#include "keldo/lyr/msg/sys/bridge_nodes.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace keldo::lyr::msg::sys::pimpl
{

Bridge_router_message_bus_node::Bridge_router_message_bus_node(std::string name,
                                                               std::shared_ptr<Router_bus> router_bus)
    : node_(std::move(name), std::move(router_bus), {},
            [this](const Message_handle& message) { receive(message); })
{
}

Bridge_router_message_bus_node::~Bridge_router_message_bus_node()
{
    node_.detach();
}

void Bridge_router_message_bus_node::set_partner(std::shared_ptr<Service_bus> service_bus, Node_id partner)
{
    service_bus_ = std::move(service_bus);
    partner_ = partner;
}

void Bridge_router_message_bus_node::receive(const Message_handle& message)
{
    if (!service_bus_)
        return;
    auto bus_message = make_bus_message(message);
    bus_message->receiver = partner_;
    bus_message->broadcast = false;
    bus_message->write_queue = write_queue_;
    service_bus_->send(Message_type_extractor()(bus_message), bus_message, partner_);
}

// Handing an answer on to the router bus only sets the processor's pending
// answer, so it runs in the answering node's thread: one thread hand-off less
// between the answer and the waiting endpoint.
Bridge_other_message_bus_node::Bridge_other_message_bus_node(std::string name,
                                                             std::shared_ptr<Service_bus> service_bus)
    : node_(
          std::move(name), std::move(service_bus), {},
          [this](const Message_ptr& message) { receive(message); }, util::bus::immediate_processing)
{
}

Bridge_other_message_bus_node::~Bridge_other_message_bus_node()
{
    node_.detach();
}

void Bridge_other_message_bus_node::set_partner(std::shared_ptr<Router_bus> router_bus, Node_id router_bridge,
                                                Node_id processor)
{
    router_bus_ = std::move(router_bus);
    router_bridge_ = router_bridge;
    processor_ = processor;
    processor_target_.reset();
    if (router_bus_)
        processor_target_ = router_bus_->target(processor_);
}

// Every answer goes to the one processor: its receiver, resolved with the
// partners, is delivered to without a look-up under the router bus's lock.
// Receivers stay on their bus for its whole life, so it is the receiver
// that send_to would find; a processor that was not on the bus then is
// looked up on every answer, as before.
void Bridge_other_message_bus_node::receive(const Message_ptr& message)
{
    if (!router_bus_)
        return;
    if (processor_target_)
        router_bus_->deliver(*processor_target_, message->message, router_bridge_);
    else
        router_bus_->send_to(processor_, message->message, router_bridge_);
}

Bridge_pair create_bridge(const std::shared_ptr<Router_bus>& router_bus,
                          const std::shared_ptr<Service_bus>& service_bus, Node_id processor,
                          std::shared_ptr<util::Write_queue> write_queue)
{
    const std::string name = boost::uuids::to_string(boost::uuids::random_generator()());
    Bridge_pair pair;
    pair.router_side = std::make_unique<Bridge_router_message_bus_node>("router_" + name, router_bus);
    pair.service_side = std::make_unique<Bridge_other_message_bus_node>("bus_" + name, service_bus);
    pair.router_side->set_partner(service_bus, pair.service_side->id());
    pair.router_side->set_write_queue(std::move(write_queue));
    pair.service_side->set_partner(router_bus, pair.router_side->id(), processor);
    return pair;
}

} // namespace keldo::lyr::msg::sys::pimpl

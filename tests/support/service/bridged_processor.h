// A processor node wired to a service bus as a control endpoint's is: on a
// router bus of its own, whose bridge passes its requests to the service bus
// and brings the answers back.
#pragma once

#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <memory>
#include <utility>

namespace keldo::test
{

// The bridges must live as long as the processor sends through them.
inline lyr::msg::sys::pimpl::Bridge_pair
bridge_processor(lyr::msg::sys::Synchronous_to_asynchronous_node& processor,
                 const std::shared_ptr<lyr::msg::sys::Service_bus>& bus)
{
    processor.connect_to_router(lyr::msg::sys::create_router_bus());
    auto bridges = lyr::msg::sys::pimpl::create_bridge(processor.router_bus(), bus, processor.id());
    processor.set_target(bridges.router_side->id());
    return bridges;
}

// The control server's processor node with its bridges to the bus.
struct Bridged_endpoint
{
    explicit Bridged_endpoint(const std::shared_ptr<lyr::msg::sys::Service_bus>& bus)
        : bridges(bridge_processor(processor, bus))
    {
    }
    lyr::msg::sys::Network_processor_node processor;
    lyr::msg::sys::pimpl::Bridge_pair bridges;
};

// A request of the type with the id and no body, as a processor takes it.
inline lyr::msg::sys::Message_handle request_message(pb::controlmessages::v1::MessageType type, int id)
{
    pb::controlmessages::v1::MessageBase message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(type);
    return lyr::msg::sys::make_message_handle(std::move(message));
}

} // namespace keldo::test

#include "keldo/lyr/msg/sys/ping_service_node.h"

#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/ServiceInstance.pb.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace keldo::lyr::msg::sys::pimpl
{

// The answer is the response header alone and the reply only hands it on, so
// the node answers in the sender's thread: waking a pool thread for it would
// take many times longer than the answer itself.
Ping_service_node::Ping_service_node(std::shared_ptr<Service_bus> bus)
    : instance_id_(boost::uuids::to_string(boost::uuids::random_generator()())),
      node_(
          "PING_REPLY", std::move(bus), {pb::controlmessages::v1::PING},
          [this](const Message_ptr& message) { handle(message); }, util::bus::immediate_processing)
{
}

Ping_service_node::~Ping_service_node()
{
    node_.detach();
}

void Ping_service_node::handle(const Message_ptr& message)
{
    if (message->is_response)
        return;
    {
        auto control = message->message->write();
        if (!pb::controlmessages::awaits_response(*control))
            return;
        const bool asked = control->has_request() &&
                           control->request().GetExtension(pb::controlmessages::v1::ServiceInstance::AskInstanceId);
        auto& response = pb::controlmessages::make_response(*control);
        if (asked)
            response.SetExtension(pb::controlmessages::v1::ServiceInstance::InstanceId, instance_id_);
    }
    node_.reply(message);
}

} // namespace keldo::lyr::msg::sys::pimpl

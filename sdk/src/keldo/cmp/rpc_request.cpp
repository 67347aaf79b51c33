#include "keldo/cmp/rpc_request.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

namespace keldo::cmp
{

namespace pbc = keldo::pb::controlmessages::v1;

std::optional<std::string> rpc_recipient(const pbc::MessageBase& message)
{
    if (!message.has_request())
        return std::nullopt;
    const pbc::RequestBase& request = message.request();
    if (request.type() != pbc::REMOTE_PROCEDURE_CALL ||
        !request.HasExtension(pbc::RPCRequestMessage::RPCRequest))
        return std::nullopt;
    const pbc::RPCRequestMessage& rpc = request.GetExtension(pbc::RPCRequestMessage::RPCRequest);
    if (!rpc.has_recipient())
        return std::nullopt;
    return rpc.recipient();
}

std::shared_ptr<pbc::MessageBase> make_resource_manager_query(const std::string& originator_id,
                                                              const std::string& resource_id,
                                                              std::uint32_t resource_flags,
                                                              std::int32_t request_id)
{
    auto message = std::make_shared<pbc::MessageBase>();
    pbc::RequestBase* request = message->mutable_request();
    request->set_id(request_id);
    request->set_type(pbc::REMOTE_PROCEDURE_CALL);
    pbc::RPCRequestMessage* rpc = request->MutableExtension(pbc::RPCRequestMessage::RPCRequest);
    rpc->set_recipient("keldo::xtn::rsm::Resource_manager");
    pbc::RPCRequest* call = rpc->add_requests();
    call->set_method("query_resource_manager");
    call->add_args(property_value_to_string(Property_value(originator_id)));
    call->add_args(property_value_to_string(Property_value(resource_id)));
    call->add_args(property_value_to_string(Property_value(resource_flags)));
    return message;
}

} // namespace keldo::cmp

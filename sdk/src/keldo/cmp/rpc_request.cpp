#include "keldo/cmp/rpc_request.h"

#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <stdexcept>
#include <utility>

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

Rpc_request_builder::Rpc_request_builder(std::int32_t request_id, const std::string& recipient)
    : message_(std::make_shared<pbc::MessageBase>())
{
    pbc::RequestBase& request = *message_->mutable_request();
    request.set_id(request_id);
    request.set_type(pbc::REMOTE_PROCEDURE_CALL);
    body_ = request.MutableExtension(pbc::RPCRequestMessage::RPCRequest);
    if (!recipient.empty())
        body_->set_recipient(recipient);
}

pbc::RPCRequest& Rpc_request_builder::add_request(std::int32_t call_number, const std::string& method)
{
    if (!body_)
        throw std::logic_error("Rpc_request_builder: the message was released.");
    current_ = body_->add_requests();
    current_->set_id(call_number);
    current_->set_method(method);
    return *current_;
}

void Rpc_request_builder::add_input(const std::string& name, const std::string& text)
{
    if (!current_)
        throw std::logic_error("Rpc_request_builder: an input needs a call to belong to.");
    pbc::Property& property = *current_->add_properties();
    property.set_key(name);
    property.add_values()->set_stringvalue(text);
}

std::shared_ptr<pbc::MessageBase> Rpc_request_builder::release()
{
    body_ = nullptr;
    current_ = nullptr;
    return std::move(message_);
}

void for_each_rpc_response(const pbc::MessageBase& message,
                           const std::function<void(const pbc::RPCResponse&)>& callback)
{
    const pbc::ResponseBase& response = message.response();
    if (!response.HasExtension(pbc::RPCResponseMessage::RPCResponse))
        return;
    // A copy, so that the callback may change the message it came from.
    const pbc::RPCResponseMessage answers = response.GetExtension(pbc::RPCResponseMessage::RPCResponse);
    for (const auto& answer : answers.response())
        callback(answer);
}

std::set<std::string> rpc_response_valid_values(const pbc::RPCResponse& response, const std::string& name)
{
    std::set<std::string> values;
    for (const auto& definition : response.properties())
    {
        if (definition.name() == name)
            values.insert(definition.validvalues().begin(), definition.validvalues().end());
    }
    return values;
}

std::vector<std::string> rpc_response_property_texts(const pbc::RPCResponse& response, const std::string& key)
{
    std::vector<std::string> texts;
    for (const auto& property : response.propertyvalues())
    {
        if (property.key() != key)
            continue;
        for (const auto& value : property.values())
        {
            if (value.has_stringvalue())
                texts.push_back(value.stringvalue());
        }
    }
    return texts;
}

} // namespace keldo::cmp

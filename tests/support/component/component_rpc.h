// One RPC request handed straight to a component's control-message handler
// (or another answerer's), as the RPC node would deliver it; the test expects
// exactly one response.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/cmp/rpc_request.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{

// A REMOTE_PROCEDURE_CALL request of one call to the recipient.
inline pb::controlmessages::v1::MessageBase
rpc_request(const std::string& recipient, const std::string& method, const std::vector<std::string>& args)
{
    cmp::Rpc_request_builder builder(7, recipient);
    auto& request = builder.add_request(1, method);
    for (const auto& arg : args)
        request.add_args(arg);
    return std::move(*builder.release());
}

// The one response of the answered request (empty when there is none).
inline pb::controlmessages::v1::RPCResponse
single_rpc_response(const pb::controlmessages::v1::MessageBase& message)
{
    namespace proto = pb::controlmessages::v1;
    const auto& responses = message.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
    EXPECT_EQ(responses.response_size(), 1);
    return responses.response_size() ? responses.response(0) : proto::RPCResponse();
}

inline pb::controlmessages::v1::RPCResponse
component_rpc(cmp::Component& component, const std::string& method, const std::vector<std::string>& args)
{
    auto message = rpc_request(component.instance_id(), method, args);
    component.process_control_message(message);
    return single_rpc_response(message);
}

} // namespace keldo::test

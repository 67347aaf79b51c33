// One RPC request handed straight to a component's control-message handler,
// as the RPC node would deliver it; the test expects exactly one response.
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

inline pb::controlmessages::v1::RPCResponse
component_rpc(cmp::Component& component, const std::string& method, const std::vector<std::string>& args)
{
    namespace proto = pb::controlmessages::v1;
    cmp::Rpc_request_builder builder(7, component.instance_id());
    auto& request = builder.add_request(1, method);
    for (const auto& arg : args)
        request.add_args(arg);
    proto::MessageBase message = std::move(*builder.release());
    component.process_control_message(message);
    const auto& responses = message.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
    EXPECT_EQ(responses.response_size(), 1);
    return responses.response_size() ? responses.response(0) : proto::RPCResponse();
}

} // namespace keldo::test

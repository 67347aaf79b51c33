#include "keldo/cmp/rpc_request.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <gtest/gtest.h>

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;

pbc::MessageBase request_of_type(pbc::MessageType type)
{
    pbc::MessageBase message;
    message.mutable_request()->set_id(7);
    message.mutable_request()->set_type(type);
    return message;
}

TEST(Rpc_recipient, PresentOnlyForAnAddressedRpcRequest)
{
    pbc::MessageBase addressed = request_of_type(pbc::REMOTE_PROCEDURE_CALL);
    addressed.mutable_request()->MutableExtension(pbc::RPCRequestMessage::RPCRequest)->set_recipient("clock");
    EXPECT_EQ(keldo::cmp::rpc_recipient(addressed), std::optional<std::string>("clock"));

    pbc::MessageBase empty_name = request_of_type(pbc::REMOTE_PROCEDURE_CALL);
    empty_name.mutable_request()->MutableExtension(pbc::RPCRequestMessage::RPCRequest)->set_recipient("");
    EXPECT_EQ(keldo::cmp::rpc_recipient(empty_name), std::optional<std::string>(""));

    pbc::MessageBase unaddressed = request_of_type(pbc::REMOTE_PROCEDURE_CALL);
    unaddressed.mutable_request()->MutableExtension(pbc::RPCRequestMessage::RPCRequest)->add_requests();
    EXPECT_FALSE(keldo::cmp::rpc_recipient(unaddressed));

    pbc::MessageBase other_type = request_of_type(pbc::PING);
    other_type.mutable_request()
        ->MutableExtension(pbc::RPCRequestMessage::RPCRequest)
        ->set_recipient("clock");
    EXPECT_FALSE(keldo::cmp::rpc_recipient(other_type));

    EXPECT_FALSE(keldo::cmp::rpc_recipient(request_of_type(pbc::REMOTE_PROCEDURE_CALL)));
    EXPECT_FALSE(keldo::cmp::rpc_recipient(pbc::MessageBase()));
}

TEST(Make_resource_manager_query, AsksTheResourceManagerAboutAnEndpoint)
{
    const auto message = keldo::cmp::make_resource_manager_query(
        "keldo::lyr::msg::sys::pimpl::Discoverable_system_node", "udp://*:5555", 65541, 0);
    ASSERT_TRUE(message->IsInitialized());
    EXPECT_EQ(message->request().id(), 0);
    EXPECT_EQ(message->request().type(), pbc::REMOTE_PROCEDURE_CALL);
    EXPECT_EQ(keldo::cmp::rpc_recipient(*message),
              std::optional<std::string>("keldo::xtn::rsm::Resource_manager"));
    const auto& rpc = message->request().GetExtension(pbc::RPCRequestMessage::RPCRequest);
    ASSERT_EQ(rpc.requests_size(), 1);
    const auto& call = rpc.requests(0);
    EXPECT_EQ(call.method(), "query_resource_manager");
    ASSERT_EQ(call.args_size(), 3);
    EXPECT_EQ(call.args(0), "keldo::lyr::msg::sys::pimpl::Discoverable_system_node");
    EXPECT_EQ(call.args(1), "udp://*:5555");
    EXPECT_EQ(call.args(2), "65541");
    EXPECT_FALSE(call.has_id());
    EXPECT_EQ(call.properties_size(), 0);
}

} // namespace

/*
 * Checks the building and reading of remote procedure call messages, whose content travels in
 * protobuf extensions of a request or a response. The first tests cover finding the recipient of a
 * request and a ready-made query to the resource manager. The builder tests then add calls and
 * their inputs in order and take the finished message with release. The last test goes the other
 * way: it fills response messages by hand and reads answers, valid values and texts out of them.
 */
#include "keldo/cmp/rpc_request.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <gtest/gtest.h>

namespace
{

namespace pbc = keldo::pb::controlmessages::v1;

// Sets the id and type and leaves the RPC extension out, so a test decides whether
// MutableExtension creates it.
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

    // An empty recipient that was set still counts as present, so the result is an empty string
    // and not an empty optional.
    pbc::MessageBase empty_name = request_of_type(pbc::REMOTE_PROCEDURE_CALL);
    empty_name.mutable_request()->MutableExtension(pbc::RPCRequestMessage::RPCRequest)->set_recipient("");
    EXPECT_EQ(keldo::cmp::rpc_recipient(empty_name), std::optional<std::string>(""));

    pbc::MessageBase unaddressed = request_of_type(pbc::REMOTE_PROCEDURE_CALL);
    // Adding a call brings the extension into being while its recipient stays unset.
    unaddressed.mutable_request()->MutableExtension(pbc::RPCRequestMessage::RPCRequest)->add_requests();
    EXPECT_FALSE(keldo::cmp::rpc_recipient(unaddressed));

    // The type decides first: a PING carries no recipient even when the extension holds one.
    pbc::MessageBase other_type = request_of_type(pbc::PING);
    other_type.mutable_request()
        ->MutableExtension(pbc::RPCRequestMessage::RPCRequest)
        ->set_recipient("clock");
    EXPECT_FALSE(keldo::cmp::rpc_recipient(other_type));

    // Neither a request without the extension nor a message without a request is an error; both
    // give an empty optional.
    EXPECT_FALSE(keldo::cmp::rpc_recipient(request_of_type(pbc::REMOTE_PROCEDURE_CALL)));
    EXPECT_FALSE(keldo::cmp::rpc_recipient(pbc::MessageBase()));
}

TEST(Make_resource_manager_query, AsksTheResourceManagerAboutAnEndpoint)
{
    const auto message = keldo::cmp::make_resource_manager_query(
        "keldo::lyr::msg::sys::pimpl::Discoverable_system_node", "udp://*:5555", 65541, 0);
    // IsInitialized is true once the required fields of the message are set, without which
    // protobuf would not serialise it properly.
    ASSERT_TRUE(message->IsInitialized());
    EXPECT_EQ(message->request().id(), 0);
    EXPECT_EQ(message->request().type(), pbc::REMOTE_PROCEDURE_CALL);
    EXPECT_EQ(keldo::cmp::rpc_recipient(*message),
              std::optional<std::string>("keldo::xtn::rsm::Resource_manager"));
    const auto& rpc = message->request().GetExtension(pbc::RPCRequestMessage::RPCRequest);
    ASSERT_EQ(rpc.requests_size(), 1);
    const auto& call = rpc.requests(0);
    EXPECT_EQ(call.method(), "query_resource_manager");
    // The arguments go as texts in a fixed order, the number 65541 in decimal. The call has no id
    // and no properties, in contrast to those made by Rpc_request_builder.
    ASSERT_EQ(call.args_size(), 3);
    EXPECT_EQ(call.args(0), "keldo::lyr::msg::sys::pimpl::Discoverable_system_node");
    EXPECT_EQ(call.args(1), "udp://*:5555");
    EXPECT_EQ(call.args(2), "65541");
    EXPECT_FALSE(call.has_id());
    EXPECT_EQ(call.properties_size(), 0);
}

} // namespace

namespace builder
{

namespace pbc = keldo::pb::controlmessages::v1;
using keldo::cmp::Rpc_request_builder;

TEST(Rpc_request_builder, an_empty_builder_gives_an_rpc_request_without_recipient_or_calls)
{
    Rpc_request_builder builder(7, "");
    const auto message = builder.release();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->request().id(), 7);
    EXPECT_EQ(message->request().type(), pbc::REMOTE_PROCEDURE_CALL);
    const auto& body = message->request().GetExtension(pbc::RPCRequestMessage::RPCRequest);
    // The builder takes an empty name as no recipient and leaves the field unset, so presence
    // tells the two apart for a reader.
    EXPECT_FALSE(body.has_recipient());
    EXPECT_EQ(body.requests_size(), 0);
    // release hands the message over, so a builder serves for one message and a second release
    // gives null.
    EXPECT_EQ(builder.release(), nullptr);
}

TEST(Rpc_request_builder, inputs_belong_to_the_call_added_before_them)
{
    Rpc_request_builder builder(3, "clock_1");
    // An input is attached to the latest call, so without a call there is nothing to hold it.
    EXPECT_THROW(builder.add_input("x", "1"), std::logic_error);
    builder.add_request(1, "set");
    builder.add_input("frequency", "2.5");
    builder.add_input("phase", "0");
    builder.add_request(2, "get");
    // An empty text is still an input and adds a property.
    builder.add_input("frequency", "");
    const auto message = builder.release();
    // body refers into message, which has to stay alive while it is read.
    const auto& body = message->request().GetExtension(pbc::RPCRequestMessage::RPCRequest);
    EXPECT_EQ(body.recipient(), "clock_1");
    ASSERT_EQ(body.requests_size(), 2);
    EXPECT_EQ(body.requests(0).id(), 1);
    EXPECT_EQ(body.requests(0).method(), "set");
    ASSERT_EQ(body.requests(0).properties_size(), 2);
    EXPECT_EQ(body.requests(0).properties(1).key(), "phase");
    // An input becomes one property with the name as key and a single string value; "2.5" stays
    // text and is not turned into a number.
    ASSERT_EQ(body.requests(0).properties(0).values_size(), 1);
    EXPECT_EQ(body.requests(0).properties(0).values(0).stringvalue(), "2.5");
    EXPECT_EQ(body.requests(1).method(), "get");
    // The second "frequency" belongs to "get" and leaves the two properties of "set" as they were.
    EXPECT_EQ(body.requests(1).properties_size(), 1);
    EXPECT_TRUE(message->IsInitialized());
}

TEST(Rpc_responses, answers_are_visited_in_order_and_read_by_name)
{
    pbc::MessageBase none;
    // A response without the RPC extension has no answers, so the callback is not run.
    none.mutable_response()->set_responseto(1);
    int calls = 0;
    keldo::cmp::for_each_rpc_response(none, [&](const pbc::RPCResponse&) { ++calls; });
    EXPECT_EQ(calls, 0);

    pbc::MessageBase answered;
    auto& body = *answered.mutable_response()->MutableExtension(pbc::RPCResponseMessage::RPCResponse);
    for (int id : {4, 5, 6})
        body.add_response()->set_id(id);
    std::vector<int> ids;
    keldo::cmp::for_each_rpc_response(answered, [&](const pbc::RPCResponse& r) { ids.push_back(r.id()); });
    EXPECT_EQ(ids, (std::vector<int>{4, 5, 6}));
    // The braces make an empty std::function, which throws when it is called for the first answer.
    EXPECT_THROW(keldo::cmp::for_each_rpc_response(answered, {}), std::bad_function_call);

    pbc::RPCResponse response;
    // Two definitions share the name "Sample". Their valid values are merged into one sorted set,
    // so "a", present in both, appears once.
    for (const auto& values : {std::vector<std::string>{"b", "a"}, std::vector<std::string>{"c", "a"}})
    {
        auto& definition = *response.add_properties();
        definition.set_name("Sample");
        for (const auto& v : values)
            definition.add_validvalues(v);
    }
    response.add_properties()->set_name("Other");
    // Index 2 is "Other", after the two definitions of "Sample"; its "z" must not show up in the
    // result.
    response.mutable_properties(2)->add_validvalues("z");
    EXPECT_EQ(keldo::cmp::rpc_response_valid_values(response, "Sample"),
              (std::set<std::string>{"a", "b", "c"}));

    auto& texts = *response.add_propertyvalues();
    texts.set_key("Sample");
    texts.add_values()->set_stringvalue("one");
    // This value holds a blob and no text. It is skipped, and the texts around it keep their
    // order.
    texts.add_values()->mutable_blobvalue();
    texts.add_values()->set_stringvalue("two");
    response.add_propertyvalues()->set_key("Other");
    response.mutable_propertyvalues(1)->add_values()->set_stringvalue("no");
    EXPECT_EQ(keldo::cmp::rpc_response_property_texts(response, "Sample"),
              (std::vector<std::string>{"one", "two"}));
}

} // namespace builder

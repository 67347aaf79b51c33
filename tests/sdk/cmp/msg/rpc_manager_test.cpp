/*
 * Drives the RPC manager with protobuf control messages and checks the answers it writes back into
 * the same message. A request message carries a list of calls; each call is dispatched by method
 * name and gets its own response with errors and property values. The manager is tested inside a
 * component, where it works on the component's properties besides its own, and stand-alone, where
 * it has only a name and its own properties. The helpers build the messages and flatten the
 * responses into plain strings, so that most tests can compare them with tables.
 */
#include "keldo/cmp/msg/rpc_manager.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "support/component/probe_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace
{

namespace proto = keldo::pb::controlmessages::v1;
using keldo::cmp::Property;
using keldo::cmp::Property_value;
using keldo::cmp::msg::base_property_ids;
using keldo::cmp::msg::Rpc_manager;

// The type of the value passed in becomes the type of the property: 25.0 gives a floating-point
// property, a Secret gives one that is masked in responses. Range and dependencies stay empty.
std::unique_ptr<Property> text_property(const char* name, Property_value value)
{
    return std::make_unique<Property>(keldo::Message_text(name), keldo::Message_text(""), std::move(value),
                                      keldo::cmp::Property_value_range(), keldo::cmp::Property_dependencies(),
                                      keldo::cmp::default_property_attributes(),
                                      keldo::cmp::Property_attributes(), Property::single);
}

// A component that answers RPC: "get_capabilities", "get", a "set" of its own
// and a method that throws.
class Rpc_component : public keldo::test::Probe_component
{
  public:
    // The base class is constructed first, so its component info and property set already exist
    // when rpc takes them.
    Rpc_component()
        : Probe_component(keldo::test::make_component_info("test::Clock", "Clock", {}, {}, 0), values()),
          rpc(get_component_info(), &properties())
    {
        // Added after rpc received the address of the property set. The manager still finds both
        // properties, because it looks them up when a request arrives.
        add_property("frequency", text_property("Frequency", Property_value(25.0)));
        add_property("password", text_property("Password", Property_value(keldo::auth::Secret("hunter2"))));
        // This one goes into the manager's own properties, not the component's, yet "get" and
        // "get_capabilities" deal with both groups alike.
        rpc.add_property("rpc_only", text_property("RPC only", Property_value(std::string("own"))));
        // The ids passed here are hidden: the base properties are left out of the capabilities,
        // and a "get" for one of them returns no value.
        rpc.add_get_capabilities_method(base_property_ids());
        rpc.add_get_property_values_method(base_property_ids());
        // The handler captures this, so it is valid only as long as the component stays at its
        // address.
        rpc.add_method([this](const keldo::cmp::msg::Rpc_request& request,
                              keldo::cmp::msg::Rpc_response& response) { set_value(request, response); },
                       Rpc_manager::set_property_value_method_info());
        rpc.set_method("boom",
                       [](const keldo::cmp::msg::Rpc_request&, keldo::cmp::msg::Rpc_response&)
                       { throw std::runtime_error("kaput"); },
                       {"Boom", "Throws.", {"nothing"}});
    }

    void process_control_message(proto::MessageBase& message) override
    {
        rpc.process_control_message(message);
    }

    Rpc_manager rpc;

  private:
    // Static because it is called for the base class constructor's arguments, before this object's
    // own members exist. The local static map is built once and stays alive, so the returned
    // pointer remains valid.
    static const keldo::cmp::Property_id_to_value_map* values()
    {
        static const auto map = keldo::test::base_values("c1");
        return &map;
    }

    void set_value(const keldo::cmp::msg::Rpc_request& request, keldo::cmp::msg::Rpc_response& response)
    {
        // Binds the request to its response, so that errors reported through call end up in the
        // response with the manager and method names in front.
        const auto call = rpc.make_call(request, &response);
        const std::string* id = call.get_argument(0);
        const std::string* text = call.get_argument(1);
        // No error is reported here because get_argument has already done so: a "set" with just
        // "frequency" is answered with "No arg with index 1."
        if (!id || !text)
            return;
        const auto property = properties().find_property(*id);
        if (!property)
            return call.report_error("Unknown property.");
        try
        {
            // The text is converted to the property's existing type, so "30" is stored as the
            // number 30.0, and "fast" throws before the property is changed.
            property->set_value(keldo::cmp::property_value_from_string(*text, property->value_type()));
        }
        catch (const std::exception& e)
        {
            // There is deliberately no return after this: the handler below still adds the current
            // value. After a failed "fast" the caller thus receives both the error and the
            // unchanged "30".
            call.report_exception("Unable to set value", e);
        }
        rpc.make_set_property_value_handler(base_property_ids())(request, response);
    }
};

struct Call
{
    std::string method; // empty: no method field
    std::vector<std::string> args;
};

proto::MessageBase rpc_message(const std::vector<Call>& calls)
{
    proto::MessageBase message;
    message.mutable_request()->set_id(41);
    message.mutable_request()->set_type(proto::REMOTE_PROCEDURE_CALL);
    auto& body = *message.mutable_request()->MutableExtension(proto::RPCRequestMessage::RPCRequest);
    body.set_recipient("c1");
    // Ids count up from 1 in the order of the calls, which lets the tests match responses to
    // requests. They are independent of the message id 41.
    int id = 1;
    for (const Call& call : calls)
    {
        auto& request = *body.add_requests();
        // Assigned even to a call without a method, so its error response can still be matched.
        request.set_id(id++);
        if (!call.method.empty())
            request.set_method(call.method);
        for (const auto& arg : call.args)
            request.add_args(arg);
    }
    return message;
}

proto::RPCResponseMessage answer(keldo::cmp::Component& component, const std::vector<Call>& calls)
{
    proto::MessageBase message = rpc_message(calls);
    // The manager writes its response into the message it was given, so the same object is read
    // again below.
    component.process_control_message(message);
    EXPECT_EQ(message.response().responseto(), 41);
    EXPECT_EQ(message.response().type(), proto::REMOTE_PROCEDURE_CALL);
    // Returned by value, since message is destroyed at the end of this function.
    return message.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
}

std::vector<std::string> errors_of(const proto::RPCResponse& response)
{
    return {response.errors().begin(), response.errors().end()};
}

// Key and first value of every property value in the response.
std::vector<std::pair<std::string, std::string>> values_of(const proto::RPCResponse& response)
{
    std::vector<std::pair<std::string, std::string>> result;
    // A property without any value appears as an empty string, the same as one whose value is
    // empty.
    for (const auto& property : response.propertyvalues())
        result.emplace_back(property.key(), property.values_size() ? property.values(0).stringvalue() : "");
    return result;
}

using Values = std::vector<std::pair<std::string, std::string>>;

TEST(Rpc_manager, AnswersEachRequestWithItsTexts)
{
    // The rows share one component and depend on their order. "get" must see the initial 25 before
    // a later row sets 30, and the failed "fast" row must then still answer 30. Unknown and hidden
    // ids in a "get" are skipped without an error: of "nothing", "frequency" and "rpc_only" only
    // the last two are answered. The password is listed, but with the mask in place of its text.
    const struct
    {
        Call call;
        std::vector<std::string> errors;
        Values values;
    } cases[] = {
        {{"", {}}, {"Clock 'c1': No RPC method"}, {}},
        {{"frobnicate", {}}, {"Clock 'c1': Error in RPC method 'frobnicate': Unhandled RPC method."}, {}},
        {{"boom", {}}, {"Clock 'c1': Exception in RPC method 'boom': kaput"}, {}},
        {{"get", {"nothing", "frequency", "rpc_only"}}, {}, {{"frequency", "25"}, {"rpc_only", "own"}}},
        {{"get", {"instance_id", "user_data"}}, {}, {}},
        {{"get", {"password"}}, {}, {{"password", keldo::cmp::pb::secret_value_mask()}}},
        {{"set", {"frequency"}}, {"Clock 'c1': Error in RPC method 'set': No arg with index 1."}, {}},
        {{"set", {"frequency", "30"}}, {}, {{"frequency", "30"}}},
        {{"set", {"frequency", "fast"}},
         {"Clock 'c1': Exception in RPC method 'set': Unable to set value: keldo::cmp: \"fast\" is not a "
          "valid "
          "representation of a Double Precision Floating Point Number property value."},
         {{"frequency", "30"}}},
        {{"set", {"speed", "1"}}, {"Clock 'c1': Error in RPC method 'set': Unknown property."}, {}},
    };
    Rpc_component component;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call.method + (c.call.args.empty() ? "" : " " + c.call.args[0]));
        const auto responses = answer(component, {c.call});
        // Stops the test before response(0) is read from an empty list.
        ASSERT_EQ(responses.response_size(), 1);
        EXPECT_EQ(responses.response(0).id(), 1);
        EXPECT_EQ(errors_of(responses.response(0)), c.errors);
        EXPECT_EQ(values_of(responses.response(0)), c.values);
    }
    // Reading it as a double confirms that the text "30" was not stored as a string.
    EXPECT_EQ(std::get<double>(component.properties().get_property("frequency")->get_value()), 30.0);
}

TEST(Rpc_manager, LaterRequestsAreAnsweredAfterAFailure)
{
    // The two failing calls stand between two valid ones, so both an unknown method and a thrown
    // exception must leave the rest of the list to be processed. The last call is a "get" without
    // arguments, which yields neither errors nor values.
    Rpc_component component;
    const auto responses =
        answer(component, {{"get", {"frequency"}}, {"frobnicate", {}}, {"boom", {}}, {"get", {}}});
    ASSERT_EQ(responses.response_size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(responses.response(i).id(), i + 1);
    EXPECT_EQ(values_of(responses.response(0)), (Values{{"frequency", "25"}}));
    EXPECT_EQ(responses.response(1).errors_size(), 1);
    EXPECT_EQ(responses.response(2).errors_size(), 1);
    EXPECT_EQ(responses.response(3).errors_size(), 0);
    EXPECT_EQ(responses.response(3).propertyvalues_size(), 0);
}

TEST(Rpc_manager, CapabilitiesListPropertiesAndMethods)
{
    Rpc_component component;
    const auto responses = answer(component, {{"get_capabilities", {}}});
    const auto& response = responses.response(0);
    std::vector<std::string> ids;
    for (const auto& definition : response.properties())
        ids.push_back(definition.id());
    // The component's properties come before the manager's own, and the base ids do not appear.
    EXPECT_EQ(ids, (std::vector<std::string>{"frequency", "password", "rpc_only"}));
    // Index 1 is the password; its default value must be masked here just as its current value is
    // in a "get".
    EXPECT_EQ(response.properties(1).defaultvalue(), keldo::cmp::pb::secret_value_mask());

    std::vector<std::tuple<std::string, std::string, std::string, int>> methods;
    // Only the first twelve characters of a description are compared, so "Throws." remains whole
    // and the longer texts may change further on. The last number counts the input keys, one for
    // "boom".
    for (const auto& m : response.methoddescriptions())
        methods.emplace_back(m.name(), m.displayname(), m.description().substr(0, 12),
                             m.inputpropertykeys_size());
    // Sorting keeps this comparison independent of the order in which the methods were registered.
    std::sort(methods.begin(), methods.end());
    EXPECT_EQ(methods, (std::vector<std::tuple<std::string, std::string, std::string, int>>{
                           {"boom", "Boom", "Throws.", 1},
                           {"get", "Get RPC Property Values", "Return the v", 0},
                           {"get_capabilities", "Get RPC Capabilities", "Return a lis", 0},
                           {"set", "Set RPC Property Value", "Given the pr", 0},
                       }));
}

TEST(Rpc_manager, OtherMessagesAreLeftUntouched)
{
    Rpc_component component;
    // Each of the three messages lacks one condition for being handled: the first has a complete
    // body but the wrong type, the second has the right type but no RPC body, the third has no
    // request at all.
    proto::MessageBase other_type = rpc_message({{"get", {"frequency"}}});
    other_type.mutable_request()->set_type(proto::PING);
    proto::MessageBase without_body;
    without_body.mutable_request()->set_id(3);
    without_body.mutable_request()->set_type(proto::REMOTE_PROCEDURE_CALL);
    proto::MessageBase without_request;
    for (proto::MessageBase* message : {&other_type, &without_body, &without_request})
    {
        // The partial form does not insist on required fields, so the incomplete messages can be
        // serialized too.
        const std::string before = message->SerializePartialAsString();
        component.process_control_message(*message);
        EXPECT_FALSE(message->has_response());
        EXPECT_EQ(message->SerializePartialAsString(), before);
    }
}

TEST(Rpc_manager, StandAloneManagerUsesItsName)
{
    // Without component info, errors start with this name alone, as in "Scheduler_engine_node:
    // Error in ...", rather than with a component name and a quoted id.
    Rpc_manager manager("Scheduler_engine_node");
    manager.add_property("rpc-clients", text_property("Rpc.", Property_value(std::string("c1"))));
    manager.add_get_capabilities_method(base_property_ids());
    EXPECT_EQ(manager.get_instance_id(), "Scheduler_engine_node");

    // Only the capabilities method was registered, so "get" is refused as unhandled although the
    // property it asks for exists.
    proto::MessageBase message = rpc_message({{"get_capabilities", {}}, {"get", {"rpc-clients"}}});
    manager.process_control_message(message);
    const auto& responses = message.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
    ASSERT_EQ(responses.response_size(), 2);
    ASSERT_EQ(responses.response(0).properties_size(), 1);
    EXPECT_EQ(responses.response(0).properties(0).id(), "rpc-clients");
    EXPECT_EQ(
        errors_of(responses.response(1)),
        std::vector<std::string>{"Scheduler_engine_node: Error in RPC method 'get': Unhandled RPC method."});

    proto::RPCRequest request;
    request.set_method("set");
    proto::RPCResponse response;
    // A call can also be made without processing a message. A negative index is treated like a
    // missing argument: it gives null and an error that names the index.
    const auto call = manager.make_call(request, &response);
    EXPECT_EQ(call.get_argument(-1), nullptr);
    EXPECT_EQ(
        errors_of(response),
        std::vector<std::string>{"Scheduler_engine_node: Error in RPC method 'set': No arg with index -1."});
    // With a null response the error has nowhere to go and is dropped, but the missing argument is
    // still returned as null.
    const auto silent = manager.make_call(request, nullptr);
    EXPECT_EQ(silent.get_argument(0), nullptr);
}

// A stand-alone manager whose own properties are "rate" and the hidden "key".
std::unique_ptr<Rpc_manager> face_owner()
{
    auto manager = std::make_unique<Rpc_manager>("Face");
    manager->add_property("rate", text_property("Rate", Property_value(std::string("1"))));
    manager->add_property("key", text_property("Key", Property_value(std::string("k"))));
    return manager;
}

// The standard face lists the same methods, in the same order, as the calls
// that components made by hand before it.
TEST(Rpc_manager, PropertyFaceListsWhatTheHandMadeCallsListed)
{
    using keldo::cmp::msg::Rpc_get_method;
    using keldo::cmp::msg::Rpc_request;
    using keldo::cmp::msg::Rpc_response;
    const keldo::cmp::msg::Property_id_set hidden{"key"};
    const auto nothing = [](const Rpc_request&, Rpc_response&) {};
    // Registers the standard methods one by one in the given order. The "set" handler may do
    // nothing, because this test only reads the capabilities and never calls it.
    const auto by_hand = [&](Rpc_manager& manager, const std::vector<std::string>& order)
    {
        for (const auto& name : order)
        {
            if (name == "get_capabilities")
                manager.add_get_capabilities_method(hidden);
            else if (name == "get")
                manager.add_get_property_values_method(hidden);
            else
                manager.add_method(nothing, Rpc_manager::set_property_value_method_info());
        }
    };
    // The third column spells out the expected order, so before_set and after_set differ only in
    // where "get" stands. Without a set step no "set" may be listed.
    const struct
    {
        bool with_set;
        Rpc_get_method get;
        std::vector<std::string> order;
    } cases[] = {
        {true, Rpc_get_method::before_set, {"get_capabilities", "get", "set"}},
        {true, Rpc_get_method::after_set, {"get_capabilities", "set", "get"}},
        {true, Rpc_get_method::none, {"get_capabilities", "set"}},
        {false, Rpc_get_method::before_set, {"get_capabilities", "get"}},
        {false, Rpc_get_method::none, {"get_capabilities"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.order.back() + (c.with_set ? " with set" : ""));
        const auto face = face_owner();
        // An empty step stands for "no set method", so the type of the empty alternative matters:
        // it has to be a default-constructed Rpc_set_step.
        face->add_property_face(hidden,
                                c.with_set ? keldo::cmp::msg::Rpc_set_step(
                                                 [](const Rpc_request&, const keldo::cmp::msg::Rpc_call&) {})
                                           : keldo::cmp::msg::Rpc_set_step(),
                                c.get);
        // Added after the standard methods on both managers, as the position of a method counts in
        // the comparison below.
        face->set_method("play", nothing, {"Play", "Plays.", {}});
        const auto hand = face_owner();
        by_hand(*hand, c.order);
        hand->set_method("play", nothing, {"Play", "Plays.", {}});

        proto::MessageBase from_face = rpc_message({{"get_capabilities", {}}});
        proto::MessageBase from_hand = rpc_message({{"get_capabilities", {}}});
        face->process_control_message(from_face);
        hand->process_control_message(from_hand);
        const auto& listed = from_face.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
        ASSERT_EQ(listed.response_size(), 1);
        // The additional one is "play".
        EXPECT_EQ(listed.response(0).methoddescriptions_size(), static_cast<int>(c.order.size()) + 1);
        ASSERT_EQ(listed.response(0).properties_size(), 1);
        EXPECT_EQ(listed.response(0).properties(0).id(), "rate");
        // Comparing the serialized messages covers the names, descriptions and order of all
        // methods at once. This works because both requests were built alike and carry the same
        // ids.
        EXPECT_EQ(from_face.SerializePartialAsString(), from_hand.SerializePartialAsString());
    }
}

TEST(Rpc_manager, PropertyFaceSetRunsTheStepThenAnswers)
{
    const auto manager = face_owner();
    std::vector<std::string> steps;
    // The position of "get" is not given here, and the last row of the table shows that it is
    // registered by default. The step refers to steps and manager by reference, so both must exist
    // for as long as calls are processed.
    manager->add_property_face(
        {"key"},
        [&](const keldo::cmp::msg::Rpc_request& request, const keldo::cmp::msg::Rpc_call& call)
        {
            // Arguments 0 and 1 can be read unchecked, since the step does not run for a "set"
            // with fewer than two.
            steps.push_back(request.args(0));
            manager->properties().get_property(request.args(0))->set_value(Property_value(request.args(1)));
            if (request.args_size() > 2)
                call.report_error("Too many.");
        });
    // The rows build on each other: rate goes from 1 to 2 to 3. An error reported by the step does
    // not suppress the answer, so the third row returns both the error and the new "3". Setting
    // the hidden "key" succeeds without a value in the response, and "get" leaves it out as well.
    const struct
    {
        Call call;
        std::vector<std::string> errors;
        Values values;
    } cases[] = {
        {{"set", {"rate"}}, {}, {}},
        {{"set", {"rate", "2"}}, {}, {{"rate", "2"}}},
        {{"set", {"rate", "3", "extra"}}, {"Face: Error in RPC method 'set': Too many."}, {{"rate", "3"}}},
        {{"set", {"key", "x"}}, {}, {}},
        {{"get", {"rate", "key"}}, {}, {{"rate", "3"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.call.method + " " + c.call.args[0]);
        proto::MessageBase message = rpc_message({c.call});
        manager->process_control_message(message);
        const auto& responses = message.response().GetExtension(proto::RPCResponseMessage::RPCResponse);
        ASSERT_EQ(responses.response_size(), 1);
        EXPECT_EQ(errors_of(responses.response(0)), c.errors);
        EXPECT_EQ(values_of(responses.response(0)), c.values);
    }
    // Three entries for four "set" calls: the first call had only one argument and never reached
    // the step.
    EXPECT_EQ(steps, (std::vector<std::string>{"rate", "rate", "key"}));
    // Hiding affects what is reported, not what can be set, so the new value has to be read from
    // the property itself.
    EXPECT_EQ(std::get<std::string>(manager->properties().get_property("key")->get_value()), "x");
}

} // namespace

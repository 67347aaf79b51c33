/*
 * Sends control messages through endpoints onto a shared service bus and checks who gets them, who
 * answers and what the sender gets back. An endpoint puts a request on the bus and blocks until an
 * answer arrives or its wait runs out. Answering nodes turn the request into its response in
 * place, so request and answer share one handle. Test_node stands in for real services and can be
 * slow, silent or answer twice. Several checks depend on time, so the delays and waits in a test
 * must keep their relation to each other.
 */
#include "keldo/lyr/msg/sys/bridge_nodes.h"
#include "keldo/lyr/msg/sys/control_message_tracing.h"
#include "keldo/lyr/msg/sys/ping_service_node.h"
#include "keldo/lyr/msg/sys/synchronous_to_asynchronous_node.h"
#include "keldo/lyr/msg/system_v2/rpc_node.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"
#include "keldo/pb/controlmessages/v1/ServiceInstance.pb.h"

#include "support/captured_log.h"
#include "support/service/bridged_processor.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using namespace keldo::lyr::msg;
namespace v1 = keldo::pb::controlmessages::v1;
using namespace std::chrono_literals;

namespace
{
using keldo::test::request_message;

// A null recipient leaves the field unset, which the RPC node treats as a request for every
// target.
sys::Message_handle rpc_request(int id, const char* recipient)
{
    auto handle = request_message(v1::REMOTE_PROCEDURE_CALL, id);
    auto* body = handle->write()->mutable_request()->MutableExtension(v1::RPCRequestMessage::RPCRequest);
    if (recipient)
        body->set_recipient(recipient);
    return handle;
}

// A node that records what it gets and answers after a delay (or not at all).
class Test_node
{
  public:
    // The handler captures this along with copies of the settings, so a node must stay where it
    // was built. The empty type list some tests pass means that it subscribes to nothing and is
    // reached only when addressed.
    Test_node(const std::string& name, std::shared_ptr<sys::Service_bus> bus,
              std::vector<v1::MessageType> types, bool answers = true, std::chrono::milliseconds delay = 0ms,
              int answers_per_request = 1)
        : node_(name, std::move(bus), types,
                [=](const sys::Message_ptr& m) { handle(m, answers, delay, answers_per_request); })
    {
    }
    // Detaches while the counters still exist, since the handler writes to them.
    ~Test_node() { node_.detach(); }

    // Atomic because the tests poll the counters while the handler may be running on another
    // thread.
    std::atomic<int> requests{0};
    std::atomic<int> answers_seen{0};
    std::atomic<std::uint64_t> last_expected{0};
    const sys::Node& node() const { return node_; }

  private:
    void handle(const sys::Message_ptr& message, bool answers, std::chrono::milliseconds delay, int count)
    {
        // Answers are only counted. Replying to one would treat it as a new request.
        if (message->is_response)
        {
            ++answers_seen;
            return;
        }
        ++requests;
        last_expected = message->expected_answers.load();
        if (!answers)
            return;
        // Sleeps inside the handler, so the node is busy for this time and its answer comes late.
        std::this_thread::sleep_for(delay);
        // Rewrites the request itself into its response. The sender's own handle therefore shows
        // the answer, even one that arrives after the sender stopped waiting.
        keldo::pb::controlmessages::make_response(*message->message->write());
        // More than one round sends the same message again, as a node that answers twice would.
        for (int i = 0; i < count; ++i)
            node_.reply(message);
    }

    // Declared last so that the counters are initialised before the node can deliver a message to
    // the handler.
    sys::Node node_;
};

using Endpoint = keldo::test::Bridged_endpoint;
} // namespace

TEST(Routing, waits_by_request_type)
{
    EXPECT_EQ(
        sys::Synchronous_to_asynchronous_node::wait_for(request_message(v1::LIST_PIPELINE_COMPONENTS, 1)),
        10s);
    EXPECT_EQ(sys::Synchronous_to_asynchronous_node::wait_for(request_message(v1::GET_SYSTEM_CATALOG, 1)),
              10s);
    EXPECT_EQ(sys::Synchronous_to_asynchronous_node::wait_for(request_message(v1::LOAD_COMPONENTS, 1)), 200s);
    EXPECT_EQ(sys::Synchronous_to_asynchronous_node::wait_for(request_message(v1::PING, 1)), 5s);
    // A message without a request has no type to choose by and gets the default wait.
    EXPECT_EQ(sys::Synchronous_to_asynchronous_node::wait_for(sys::make_message_handle()), 5s);
}

TEST(Routing, ping_is_answered_point_to_point_with_the_header_only)
{
    auto bus = std::make_shared<sys::Service_bus>();
    sys::pimpl::Ping_service_node ping(bus);
    // Subscribes to PING without answering, so it would notice if the answer were broadcast
    // instead of sent to the asker.
    Test_node watcher("System_V2", bus, {v1::PING}, false);
    Endpoint endpoint(bus);

    const auto sent = request_message(v1::PING, 42);
    const auto answer = endpoint.processor.request(sent);
    ASSERT_EQ(answer.get(), sent.get());
    const auto control = answer->read();
    ASSERT_TRUE(control->has_response());
    EXPECT_EQ(control->response().responseto(), 42);
    EXPECT_EQ(control->response().type(), v1::PING);
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    // ListFields reports only the fields that are set. Two means the request id and the type, with
    // no extension added.
    control->response().GetReflection()->ListFields(control->response(), &fields);
    EXPECT_EQ(fields.size(), 2u);
    // The watcher got the request, never the answer.
    EXPECT_TRUE(keldo::test::wait_until([&] { return watcher.requests == 1; }));
    // An answer that should not come cannot be waited for, so this leaves time for a stray one to
    // arrive.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(watcher.answers_seen, 0);
}

// A PING that asks for the service's instance id gets it, the same in every
// answer of one service; a plain one (above) gets the header alone.
TEST(Routing, a_ping_that_asks_for_the_instance_id_gets_the_same_one_each_time)
{
    auto bus = std::make_shared<sys::Service_bus>();
    sys::pimpl::Ping_service_node ping(bus);
    Endpoint endpoint(bus);
    std::vector<std::string> ids;
    for (int id : {1, 2})
    {
        const auto sent = request_message(v1::PING, id);
        sent->write()->mutable_request()->SetExtension(v1::ServiceInstance::AskInstanceId, true);
        const auto control = endpoint.processor.request(sent)->read();
        ASSERT_TRUE(control->has_response());
        ASSERT_TRUE(control->response().HasExtension(v1::ServiceInstance::InstanceId));
        ids.push_back(control->response().GetExtension(v1::ServiceInstance::InstanceId));
    }
    // Two empty ids would also be equal, so the first must be shown to hold something.
    EXPECT_FALSE(ids[0].empty());
    EXPECT_EQ(ids[0], ids[1]);
}

TEST(Routing, a_type_without_answering_node_comes_back_unanswered)
{
    auto bus = std::make_shared<sys::Service_bus>();
    Endpoint endpoint(bus);
    const auto sent = request_message(v1::LIST_GRABBER_PLUGINS, 1);
    const auto started = std::chrono::steady_clock::now();
    const auto answer = endpoint.processor.send_and_wait(sent, 300ms);
    // With no node to answer, the sender waits out its full time and then gets its own request
    // back unchanged.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(answer.get(), sent.get());
    EXPECT_FALSE(answer->read()->has_response());
}

TEST(Routing, late_and_duplicate_answers_are_logged_and_dropped)
{
    keldo::test::Captured_log log;
    auto bus = std::make_shared<sys::Service_bus>();
    Test_node slow("slow", bus, {v1::GET_PIPELINE}, true, 400ms);
    // Answers at once, but with two copies: the first completes the request and the second is
    // surplus.
    Test_node twice("twice", bus, {v1::GET_RUNNING_STATE}, true, 0ms, 2);
    Endpoint endpoint(bus);

    const auto late = request_message(v1::GET_PIPELINE, 1);
    // The wait of 100 ms ends well before the slow node's 400 ms, so this request returns
    // unanswered while its answer is still on the way.
    EXPECT_FALSE(endpoint.processor.send_and_wait(late, 100ms)->read()->has_response());
    // Another request before the late answer arrives: that answer is foreign now.
    const auto doubled = request_message(v1::GET_RUNNING_STATE, 2);
    EXPECT_TRUE(endpoint.processor.send_and_wait(doubled, 2s)->read()->has_response());
    const std::string frame = "keldo::util::bus::Synchronous_to_asynchronous_node::receive: ";
    // The surplus answer can be handled after the request has returned, so the log is polled
    // instead of being read once.
    EXPECT_TRUE(keldo::test::wait_until(
        [&]
        {
            return log.contains(frame + "Multiple return messages in response to control message of type "
                                        "GET_RUNNING_STATE.") &&
                   log.contains(frame +
                                "Return message dropped of control message of type GET_RUNNING_STATE.");
        }));
}

TEST(Routing, a_late_answer_to_the_latest_request_is_taken_silently)
{
    // Captures from Warning upwards, so the late answer may still leave lines of lower severity.
    keldo::test::Captured_log log(keldo::log::Severity::Warning);
    auto bus = std::make_shared<sys::Service_bus>();
    Test_node slow("slow", bus, {v1::GET_PIPELINE}, true, 200ms);
    Endpoint endpoint(bus);
    const auto sent = request_message(v1::GET_PIPELINE, 1);
    EXPECT_FALSE(endpoint.processor.send_and_wait(sent, 20ms)->read()->has_response());
    // No other request follows, so the late answer still belongs to the latest one. It shows up in
    // the handle the sender kept.
    EXPECT_TRUE(keldo::test::wait_until([&] { return sent->read()->has_response(); }));
    // Gives a warning written just after the answer time to appear before the log is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(log.messages().empty());
}

TEST(Routing, two_endpoints_are_served_at_the_same_time)
{
    auto bus = std::make_shared<sys::Service_bus>();
    Test_node slow("slow", bus, {v1::GET_PIPELINE}, true, 500ms);
    sys::pimpl::Ping_service_node ping(bus);
    Endpoint network(bus);
    Endpoint serial(bus);
    std::thread waiting([&] { network.processor.request(request_message(v1::GET_PIPELINE, 1)); });
    // Lets the slow request get under way first; otherwise the PING could simply overtake it.
    std::this_thread::sleep_for(50ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(serial.processor.request(request_message(v1::PING, 2))->read()->has_response());
    // If the PING had to queue behind the slow request, it would wait for the remaining 450 ms or
    // so of the 500. Staying under 400 ms shows that the two are served side by side.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 400ms);
    waiting.join();
}

TEST(Routing, node_names_are_unique_on_the_service_bus)
{
    auto bus = std::make_shared<sys::Service_bus>();
    sys::pimpl::Ping_service_node ping(bus);
    // The node's bus name is fixed, so a second one on the same bus collides with the first.
    EXPECT_THROW(sys::pimpl::Ping_service_node second(bus), keldo::First_already_present);
    // The node is registered under PING_REPLY, and a lookup by that name gives its id. An unknown
    // name gives an empty result instead of an exception.
    EXPECT_EQ(bus->find_id("PING_REPLY"), ping.node().id());
    EXPECT_FALSE(bus->find_id("nobody"));
    // A node cannot exist without a bus, so a null one is refused on construction.
    EXPECT_THROW(sys::Node("x", nullptr, {}, [](const sys::Message_ptr&) {}), keldo::Invalid_pointer);
}

TEST(Rpc_node, routes_by_the_longest_prefix_and_spreads_requests_without_recipient)
{
    auto bus = std::make_shared<sys::Service_bus>();
    system_v2::pimpl::Rpc_node rpc(bus);
    Test_node engine("SCHEDULER_ENGINE_SERVICE", bus, {});
    Test_node provider("EXTENSION_PROVIDER_NODE", bus, {});
    // The empty prefix matches every recipient and so serves as the fallback. The target nodes
    // must already be on the bus when their routes are added.
    rpc.add_prefix_route("", "SCHEDULER_ENGINE_SERVICE");
    rpc.add_prefix_route("keldo::xtn::", "EXTENSION_PROVIDER_NODE");
    rpc.add_prefix_route("nothing", "UNKNOWN_NODE");
    // The third route names a node that is not on the bus, so it is left out.
    EXPECT_EQ(rpc.routes().size(), 2u);
    Endpoint endpoint(bus);

    // This recipient matches both the empty prefix and "keldo::xtn::", and the longer one decides.
    // "clock_1" below matches only the empty one.
    EXPECT_TRUE(endpoint.processor.request(rpc_request(1, "keldo::xtn::rsm::Resource_manager"))
                    ->read()
                    ->has_response());
    EXPECT_EQ(provider.requests, 1);
    EXPECT_TRUE(endpoint.processor.request(rpc_request(2, "clock_1"))->read()->has_response());
    EXPECT_EQ(engine.requests, 1);

    // Without recipient: both targets, each told how many answer together.
    endpoint.processor.request(rpc_request(3, nullptr));
    // One answer may be enough to complete the request, so the other target may still be at work
    // when it returns.
    EXPECT_TRUE(keldo::test::wait_until([&] { return engine.requests == 2 && provider.requests == 2; }));
    EXPECT_EQ(engine.last_expected, 2u);
}

TEST(Rpc_node, trace_block)
{
    sys::Message message;
    message.receiver = 7;
    message.broadcast = false;
    std::ostringstream out;
    system_v2::pimpl::Rpc_node::trace(std::string("clock"), message, out);
    // The receiver's number is printed as the return address, and the flag as 0 or 1.
    EXPECT_EQ(out.str(), "\nRpc_node::trace\nRecipient: clock\nBroadcast: 0\nReturn address: 7\n");
}

TEST(Tracing, describes_control_messages)
{
    EXPECT_EQ(sys::describe_control_message(request_message(v1::LOAD_COMPONENTS, 1)),
              "control message of type LOAD_COMPONENTS");
    // The type is read from requests only: a response that does carry one is still described as
    // unknown, and so is an empty handle.
    v1::MessageBase answer;
    answer.mutable_response()->set_responseto(1);
    answer.mutable_response()->set_type(v1::PING);
    EXPECT_EQ(sys::describe_control_message(sys::make_message_handle(answer)),
              "control message of unknown type");
    EXPECT_EQ(sys::describe_control_message(sys::Message_handle()), "control message of unknown type");
}

TEST(Tracing, prints_the_json_text_and_the_number_of_events)
{
    v1::MessageBase answer;
    answer.mutable_response()->set_responseto(3);
    answer.mutable_response()->set_type(v1::PING);
    std::ostringstream out;
    sys::print_upstream_message(sys::make_message_handle(answer), out);
    // The type is printed as the number of its enum value, not as its name. The last line is the
    // number of events, zero for this response.
    EXPECT_EQ(out.str(), "{\"Response\": {\"ResponseTo\": 3, \"Type\": 58}}\n0\n");
}

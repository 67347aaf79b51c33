// The ping and capabilities clients of a client layer, driven with synthetic
// time points: their state machines, texts, requests and the events they
// publish; and the network client's choice of link and wait, and its serial
// link against a device played by the test over a pseudo-terminal pair.
#include "keldo/lyr/msg/sys/capabilities_client_node.h"
#include "keldo/lyr/msg/sys/network_client_node.h"
#include "keldo/lyr/msg/sys/ping_client_node.h"
#include "keldo/pb/controlmessages/control_message.h"
#include "keldo/ptc/kld/hdlc_transcoder.h"

#include "support/captured_log.h"
#include "support/peers/pty_pair.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <zmq.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

using namespace keldo::lyr::msg::sys;
using namespace keldo::lyr::msg::sys::pimpl;
namespace v1 = keldo::pb::controlmessages::v1;
namespace pt = boost::posix_time;
using Connection = v1::events::ConnectionStateEventMessage;

namespace
{

const pt::ptime t0(boost::gregorian::date(2026, 1, 1));

pt::ptime at(double seconds)
{
    return t0 + pt::microseconds(static_cast<std::int64_t>(seconds * 1e6));
}

// An answered bus message of the type, as the network client hands it back.
Message_ptr answer(Message_type type, std::int32_t id = 1)
{
    Control_message message;
    message.mutable_request()->set_id(id);
    message.mutable_request()->set_type(type);
    message.mutable_response()->set_responseto(id);
    message.mutable_response()->set_type(type);
    auto bus_message = make_bus_message(make_message_handle(std::move(message)));
    bus_message->is_response = true;
    return bus_message;
}

struct Sent
{
    std::int32_t id;
    Message_type type;
    std::optional<double> timeout;
};

template <typename Node> std::vector<Sent>& record_requests(Node& node, std::vector<Sent>& sent)
{
    node.set_sender(
        [&sent](const Message_ptr& message)
        {
            const auto control = message->message->read();
            sent.push_back({control->request().id(), control->request().type(), message->timeout});
        });
    return sent;
}

bool logged(const keldo::test::Captured_log& log, const std::string& text)
{
    const auto messages = log.messages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
}

} // namespace

TEST(Ping_client_node, runs_the_connection_state_machine_on_ticks_and_answers)
{
    keldo::test::Captured_log log;
    Ping_client_node node(t0);
    std::vector<Sent> sent;
    record_requests(node, sent);
    std::vector<Connection::ConnectionState> published;
    node.state_signal().connect(
        [&](const Message_handle& message)
        {
            const auto control = message->read();
            ASSERT_EQ(control->events_size(), 1);
            EXPECT_EQ(control->events(0).type(), v1::events::CONNECTION_STATE);
            published.push_back(control->events(0).connectionstateevent().connectionstate());
        });

    // Disabled: ticks do nothing.
    node.on_timer(at(0));
    EXPECT_TRUE(sent.empty());

    node.on_layer_event(Layer_event::Reset);
    node.on_layer_event(Layer_event::Started);
    EXPECT_TRUE(logged(log, "Ping_client_node: Layer_event::Reset => DISCONNECTED"));
    // The first tick connects and pings at once (counter 0): Id 1, its own 4 s wait.
    node.on_timer(at(0.25));
    EXPECT_EQ(node.state(), Connection::CONNECTING);
    EXPECT_TRUE(logged(log, "Ping_client_node: timer & DISCONNECTED => CONNECTING"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 1);
    EXPECT_EQ(sent[0].type, v1::PING);
    EXPECT_EQ(sent[0].timeout, 4.0);

    // While connecting a ping every 4 s.
    node.on_timer(at(4.0));
    EXPECT_EQ(sent.size(), 1u);
    node.on_timer(at(4.25));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].id, 2);

    // A message without response is no sign of life.
    auto unanswered = answer(v1::PING);
    unanswered->is_response = false;
    node.on_message(unanswered, at(5));
    EXPECT_EQ(node.state(), Connection::CONNECTING);

    node.on_message(answer(v1::PING, 2), at(5));
    EXPECT_EQ(node.state(), Connection::CONNECTED);
    EXPECT_TRUE(logged(log, "Ping_client_node: receive & CONNECTING => CONNECTED"));

    // Connected: a ping every 10 s.
    node.on_timer(at(14.0));
    EXPECT_EQ(sent.size(), 2u);
    node.on_timer(at(14.25));
    EXPECT_EQ(sent.size(), 3u);
    // Two unanswered pings: the last sent is more than 10 s after the last answer.
    node.on_timer(at(24.25));
    EXPECT_EQ(sent.size(), 4u);
    EXPECT_EQ(node.state(), Connection::CONNECTED);
    node.on_timer(at(24.5));
    EXPECT_EQ(node.state(), Connection::LOST);
    EXPECT_TRUE(logged(log, "Ping_client_node: timer & CONNECTED => DISCONNECTED"));
    // While lost a ping every 4 s.
    node.on_timer(at(28.25));
    EXPECT_EQ(sent.size(), 5u);

    // An answered connection-statistics request revives the link like a ping answer.
    node.on_message(answer(v1::GET_CONNECTION_STATISTICS), at(29));
    EXPECT_EQ(node.state(), Connection::CONNECTED);

    node.on_layer_event(Layer_event::Stopped);
    EXPECT_EQ(node.state(), Connection::DISCONNECTED);
    EXPECT_EQ(node.ping_counter(), 0);
    node.on_timer(at(60));
    EXPECT_EQ(sent.size(), 5u);

    EXPECT_EQ(published, (std::vector<Connection::ConnectionState>{
                             Connection::DISCONNECTED, Connection::CONNECTING, Connection::CONNECTED,
                             Connection::LOST, Connection::CONNECTED, Connection::DISCONNECTED}));
}

// The GUI's wall clock set back an hour right when the system it is
// connected to stops answering (a service killed behind a forwarder): the
// ping client, ticked by a period timer on that clock, still notices the
// loss within its ping period and loss threshold.
TEST(Ping_client_node, a_wall_clock_set_back_does_not_hide_the_loss_of_the_system)
{
    std::atomic<bool> set_back{false};
    keldo::util::Period_timer timer(
        [&] { return keldo::util::utc_microsecond_clock() - (set_back ? pt::hours(1) : pt::hours(0)); },
        0.05);
    Ping_client_node node;
    std::mutex mutex;
    std::vector<std::int32_t> unanswered;
    node.set_sender(
        [&](const Message_ptr& message)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            unanswered.push_back(message->message->read()->request().id());
        });
    node.on_layer_event(Layer_event::Reset);
    node.on_layer_event(Layer_event::Started);
    node.configure(0, std::shared_ptr<keldo::util::Period_timer>(&timer, [](keldo::util::Period_timer*) {}));
    // Answered (on the test's thread: the node sends while it holds its lock).
    const auto answer_pings = [&]
    {
        std::vector<std::int32_t> ids;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            ids.swap(unanswered);
        }
        for (const auto id : ids)
            node.on_message(answer(v1::PING, id));
    };
    ASSERT_TRUE(keldo::test::wait_until(
        [&]
        {
            answer_pings();
            return node.state() == Connection::CONNECTED;
        }));

    set_back = true;
    const auto stopped_answering = std::chrono::steady_clock::now();
    const auto within =
        std::chrono::duration<double>(Ping_client_node::ping_period + Ping_client_node::loss_threshold + 2.0);
    const bool lost = keldo::test::wait_until([&] { return node.state() == Connection::LOST; },
                                              std::chrono::duration_cast<std::chrono::milliseconds>(within));
    EXPECT_TRUE(lost) << "not noticed within " << within.count() << " s";
    if (lost)
        std::cout
            << "loss noticed after "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped_answering).count()
            << " s\n";
}

namespace
{
struct Capabilities : testing::Test
{
    Capabilities_client_node node{default_capability_request_types()};
    std::vector<Sent> sent;

    void SetUp() override
    {
        record_requests(node, sent);
        node.on_layer_event(Layer_event::Reset);
        node.on_layer_event(Layer_event::Started);
    }

    // Past the first ping answer, with the initial queue waiting.
    void connect()
    {
        node.on_timer(at(0));
        node.on_message(answer(v1::PING));
    }

    static Message_handle pipeline_event(v1::events::NewPipelineStateEventMessage::PipelineState state)
    {
        Control_message message;
        auto* event = message.add_events();
        event->set_type(v1::events::NEW_PIPELINE_STATE);
        event->mutable_newpipelinestateevent()->set_state(state);
        return make_message_handle(std::move(message));
    }

    std::vector<Message_type> tail(std::size_t count) const
    {
        const auto queue = node.queue();
        return {queue.end() - static_cast<long>(std::min(count, queue.size())), queue.end()};
    }
};
} // namespace

TEST_F(Capabilities, sends_the_initial_queue_one_at_a_time_after_the_first_ping_answer)
{
    node.on_timer(at(0));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(node.state(), 2);
    connect();
    std::vector<Message_type> types;
    double now = 1;
    for (int i = 0; i < 6; ++i, now += 0.25)
    {
        node.on_timer(at(now));
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(i + 1));
        // A second tick while waiting sends nothing.
        node.on_timer(at(now + 0.1));
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(sent.back().id, i + 1);
        EXPECT_FALSE(sent.back().timeout);
        types.push_back(sent.back().type);
        node.on_message(answer(sent.back().type));
    }
    EXPECT_EQ(types, default_capability_request_types());
    EXPECT_TRUE(node.queue().empty());
}

TEST_F(Capabilities, queues_requests_for_the_events_and_answers_that_show_a_change)
{
    using State = v1::events::NewPipelineStateEventMessage;
    keldo::test::Captured_log log;
    const auto length = node.queue().size();
    // Two RUNNING events in a row ask for the output catalog once.
    node.on_event_message(pipeline_event(State::RUNNINGSTATE_RUNNING));
    node.on_event_message(pipeline_event(State::RUNNINGSTATE_RUNNING));
    EXPECT_EQ(node.queue().size(), length + 1);
    EXPECT_EQ(tail(1), std::vector<Message_type>{v1::GET_OUTPUT_CATALOG});
    // After STOPPED, RUNNING asks again; INITIALIZED asks for the pipeline.
    node.on_event_message(pipeline_event(State::RUNNINGSTATE_STOPPED));
    node.on_event_message(pipeline_event(State::RUNNINGSTATE_RUNNING));
    node.on_event_message(pipeline_event(State::RUNNINGSTATE_INITIALIZED));
    EXPECT_EQ(tail(2), (std::vector<Message_type>{v1::GET_OUTPUT_CATALOG, v1::GET_PIPELINE}));

    Control_message data_content;
    data_content.add_events()->set_type(v1::events::DATA_CONTENT_UPDATE);
    node.on_event_message(make_message_handle(data_content));
    EXPECT_EQ(tail(1), std::vector<Message_type>{v1::GET_DATA_CONTENT});
    EXPECT_TRUE(logged(log, "Capabilities_client_node: DATA_CONTENT_UPDATE => GET_DATA_CONTENT"));

    Control_message loaded;
    loaded.mutable_response()->set_type(v1::LOAD_COMPONENTS);
    loaded.mutable_response()->set_responseto(3);
    node.on_event_message(make_message_handle(loaded));
    EXPECT_EQ(tail(1), std::vector<Message_type>{v1::LIST_PIPELINE_COMPONENTS});

    // A reset brings back the initial queue.
    node.on_layer_event(Layer_event::Reset);
    EXPECT_EQ(node.queue(), default_capability_request_types());
}

TEST_F(Capabilities, an_initial_running_state_asks_for_the_output_catalog)
{
    connect();
    node.on_timer(at(1));
    node.on_message(answer(v1::LIST_PIPELINE_COMPONENTS));
    node.on_timer(at(1.25));
    ASSERT_EQ(sent.back().type, v1::GET_RUNNING_STATE);
    auto running = answer(v1::GET_RUNNING_STATE);
    {
        auto control = running->message->write();
        auto* state = control->mutable_response()->MutableExtension(
            v1::GetRunningStateResponseMessage::GetRunningStateResponse);
        state->set_state(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
        state->set_recordingstate(v1::GetRunningStateResponseMessage::RECORDINGSTATE_STOPPED);
    }
    node.on_message(running);
    EXPECT_EQ(tail(1), std::vector<Message_type>{v1::GET_OUTPUT_CATALOG});
    // Only the first answer is looked at.
    node.on_timer(at(1.5));
    node.on_message(answer(v1::GET_PIPELINE));
    node.queue_request("again", v1::GET_RUNNING_STATE);
    const auto length = node.queue().size();
    node.on_timer(at(2));
    node.on_message(answer(v1::GET_DATA_CONTENT));
    EXPECT_EQ(node.queue().size(), length - 1);
}

TEST_F(Capabilities, resends_an_unanswered_request_after_the_wait_of_its_type)
{
    struct Case
    {
        Message_type type;
        double answered_after;
        bool resent;
    };
    for (const Case c : {Case{v1::GET_DATA_CONTENT, 8, true}, Case{v1::GET_SYSTEM_CATALOG, 8, false},
                         Case{v1::LIST_PIPELINE_COMPONENTS, 8, false}, Case{v1::GET_PIPELINE, 4.75, false}})
    {
        SCOPED_TRACE(c.type);
        Capabilities_client_node one({c.type});
        std::vector<Sent> requests;
        record_requests(one, requests);
        one.on_layer_event(Layer_event::Started);
        one.on_message(answer(v1::PING));
        for (double now = 0; now < c.answered_after; now += 0.25)
            one.on_timer(at(now));
        one.on_message(answer(c.type));
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.size() > 1, c.resent);
        // Each new send has a new Id.
        EXPECT_EQ(requests.back().id, static_cast<std::int32_t>(requests.size()));
        EXPECT_TRUE(one.queue().empty());
    }
}

TEST_F(Capabilities, a_system_that_answers_again_after_a_loss_is_asked_its_components_and_state_anew)
{
    const auto state = [](Connection::ConnectionState value)
    {
        Control_message message;
        auto* event = message.add_events();
        event->set_type(v1::events::CONNECTION_STATE);
        event->mutable_connectionstateevent()->set_connectionstate(value);
        return make_message_handle(std::move(message));
    };
    connect();
    double now = 1;
    for (const auto type : default_capability_request_types())
    {
        node.on_timer(at(now += 0.25));
        node.on_message(answer(type));
    }
    ASSERT_TRUE(node.queue().empty());
    // The first connection asks nothing more.
    node.on_event_message(state(Connection::CONNECTING));
    node.on_event_message(state(Connection::CONNECTED));
    EXPECT_TRUE(node.queue().empty());

    node.on_event_message(state(Connection::LOST));
    EXPECT_TRUE(node.queue().empty());
    node.on_event_message(state(Connection::CONNECTED));
    EXPECT_EQ(node.queue(), (std::vector<Message_type>{v1::LIST_PIPELINE_COMPONENTS, v1::GET_RUNNING_STATE}));
    // A second loss before they were sent asks no second copy.
    node.on_event_message(state(Connection::LOST));
    node.on_event_message(state(Connection::CONNECTED));
    EXPECT_EQ(node.queue().size(), 2u);

    // Its running state is looked at again as at the start.
    node.on_timer(at(now += 0.25));
    node.on_message(answer(v1::LIST_PIPELINE_COMPONENTS));
    node.on_timer(at(now += 0.25));
    ASSERT_EQ(sent.back().type, v1::GET_RUNNING_STATE);
    auto running = answer(v1::GET_RUNNING_STATE);
    running->message->write()
        ->mutable_response()
        ->MutableExtension(v1::GetRunningStateResponseMessage::GetRunningStateResponse)
        ->set_state(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING);
    node.on_message(running);
    EXPECT_EQ(node.queue(), std::vector<Message_type>{v1::GET_OUTPUT_CATALOG});
}

TEST_F(Capabilities, a_serial_client_polls_the_running_state_when_idle)
{
    Capabilities_client_node serial({}, true);
    std::vector<Sent> requests;
    record_requests(serial, requests);
    serial.on_layer_event(Layer_event::Started);
    serial.on_message(answer(v1::PING));
    serial.on_timer(at(0));
    EXPECT_EQ(serial.queue(), std::vector<Message_type>{v1::GET_RUNNING_STATE});
    serial.on_timer(at(0.25));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, v1::GET_RUNNING_STATE);
}

TEST(Network_client_node, waits_by_request_type_unless_the_message_has_its_own)
{
    struct Case
    {
        std::optional<Message_type> type;
        std::optional<double> own;
        double expected;
    };
    for (const Case c : {Case{v1::LOAD_COMPONENTS, {}, 200}, Case{v1::LIST_PIPELINE_COMPONENTS, {}, 10},
                         Case{v1::GET_SYSTEM_CATALOG, {}, 10}, Case{v1::GET_PIPELINE, {}, 5},
                         Case{v1::PING, 4.0, 4}, Case{std::nullopt, {}, 5}})
    {
        Control_message control;
        if (c.type)
            control.mutable_request()->set_type(*c.type);
        Message message(make_message_handle(control));
        message.timeout = c.own;
        EXPECT_EQ(Network_client_node::request_timeout(message), c.expected);
    }
}

TEST(Network_client_node, takes_its_link_from_the_control_service)
{
    struct Case
    {
        std::string url;
        v1::Service::Protocol protocol;
        std::vector<std::string> security;
        std::int32_t kind;
        std::string address;
        bool curve;
    };
    const std::vector<Case> cases{
        {"tcp://*:12345", v1::Service::P_ZMQ_REP, {}, Network_client_node::zmq_link, "tcp://h1:12345", false},
        {"tcp://10.0.0.2:7",
         v1::Service::P_ZMQ_REP,
         {"CURVE"},
         Network_client_node::zmq_link,
         "tcp://10.0.0.2:7",
         false},
        {"tcp://*:1/*",
         v1::Service::P_ZMQ_REP,
         {"CURVE", "curve"},
         Network_client_node::zmq_link,
         "tcp://h1:1/*",
         true},
        {"com://COM3", v1::Service::P_SERIAL, {}, Network_client_node::serial_link, "COM3", false},
        // Another protocol changes nothing.
        {"http://x", v1::Service::P_HTTP_GET, {}, Network_client_node::no_link, "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        Network_client_node node(std::make_shared<Service_bus>(), {},
                                 std::make_shared<Network_client_node::System_record>());
        Discovered_system system;
        system.set_hostname("h1");
        system.set_hardware_id("hw");
        // The control service nested in another is found.
        auto* outer = system.add_services();
        outer->set_urn("keldo:service/other");
        auto* control = outer->add_services();
        control->set_urn("keldo:service/control");
        control->set_url(c.url);
        control->set_protocol(c.protocol);
        for (const auto& entry : c.security)
            control->add_security(entry);
        node.update_from_system(system);
        EXPECT_EQ(node.link_kind(), c.kind);
        EXPECT_EQ(node.address(), c.address);
        EXPECT_EQ(node.curve_required(), c.curve);
        EXPECT_EQ(node.hardware_id(), "hw");
    }

    // Without a control service, or one without url or protocol, the link stays as it was.
    Network_client_node node(std::make_shared<Service_bus>(), {},
                             std::make_shared<Network_client_node::System_record>());
    Discovered_system system;
    system.set_hostname("h1");
    node.update_from_system(system);
    auto* control = system.add_services();
    control->set_urn("keldo:service/control");
    control->set_url("tcp://*:5");
    node.update_from_system(system);
    EXPECT_EQ(node.link_kind(), Network_client_node::no_link);
}

TEST(Network_client_node, hands_a_request_back_unanswered_without_a_link)
{
    auto bus = std::make_shared<Service_bus>();
    Network_client_node network(bus, {}, std::make_shared<Network_client_node::System_record>());
    std::promise<bool> answered;
    Node requester("requester", bus, {v1::PING},
                   [&](const Message_ptr& message) { answered.set_value(message->is_response); });
    Control_message ping;
    ping.mutable_request()->set_type(v1::PING);
    ping.mutable_request()->set_id(1);
    bus->send_to(network.node().id(), make_bus_message(make_message_handle(ping)), requester.id());
    auto result = answered.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

TEST(Network_client_node, a_disconnection_does_not_wait_for_an_answer_under_way)
{
    // A peer that takes the request and never answers.
    zmq::context_t context;
    zmq::socket_t peer(context, ZMQ_REP);
    peer.set(zmq::sockopt::linger, 0);
    peer.bind("tcp://127.0.0.1:*");
    const std::string endpoint = peer.get(zmq::sockopt::last_endpoint);

    auto bus = std::make_shared<Service_bus>();
    auto record = std::make_shared<Network_client_node::System_record>();
    {
        auto system = record->write();
        system->set_hostname("127.0.0.1");
        auto* control = system->add_services();
        control->set_urn("keldo:service/control");
        control->set_url(endpoint);
        control->set_protocol(v1::Service::P_ZMQ_REP);
    }
    Network_client_node network(bus, {}, record);
    network.on_layer_event(Layer_event::System_changed);
    network.on_layer_event(Layer_event::Started);
    std::promise<bool> answered;
    Node requester("requester", bus, {v1::GET_PIPELINE},
                   [&](const Message_ptr& message) { answered.set_value(message->is_response); });
    Control_message request;
    request.mutable_request()->set_type(v1::GET_PIPELINE);
    request.mutable_request()->set_id(1);
    bus->send_to(network.node().id(), make_bus_message(make_message_handle(request)), requester.id());
    zmq::pollitem_t item{peer.handle(), 0, ZMQ_POLLIN, 0};
    ASSERT_EQ(zmq::poll(&item, 1, std::chrono::milliseconds(5000)), 1) << "the request never came";

    // The request waits 5 s for its answer; the close does not.
    const auto start = std::chrono::steady_clock::now();
    network.on_layer_event(Layer_event::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(network.link_open());
    auto result = answered.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(result.get());
}

// The serial link: a request goes out as one HDLC frame to address 0, a
// frame to address 1 is an unasked message for the layer's events, and the
// answer to address 0 comes back as the request's answer.
TEST(Network_client_node, carries_a_request_over_its_serial_line)
{
    keldo::test::Temporary_folder folder;
    keldo::test::Pty_pair pty(folder.path());
    keldo::test::Pty_end device(pty.b());
    auto bus = std::make_shared<Service_bus>();
    std::promise<v1::MessageType> event;
    auto network = std::make_unique<Network_client_node>(
        bus, [&](const Message_handle& message) { event.set_value(message->read()->request().type()); },
        std::make_shared<Network_client_node::System_record>());
    Discovered_system system;
    auto* control = system.add_services();
    control->set_urn("keldo:service/control");
    control->set_url("com://" + pty.a());
    control->set_protocol(v1::Service::P_SERIAL);
    network->update_from_system(system);
    network->on_layer_event(Layer_event::Started);

    // The device answers the first data frame it reads, after an unasked message.
    std::thread answering(
        [&]
        {
            keldo::ptc::kld::Hdlc_transcoder framing;
            std::string request;
            framing.decoded().connect(
                [&](std::uint8_t address, const char* bytes, std::uint64_t size)
                { request = std::to_string(address) + ":" + std::string(bytes, size); });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (request.empty() && std::chrono::steady_clock::now() < deadline)
            {
                const auto bytes = device.read(1, std::chrono::milliseconds(100));
                framing.receive(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            }
            v1::MessageBase message;
            if (request.rfind("0:", 0) != 0 || !message.ParseFromString(request.substr(2)))
                return;
            const auto put = [&](std::uint8_t address, const v1::MessageBase& payload)
            {
                std::vector<std::uint8_t> frame;
                keldo::ptc::kld::Hdlc_transcoder out;
                out.encoded().connect([&](const char* bytes, std::uint64_t size)
                                      { frame.assign(bytes, bytes + size); });
                const std::string serialized = payload.SerializePartialAsString();
                out.send(address, serialized.data(), serialized.size());
                device.write(frame);
            };
            v1::MessageBase unasked;
            unasked.mutable_request()->set_type(v1::GET_RUNNING_STATE);
            unasked.mutable_request()->set_id(1);
            put(1, unasked);
            keldo::pb::controlmessages::make_response(message);
            put(0, message);
        });

    std::promise<Message_ptr> answered;
    Node requester("requester", bus, {v1::PING},
                   [&](const Message_ptr& message) { answered.set_value(message); });
    Control_message ping;
    ping.mutable_request()->set_type(v1::PING);
    ping.mutable_request()->set_id(7);
    bus->send_to(network->node().id(), make_bus_message(make_message_handle(ping)), requester.id());
    auto answer = answered.get_future();
    const auto status = answer.wait_for(std::chrono::seconds(15));
    answering.join();
    ASSERT_EQ(status, std::future_status::ready);
    const auto message = answer.get();
    ASSERT_TRUE(message->is_response);
    EXPECT_EQ(message->message->read()->response().responseto(), 7);
    EXPECT_EQ(message->message->read()->response().type(), v1::PING);
    auto unasked = event.get_future();
    ASSERT_EQ(unasked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(unasked.get(), v1::GET_RUNNING_STATE);
    network.reset();
}

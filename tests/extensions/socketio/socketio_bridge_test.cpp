// The control bridge and the events forwarder in process: against npm's
// socket.io server and the real keldo_system_service, or a Python service
// that never answers; the factory's endpoints and settings.
#include "socket_io_events.h"
#include "socket_io_extension.h"
#include "socket_io_server.h"

#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/peers/free_port.h"
#include "support/peers/socketio_peer.h"
#include "support/service/controlled_service.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/lyr/msg/system_v2/system_v2_options.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <gtest/gtest.h>

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

using json = nlohmann::json;
using namespace std::chrono_literals;
using xtn::socketio::Socket_io_events;
using xtn::socketio::Socket_io_server;
using xtn::socketio::Socket_io_server_factory;
namespace pbc = keldo::pb::controlmessages::v1;

// Given by name, while the bridge keeps type numbers: the first test below expects 71 and 72 for
// these two.
const std::vector<std::string> blacklist{"DELETE_PATH", "RENAME_PATH"};

// The "ctrl" texts that the server received, parsed.
std::vector<json> ctrl_messages(const Socketio_peer& peer)
{
    // The first argument of each event is a text that holds JSON, not a JSON object, so it is
    // parsed here. A missing argument, another type or malformed text throws and fails the test.
    std::vector<json> messages;
    for (const auto& args : peer.events("ctrl"))
        messages.push_back(json::parse(args.at(0).get<std::string>()));
    return messages;
}

// The order of the members matters: service_ is built from folder_'s path, so folder_ comes first
// and is destroyed last. A bridge is a local of the test body and is gone before the peer and the
// service are.
class Bridge_with_service : public ::testing::Test
{
  protected:
    Temporary_folder folder_;
    Controlled_service service_{folder_.path()};
    Socketio_peer peer_;
};

TEST_F(Bridge_with_service, numbers_named_requests_from_0_and_again_after_stop_and_start)
{
    auto process = service_.start();
    Socket_io_server bridge(service_.control(), peer_.url(), blacklist);
    EXPECT_TRUE(bridge.has_capability("system_v2_service"));
    EXPECT_EQ(bridge.type(), 1);
    EXPECT_EQ(bridge.blacklist(), (std::unordered_set<std::int32_t>{71, 72}));
    bridge.start();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    peer_.emit("send-ctrl", json::array({"PING"}));
    // The peer's counts run on through the whole test, so each wait names the total so far.
    // Waiting for every answer before the next request also fixes the order that the ids are
    // compared in below.
    ASSERT_TRUE(peer_.wait_for_events("ctrl", 1));
    // A JSON request with its own Id keeps it and leaves the counter alone.
    peer_.emit("send-ctrl", json::array({R"({"Request": {"Id": 7, "Type": 58}})"}));
    ASSERT_TRUE(peer_.wait_for_events("ctrl", 2));
    peer_.emit("send-ctrl", json::array({"PING"}));
    ASSERT_TRUE(peer_.wait_for_events("ctrl", 3));
    bridge.stop();
    // Waiting for the disconnect keeps the two connections apart, so that the second one counted
    // below belongs to the restart.
    EXPECT_TRUE(peer_.wait_for_count("disconnect", 1));
    bridge.start();
    ASSERT_TRUE(peer_.wait_for_count("connection", 2));
    peer_.emit("send-ctrl", json::array({"PING"}));
    ASSERT_TRUE(peer_.wait_for_events("ctrl", 4));
    bridge.stop();

    const auto ctrl = ctrl_messages(peer_);
    ASSERT_EQ(ctrl.size(), 4u);
    // The first PING gets 0, the JSON request keeps its 7, and the next PING gets 1, not 8. After
    // stop and start the counter begins at 0 again.
    const std::vector<int> ids{0, 7, 1, 0};
    for (std::size_t i = 0; i < ctrl.size(); ++i)
    {
        EXPECT_EQ(ctrl[i]["Request"]["Id"], ids[i]) << ctrl[i];
        // Holds for the JSON request too, which gave its type as the number 58.
        EXPECT_EQ(ctrl[i]["Request"]["Type"], pbc::PING) << ctrl[i];
        EXPECT_TRUE(ctrl[i].contains("Response")) << ctrl[i];
    }
}

TEST_F(Bridge_with_service, refuses_blacklisted_invalid_and_unknown_queries_and_ignores_events_without_text)
{
    auto process = service_.start();
    Captured_log log;
    Socket_io_server bridge(service_.control(), peer_.url(), blacklist);
    bridge.start();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    // Each case is a query and the exact line it must log, which also shows how far the query got.
    // The blacklist covers a bare name as well as JSON with the type as a number or as a name.
    // Bare names are case-sensitive, so "ping" is invalid. Text is taken as JSON if it begins with
    // a brace: "{not json" fails in the conversion, while " {}" with its leading blank is refused
    // as an unknown name. An unknown field spoils a request whose type is fine.
    const struct
    {
        json argument;
        std::string warning;
    } cases[] = {
        {"DELETE_PATH", "Socket.IO: Blacklisted query received: DELETE_PATH"},
        {"RENAME_PATH", "Socket.IO: Blacklisted query received: RENAME_PATH"},
        {R"({"Request": {"Id": 3, "Type": 72}})",
         R"(Socket.IO: Blacklisted query received: {"Request": {"Id": 3, "Type": 72}})"},
        {R"({"Request": {"Id": 4, "Type": "DELETE_PATH"}})",
         R"(Socket.IO: Blacklisted query received: {"Request": {"Id": 4, "Type": "DELETE_PATH"}})"},
        {"ping", "Socket.IO.Server: Invalid query received: ping"},
        {" {}", "Socket.IO.Server: Invalid query received:  {}"},
        {R"({"Request": {"Id": 1, "Type": 58}, "Bogus": 1})",
         "Socket.IO: Could not transform JSON to Protobuf."},
        {"{not json", "Socket.IO: Could not transform JSON to Protobuf."},
    };
    // Two cases log the same line: each waits for one more of its own.
    const auto count = [&](const std::string& warning)
    {
        // Copied once, so that begin and end belong to the same list while the bridge may still be
        // logging.
        const auto messages = log.messages();
        return std::count(messages.begin(), messages.end(), warning);
    };
    for (const auto& c : cases)
    {
        // Has to be read before the emit, or the new line might already be counted and the wait
        // would run out. For the last case it is 1, and the wait is for 2.
        const auto before = count(c.warning);
        peer_.emit("send-ctrl", json::array({c.argument}));
        EXPECT_TRUE(wait_until([&] { return count(c.warning) > before; })) << c.warning;
    }
    // Ignored silently: no argument, a number, an empty text.
    const std::size_t before = log.messages().size();
    peer_.emit("send-ctrl", json::array());
    peer_.emit("send-ctrl", json::array({5}));
    peer_.emit("send-ctrl", json::array({""}));
    // A PING behind them shows that they have been handled.
    peer_.emit("send-ctrl", json::array({"PING"}));
    ASSERT_TRUE(peer_.wait_for_events("ctrl", 1));
    EXPECT_EQ(log.messages().size(), before) << ::testing::PrintToString(log.messages());
    // Nothing refused reached the service: the PING is the first request.
    EXPECT_EQ(ctrl_messages(peer_).at(0)["Request"]["Id"], 0);
    bridge.stop();
}

// A peer that floods the bridge with junk queries gets a few lines of them,
// each one line and cut short, and their count: not a line apiece.
TEST_F(Bridge_with_service, a_flood_of_junk_queries_is_counted_in_a_few_short_lines)
{
    auto process = service_.start();
    Captured_log log;
    Socket_io_server bridge(service_.control(), peer_.url(), blacklist);
    bridge.start();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    // The line break tests that a query cannot spread over several log lines, and the 1000 letters
    // that it is cut.
    const std::string junk = "junk\nline " + std::string(1000, 'j');
    peer_.command({{"cmd", "flood"}, {"event", "send-ctrl"}, {"text", junk}, {"n", 20000}});
    // Sent behind the flood, so its answer shows that all 20000 queries have been dealt with. That
    // can take a while, hence the 60 s.
    peer_.emit("send-ctrl", json::array({"PING"}));
    ASSERT_TRUE(peer_.wait_for_events("ctrl", 1, 60s));
    // Stopping first means that the log is read when the bridge has nothing more to add, the final
    // count included.
    bridge.stop();
    // Searching backwards from position 0 finds the text at the very start or not at all. The
    // prefix holds a backslash and an n: the line break must be logged in escaped form.
    std::size_t lines = 0;
    std::size_t bytes = 0;
    std::string last;
    for (const auto& message : log.messages())
        if (message.rfind("Socket.IO.Server: Invalid query received: junk\\nline ", 0) == 0)
        {
            ++lines;
            bytes += message.size();
            last = message;
        }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 30u);
    // A limit of 9000 bytes for all the lines together. Nine uncut queries of 1010 bytes would
    // already exceed it.
    EXPECT_LT(bytes, 30u * 300u);
    // The last line must carry the total, so that the number of unlogged queries is not lost.
    EXPECT_NE(last.find("20000 in all"), std::string::npos) << last;
}

TEST(Socket_io_bridge, a_service_that_does_not_answer_produces_no_ctrl)
{
    Temporary_folder folder;
    const int port = free_loopback_port();
    const std::string control = "tcp://127.0.0.1:" + std::to_string(port);
    // A REP socket that takes one request and then sleeps, so the connection stays open and just
    // the answer is missing. Output to a pipe is buffered, so each print is flushed; otherwise the
    // waits below would not see it in time.
    Service_process silent("/usr/bin/python3",
                           {"-c",
                            "import sys, zmq\n"
                            "s = zmq.Context().socket(zmq.REP)\n"
                            "s.bind(sys.argv[1])\n"
                            "print('ready', flush=True)\n"
                            "s.recv()\n"
                            "print('received', flush=True)\n"
                            "import time\n"
                            "time.sleep(60)\n",
                            control},
                           folder.path());
    ASSERT_TRUE(silent.wait_for_output("ready"));
    Socketio_peer peer;
    Socket_io_server bridge(control, peer.url(), blacklist);
    bridge.start();
    ASSERT_TRUE(peer.wait_for_count("connection", 1));
    peer.emit("send-ctrl", json::array({"PING"}));
    // Proves that the request got through the bridge, so a missing "ctrl" cannot be put down to a
    // lost query.
    ASSERT_TRUE(silent.wait_for_output("received"));
    // The round trip's time-out is 10 s.
    std::this_thread::sleep_for(10500ms);
    EXPECT_TRUE(peer.events("ctrl").empty());
    bridge.stop();
}

// The forwarder as the extension makes it from its settings.
std::shared_ptr<Socket_io_events> configured_forwarder(const std::string& settings,
                                                       const std::string& address)
{
    // The settings take the same way as in the extension. The address is put on the factory after
    // them, so the peer's address holds whatever they say. The control endpoint is a free port
    // with no service behind it, so the events that arrive are those a test forwards itself.
    boost::property_tree::ptree tree;
    std::istringstream in(settings);
    boost::property_tree::read_json(in, tree);
    xtn::socketio::Socket_io_extension extension;
    extension.set_settings(tree);
    extension.server_factory()->set_socket_io_address(address);
    extension.server_factory()->set_control_endpoint_text("tcp://127.0.0.1:" +
                                                          std::to_string(free_loopback_port()));
    // Index 1 is the forwarder; if the factory made something else the cast gives null, which the
    // caller asserts on. The extension ends with this function, so the forwarder must be able to
    // work without it.
    return std::dynamic_pointer_cast<Socket_io_events>(extension.runnable_factory()->create(1));
}

// A published message whose JSON text has exactly the length asked for.
xtn::socketio::Message_handle padded_event(std::size_t bytes)
{
    auto message = std::make_shared<pbc::MessageBase>();
    auto* event = message->add_events();
    event->set_type(static_cast<pbc::events::EventType>(52));
    auto* device = event->mutable_discovereddeviceevent()->add_devices();
    // Both fields are set even though empty, so that the length measured next includes whatever
    // they add to the JSON.
    device->set_grabbertype("");
    device->set_grabbername("");
    const std::size_t base = keldo::ext::jsn::message_to_json(*message).size();
    // The letter g needs no escaping, so each one adds exactly one byte: with a base of 200, a
    // length of 1500 takes 1300 letters. The length asked for must not be below the base, since
    // the unsigned subtraction would wrap.
    device->set_grabbertype(std::string(bytes - base, 'g'));
    EXPECT_EQ(keldo::ext::jsn::message_to_json(*message).size(), bytes);
    return std::make_shared<Reader_writer_safe<pbc::MessageBase>>(std::move(message));
}

// Whether the server received an "event" whose text has that many bytes.
bool received_event_of(const Socketio_peer& peer, std::size_t bytes)
{
    // The length serves as the event's identity, which is why the test below gives each event it
    // looks for a length of its own.
    for (const auto& args : peer.events("event"))
        if (args.at(0).get<std::string>().size() == bytes)
            return true;
    return false;
}

TEST(Socket_io_events, forwards_texts_below_the_limit_and_refuses_the_rest)
{
    Socketio_peer peer;
    Captured_log log;
    const auto events = configured_forwarder(R"({"events": {"max-message-bytes": "2000"}})", peer.url());
    ASSERT_TRUE(events);
    EXPECT_EQ(events->type(), 0);
    // start does not return until stop is called, so it needs a thread of its own.
    std::thread runner([&] { events->start(); });
    // The server sees the connection a moment before the client knows it is
    // open, and what the client gets before is dropped: forward until one arrives.
    ASSERT_TRUE(wait_until(
        [&]
        {
            // Several of these may arrive before the loop ends, so the checks below look for
            // lengths and not for a number of events.
            events->forward_event(padded_event(1500));
            return peer.wait_for_events("event", 1, 100ms);
        },
        20s));

    // The limit itself is excluded: 1999 bytes pass and 2000 are refused.
    events->forward_event(padded_event(1999));
    EXPECT_TRUE(wait_until([&] { return received_event_of(peer, 1999); }));
    events->forward_event(padded_event(2000));
    EXPECT_TRUE(log.contains("Socket.IO.events: exceeded 2000 bytes on socket.io.events."));
    // Emitted in order: once the next one is there, the refused one would have been too.
    events->forward_event(padded_event(1700));
    EXPECT_TRUE(wait_until([&] { return received_event_of(peer, 1700); }));
    EXPECT_FALSE(received_event_of(peer, 2000));

    // Must come before the join, as it is what makes start return.
    events->stop();
    runner.join();
}

TEST(Socket_io_events, a_stop_during_the_first_second_ends_start_without_subscribing)
{
    Socketio_peer peer;
    Socket_io_events events("tcp://127.0.0.1:" + std::to_string(free_loopback_port()), peer.url());
    // Written by the runner and read by the test's thread, hence atomic.
    std::atomic<bool> returned{false};
    std::thread runner(
        [&]
        {
            events.start();
            returned = true;
        });
    // The connection shows that start runs; the pause lasts a second after it began.
    ASSERT_TRUE(peer.wait_for_count("connection", 1));
    events.stop();
    // The limited wait reports a start that does not end as a failed expectation before the join.
    EXPECT_TRUE(wait_until([&] { return returned.load(); }, 10s));
    runner.join();
    // Start left no connection behind.
    EXPECT_TRUE(peer.wait_for_count("disconnect", 1));
}

boost::program_options::variables_map parsed(const std::vector<std::string>& arguments)
{
    // The parser skips the first entry as the program name. The other pointers refer to the
    // caller's strings, which outlive the parsing.
    std::vector<const char*> argv{"keldo_system_service"};
    for (const auto& a : arguments)
        argv.push_back(a.c_str());
    boost::program_options::variables_map variables;
    boost::program_options::store(
        boost::program_options::parse_command_line(static_cast<int>(argv.size()), argv.data(),
                                                   keldo::lyr::msg::system_v2::system_v2_option_group()),
        variables);
    return variables;
}

TEST(Socket_io_server_factory, derives_both_endpoints_from_the_control_endpoint)
{
    Socket_io_server_factory factory;
    EXPECT_EQ(factory.control_endpoint(), "tcp://localhost:12345");
    // The events endpoint is the control endpoint with its port raised by one, here 12345 to
    // 12346.
    EXPECT_EQ(factory.events_endpoint(), "tcp://localhost:12346");
    EXPECT_EQ(factory.count(), 2u);
    // With a count of 2 the valid indexes are 0 and 1; one past them gives null and no exception.
    EXPECT_EQ(factory.create(2), nullptr);

    factory.set_control_endpoint(parsed({}));
    EXPECT_EQ(factory.control_endpoint(), "tcp://localhost:12345");
    // The star is an address to bind to, not one to connect to, so it is replaced by localhost.
    factory.set_control_endpoint(parsed({"--v2-ser-net-url", "tcp://*:5000"}));
    EXPECT_EQ(factory.control_endpoint(), "tcp://localhost:5000");
    EXPECT_EQ(factory.events_endpoint(), "tcp://localhost:5001");

    Captured_stdout out;

    keldo::test::Captured_log out_log;
    // Without a port there is nothing to add one to, and the events endpoint keeps its earlier
    // value, 5001.
    factory.set_control_endpoint_text("tcp://localhost");
    EXPECT_EQ(factory.events_endpoint(), "tcp://localhost:5001");
    // This port is a number but too large for 32 bits. The failed conversion is logged and not
    // thrown, and the events endpoint again stays as it was.
    factory.set_control_endpoint_text("tcp://localhost:99999999999");
    EXPECT_EQ(factory.events_endpoint(), "tcp://localhost:5001");
    EXPECT_NE(out_log.take("").find("bad lexical cast: source type value could not be interpreted as target"),
              std::string::npos);
}

TEST(Socket_io_extension, reads_its_settings)
{
    // A property tree keeps every JSON value as text, so the limit may be written with or without
    // quotes.
    const auto tree = [](const std::string& text)
    {
        boost::property_tree::ptree settings;
        std::istringstream in(text);
        boost::property_tree::read_json(in, settings);
        return settings;
    };
    // A missing address gives the default, while an empty one is kept as empty. Blanks around the
    // limit are accepted. Words, a negative number and 18446744073709551616, which is one more
    // than 64 bits can hold, give the default of 10000000 and do not wrap round. Zero is a valid
    // limit and is kept.
    const struct
    {
        const char* settings;
        const char* address;
        std::uint64_t limit;
    } cases[] = {
        {"{}", "http://localhost:3105", 10000000},
        {R"({"socket-io-url": "http://h:1", "events": {"max-message-bytes": "2000"}})", "http://h:1", 2000},
        {R"({"socket-io-url": "", "events": {"max-message-bytes": " 2000 "}})", "", 2000},
        {R"({"events": {"max-message-bytes": "lots"}})", "http://localhost:3105", 10000000},
        {R"({"events": {"max-message-bytes": "-1"}})", "http://localhost:3105", 10000000},
        {R"({"events": {"max-message-bytes": "18446744073709551616"}})", "http://localhost:3105", 10000000},
        {R"({"events": {"max-message-bytes": 0}})", "http://localhost:3105", 0},
    };
    for (const auto& c : cases)
    {
        xtn::socketio::Socket_io_extension extension;
        extension.set_settings(tree(c.settings));
        EXPECT_EQ(extension.server_factory()->socket_io_address(), c.address) << c.settings;
        EXPECT_EQ(extension.server_factory()->max_message_bytes(), c.limit) << c.settings;
    }
    xtn::socketio::Socket_io_extension extension;
    EXPECT_EQ(extension.name(), "keldo::xtn::socketio::Socket_io_extension");
    for (const char* capability : {"program_options", "discoverer_factory", "runnable_factory"})
        EXPECT_TRUE(extension.has_capability(capability)) << capability;
    // The extension announces "program_options" and yet adds none, so callers must cope with an
    // empty description.
    EXPECT_EQ(extension.options_description().options().size(), 0u);
}

} // namespace
} // namespace keldo::test

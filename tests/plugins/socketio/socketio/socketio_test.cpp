// The Socket.IO component in a pipeline of the real service (a Clock into
// it, a Console Writer behind it) against npm's socket.io server: its log-in,
// its data both ways, and the control requests it relays to the service.
#include "support/component/pipeline_text.h"
#include "support/peers/free_port.h"
#include "support/peers/socketio_peer.h"
#include "support/resident_memory.h"
#include "support/service/controlled_service_test.h"
#include "support/service/curve_service.h"
#include "support/wait.h"

#include "keldo/auth/default_credentials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <regex>
#include <sstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string socketio_type = "keldo::cmp::plg::socketio::Socketio";
const std::string console_type = "keldo::cmp::plg::debug::Console_writer";
const std::string clock_type = "keldo::cmp::msg::Clock_component";

class Socketio_component : public Controlled_service_test
{
  protected:
    Socketio_component()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    int port() const { return std::stoi(control().substr(control().rfind(':') + 1)); }

    std::unique_ptr<Service_process> start_service(std::vector<std::string> arguments = {})
    {
        arguments.insert(arguments.end(), {"--v2-cmp-search-path", built_program("keldo_plugins").string()});
        return start(std::move(arguments));
    }

    // The service with CURVE on its control socket; the Python client then
    // talks CURVE too.
    std::unique_ptr<Service_process> start_curve_service()
    {
        server_key_ = install_service_curve(folder_.path());
        EXPECT_FALSE(server_key_.empty());
        return start_service({"--v2-ser-net-curve", "on"});
    }

    // One output line per command, through CURVE when the service runs it.
    std::vector<std::string> ask(std::vector<std::string> commands) const
    {
        if (server_key_.empty())
            return client(commands);
        commands.insert(commands.begin(), "server_key:" + server_key_);
        auto lines = client(commands);
        lines.erase(lines.begin());
        return lines;
    }

    // Sets the pipeline and starts it; false when it does not run.
    bool run(const std::string& body)
    {
        const fs::path file = folder_.path() / "pipeline.kdp";
        write_pipeline_file(file, v2_pipeline(body));
        const auto set = ask({"set_pipeline:1:" + file.string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
        if (!wait_until([&] { return contains(ask({"request:57:99"})[0], "RUNNINGSTATE_INITIALIZED"); },
                        std::chrono::seconds(30)))
            return false;
        ask({"request:50:2"});
        return wait_until([&] { return contains(ask({"request:57:98"})[0], "RUNNINGSTATE_RUNNING"); },
                          std::chrono::seconds(10));
    }

    std::string socketio(int socketio_port, int system_port = 0,
                         const std::string& connect_timeout = "1") const
    {
        return component(
            1, "sio", socketio_type,
            property("host_override", "127.0.0.1") + property("port", std::to_string(socketio_port)) +
                property("keldo_system_port", std::to_string(system_port > 0 ? system_port : port())) +
                property("socketio_connect_timeout", connect_timeout));
    }

    std::string pipeline(int system_port = 0) const
    {
        return socketio(peer_.port(), system_port) +
               component(2, "clock", clock_type, property("frequency", "5")) +
               component(3, "dump", console_type,
                         property("id_mode", "Dump") + property("instance_id", "dump")) +
               connection(2, "output", 1, "input") + connection(1, "data-2", 3, "input");
    }

    // The "ctrl" messages that the server received, parsed.
    std::vector<json> ctrl() const
    {
        std::vector<json> messages;
        for (const auto& args : peer_.events("ctrl"))
            messages.push_back(json::parse(args.at(0).get<std::string>()));
        return messages;
    }

    // Whether a "ctrl" answer with a response to the request id comes within 20 s.
    bool answered(int id) const
    {
        return wait_until(
            [&]
            {
                for (const auto& message : ctrl())
                    if (message.contains("Response") && message["Request"]["Id"] == id)
                        return true;
                return false;
            },
            std::chrono::seconds(20));
    }

    Socketio_peer peer_;
    std::string server_key_;
};

TEST_F(Socketio_component, logs_in_and_sends_data_both_ways)
{
    const auto service = start_service();
    ASSERT_TRUE(run(pipeline())) << service->output();
    ASSERT_TRUE(peer_.wait_for_events("data", 2));
    const auto names = peer_.event_names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
              (std::vector<std::string>{"sendUsername", "sendHS", "createChannel", "connectToChannel"}));
    EXPECT_EQ(peer_.events("sendUsername").at(0), json::array({"Keldo"}));
    EXPECT_EQ(peer_.events("sendHS").at(0), json::array({true}));
    // The channel's default is the build setting, not a literal of the plugin.
    const std::string channel = keldo::auth::default_credentials("socketio").password;
    EXPECT_EQ(peer_.events("createChannel").at(0), json::array({channel}));
    EXPECT_EQ(peer_.events("connectToChannel").at(0), json::array({channel}));
    // One "data" per clock message, each the JSON of one container.
    const auto data = json::parse(peer_.events("data").at(0).at(0).get<std::string>());
    EXPECT_TRUE(data.contains("Coordinates")) << data;

    peer_.emit("send-data-2", json::array({R"({"SourceId": "from-the-server"})"}));
    EXPECT_TRUE(service->wait_for_output("from-the-server")) << service->output();
}

TEST_F(Socketio_component, relays_control_requests_and_refuses_the_listed_ones)
{
    const auto service = start_service();
    ASSERT_TRUE(run(pipeline())) << service->output();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    peer_.emit("send-ctrl", json::array({"GET_RUNNING_STATE"}));
    ASSERT_TRUE(peer_.wait_for(
        [](const json& r)
        {
            return r["kind"] == "event" && r["event"] == "ctrl" &&
                   json::parse(r["args"][0].get<std::string>()).contains("Response");
        }));

    const struct
    {
        std::string query;
        std::string warning;
    } refused[] = {
        {"START_PIPELINE", "Socket.IO: Blacklisted query received: START_PIPELINE"},
        {"STOP_PIPELINE", "Socket.IO: Blacklisted query received: STOP_PIPELINE"},
        {"RENAME_PATH", "Socket.IO: Blacklisted query received: RENAME_PATH"},
        {"DELETE_PATH", "Socket.IO: Blacklisted query received: DELETE_PATH"},
        {"SET_RECORDING_NAME", "Socket.IO: Blacklisted query received: SET_RECORDING_NAME"},
        {"CREATE_DIRECTORY", "Socket.IO: Blacklisted query received: CREATE_DIRECTORY"},
        {"SET_COMPONENT_PROPERTY_VALUE",
         "Socket.IO: Blacklisted query received: SET_COMPONENT_PROPERTY_VALUE"},
        {"SET_PIPELINE", "Socket.IO: Blacklisted query received: SET_PIPELINE"},
        {"SET_GRABBER_PROPERTY_VALUE", "Socket.IO: Blacklisted query received: SET_GRABBER_PROPERTY_VALUE"},
        {"LOAD_COMPONENTS", "Socket.IO: Blacklisted query received: LOAD_COMPONENTS"},
        {R"({"Request": {"Id": 1, "Type": 50}})",
         R"(Socket.IO: Blacklisted JSON query received: {"Request": {"Id": 1, "Type": 50}})"},
        {R"({"Request": {"Id": 1, "Type": "STOP_PIPELINE"}})",
         R"(Socket.IO: Blacklisted JSON query received: {"Request": {"Id": 1, "Type": "STOP_PIPELINE"}})"},
        {"{}", "Socket.IO: Blacklisted JSON query received: {}"},
        {" {}", "Socket.IO: Invalid query received:  {}"},
        {"get_running_state", "Socket.IO: Invalid query received: get_running_state"},
        {R"({"Bogus": 1})", "Socket.IO: Could not transform JSON to Protobuf."},
    };
    for (const auto& c : refused)
    {
        peer_.emit("send-ctrl", json::array({c.query}));
        EXPECT_TRUE(service->wait_for_output(c.warning)) << c.warning;
    }

    // Sent: a JSON SET_PIPELINE, and a PING with its own Id; then a named
    // PING numbered after the first request.
    peer_.emit("send-ctrl", json::array({R"({"Request": {"Id": 40, "Type": 51}})"}));
    peer_.emit("send-ctrl", json::array({R"({"Request": {"Id": 7, "Type": 58}})"}));
    peer_.emit("send-ctrl", json::array({"PING"}));
    std::vector<int> ids;
    ASSERT_TRUE(wait_until(
        [&]
        {
            ids.clear();
            for (const auto& args : peer_.events("ctrl"))
            {
                const auto message = json::parse(args.at(0).get<std::string>());
                if (message.contains("Request") && message.contains("Response"))
                    ids.push_back(message["Request"]["Id"].get<int>());
            }
            return ids.size() >= 4;
        },
        std::chrono::seconds(20)))
        << ::testing::PrintToString(ids);
    EXPECT_EQ(ids, (std::vector<int>{0, 40, 7, 1}));
}

TEST_F(Socketio_component, a_server_that_is_down_fails_the_start)
{
    const auto service = start_service();
    const int nobody = free_loopback_port();
    EXPECT_FALSE(run(socketio(nobody)));
    EXPECT_TRUE(service->wait_for_output(
        "Failed to connect to Socket.IO at: http://127.0.0.1:" + std::to_string(nobody) +
        ".\\nTry to increase the connection timeout."))
        << service->output();
}

// However long (or odd) the connect time-out, a server that is down holds
// the service's control requests for a moment at most: START is answered,
// PING is answered while the connection is still awaited, and SIGTERM ends
// the service. Time-outs that are no wait fail the start at once.
TEST_F(Socketio_component, a_connect_time_out_never_holds_the_service)
{
    using Clock = std::chrono::steady_clock;
    const int nobody = free_loopback_port();
    const struct
    {
        const char* timeout;
        bool runs;
    } cases[] = {{"15", true}, {"1e10", true}, {"1e300", true}, {"nan", false}, {"-1", false}};
    int id = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timeout);
        const auto service = start_service();
        const fs::path file = folder_.path() / "pipeline.kdp";
        write_pipeline_file(file, v2_pipeline(socketio(nobody, 0, c.timeout)));
        ASSERT_TRUE(contains(client({"set_pipeline:" + std::to_string(id++) + ":" + file.string()})[0],
                             R"("errors": [])"));
        ASSERT_TRUE(reaches("RUNNINGSTATE_INITIALIZED")) << service->output();
        auto began = Clock::now();
        const std::string started = client({"request:50:" + std::to_string(id++)})[0];
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(4)) << started;
        EXPECT_TRUE(contains(started, R"("has_response": true)")) << started;
        began = Clock::now();
        EXPECT_TRUE(contains(client({"ping:" + std::to_string(id++)})[0], R"("has_response": true)"));
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(2));
        EXPECT_EQ(contains(client({"request:57:" + std::to_string(id++)})[0], "RUNNINGSTATE_RUNNING"),
                  c.runs);
        if (!c.runs)
        {
            EXPECT_TRUE(service->wait_for_output("Failed to connect to Socket.IO at: http://127.0.0.1:" +
                                                 std::to_string(nobody)))
                << service->output();
        }
        began = Clock::now();
        service->send(SIGTERM);
        EXPECT_EQ(service->wait_for_exit(std::chrono::seconds(20)), 0) << service->output();
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(10));
    }
}

// A server that keeps the connection but stops reading: what waits to be
// sent to it stays within the send queue limit, the oldest emits are dropped
// and counted, and every emit either arrives once the server reads again or
// is in the count.
TEST_F(Socketio_component, a_server_that_stops_reading_costs_no_more_than_the_send_queue_limit)
{
    Socketio_peer slow({{"pingInterval", 600000}, {"pingTimeout", 600000}, {"quiet", true}});
    const auto service = start_service({"--v2-synchronous-scheduler-engine"});
    constexpr std::size_t limit = 1 << 20;
    // What the server sends on "send-data-1" comes back to it as "data"; no
    // events of a system join them (nobody listens on the system port).
    ASSERT_TRUE(
        run(component(1, "sio", socketio_type,
                      property("host_override", "127.0.0.1") + property("port", std::to_string(slow.port())) +
                          property("keldo_system_port", std::to_string(free_loopback_port())) +
                          property("socketio_connect_timeout", "1") +
                          property("socketio_max_queued_bytes", std::to_string(limit))) +
            connection(1, "data-1", 1, "input")))
        << service->output();
    ASSERT_TRUE(slow.wait_for_count("connection", 1));
    slow.command({{"cmd", "pause"}});
    const std::size_t before = resident_bytes(std::to_string(service->pid()));
    constexpr std::size_t sent = 300;
    const std::string text = R"({"SourceId": ")" + std::string(100000, 's') + R"("})";
    slow.command({{"cmd", "flood"}, {"event", "send-data-1"}, {"text", text}, {"n", sent}});
    ASSERT_TRUE(
        service->wait_for_output("does not read what is sent to it: dropped", std::chrono::seconds(30)))
        << service->output();
    std::size_t peak = 0;
    for (int i = 0; i < 30; ++i)
    {
        peak = std::max(peak, resident_bytes(std::to_string(service->pid())));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // 30 MB were sent; without a bound most of them wait in the service.
    if (resident_memory_tells)
    {
        EXPECT_LT(peak, before + limit + 12 * (1 << 20)) << "grew from " << before << " to " << peak;
    }

    slow.command({{"cmd", "resume"}});
    std::size_t arrived = 0;
    for (std::size_t last = SIZE_MAX; arrived != last;)
    {
        last = arrived;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        arrived = slow.received("data");
    }
    client({"request:53:90"});
    ASSERT_TRUE(service->wait_for_output("emit(s) in all that")) << service->output();
    std::smatch total;
    const std::string output = service->output();
    ASSERT_TRUE(std::regex_search(output, total, std::regex("dropped ([0-9]+) emit\\(s\\) in all")));
    EXPECT_GT(std::stoul(total[1]), 0u);
    EXPECT_EQ(arrived + std::stoul(total[1]), sent) << output;
}

// A peer that floods the component with junk queries gets a few lines of
// them, each one line and cut short, and their count: not a line apiece.
TEST_F(Socketio_component, a_flood_of_junk_queries_is_counted_in_a_few_short_lines)
{
    const auto service = start_service();
    ASSERT_TRUE(run(pipeline())) << service->output();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    const std::string junk = "junk\nline " + std::string(1000, 'j');
    peer_.command({{"cmd", "flood"}, {"event", "send-ctrl"}, {"text", junk}, {"n", 20000}});
    peer_.emit("send-ctrl", json::array({"PING"}));
    ASSERT_TRUE(answered(0)) << service->output();
    client({"request:53:90"});
    ASSERT_TRUE(service->wait_for_output("20000 in all")) << service->output().substr(0, 4000);
    std::istringstream output(service->output());
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (std::string line; std::getline(output, line);)
        if (line.find("Socket.IO: Invalid query received: junk\\nline ") != std::string::npos)
        {
            ++lines;
            bytes += line.size();
        }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, 30u);
    EXPECT_LT(bytes, 30u * 400u);
}

TEST_F(Socketio_component, reaches_its_own_service_when_the_control_socket_runs_with_curve)
{
    const auto service = start_curve_service();
    ASSERT_TRUE(run(pipeline())) << service->output();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    peer_.emit("send-ctrl", json::array({"GET_RUNNING_STATE"}));
    EXPECT_TRUE(answered(0)) << service->output();
    // The refusal's log line is an event of the service, which the relay
    // receives over CURVE too.
    peer_.emit("send-ctrl", json::array({"DELETE_PATH"}));
    EXPECT_TRUE(wait_until(
        [&]
        {
            for (const auto& message : ctrl())
                if (!message.contains("Request") && message.contains("Events") &&
                    contains(message.dump(), "Blacklisted query received: DELETE_PATH"))
                    return true;
            return false;
        },
        std::chrono::seconds(20)))
        << ::testing::PrintToString(ctrl());
}

TEST_F(Socketio_component, takes_no_keys_for_a_system_other_than_its_own_service)
{
    // A plain (no CURVE) control socket on another port answers every
    // request; a client with CURVE keys would never complete its handshake.
    const int other = free_loopback_port();
    Service_process system("/usr/bin/python3",
                           {"-c",
                            "import sys, zmq\n"
                            "sys.path.insert(0, sys.argv[1])\n"
                            "from keldo.pb.controlmessages.v1 import ControlMessages_pb2 as cm\n"
                            "s = zmq.Context().socket(zmq.REP)\n"
                            "s.bind(sys.argv[2])\n"
                            "print('ready', flush=True)\n"
                            "while True:\n"
                            "    m = cm.MessageBase()\n"
                            "    m.ParseFromString(s.recv())\n"
                            "    m.Response.ResponseTo = m.Request.Id\n"
                            "    m.Response.Type = m.Request.Type\n"
                            "    s.send(m.SerializeToString())\n",
                            classes().path().string(), "tcp://127.0.0.1:" + std::to_string(other)},
                           folder_.path());
    ASSERT_TRUE(system.wait_for_output("ready"));
    const auto service = start_curve_service();
    ASSERT_TRUE(run(pipeline(other))) << service->output();
    ASSERT_TRUE(peer_.wait_for_count("connection", 1));
    peer_.emit("send-ctrl", json::array({"PING"}));
    EXPECT_TRUE(answered(0)) << system.output() << service->output();
}

} // namespace
} // namespace keldo::test

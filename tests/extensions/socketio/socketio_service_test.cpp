// The Socket.IO extension in the real keldo_system_service, loaded from an
// extensions folder of the test's own: requests from npm's socket.io server
// answered through the service's control socket, and the service's events
// forwarded, with and without CURVE on the control socket.
#include "support/file_text.h"
#include "support/peers/socketio_peer.h"
#include "support/service/controlled_service_test.h"
#include "support/service/curve_service.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// An extensions folder below the folder holding the built extension,
// enabled, with the Socket.IO server's address.
fs::path extensions_folder(const fs::path& folder, const std::string& socket_io_url)
{
    const fs::path root = folder / "extensions";
    const fs::path copy = root / "socketio";
    fs::create_directories(copy);
    fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "keldo_xtn_socketio.so",
                  copy / "keldo_xtn_socketio.so", fs::copy_options::overwrite_existing);
    std::ofstream(copy / "extension_settings.json")
        << json{{"enabled", true}, {"socket-io-url", socket_io_url}}.dump();
    return root;
}

class Socketio_service : public Controlled_service_test
{
  protected:
    Socketio_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_RPC_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    fs::path extensions() const { return extensions_folder(folder_.path(), peer_.url()); }

    // PING twice through the bridge, then STOP_PIPELINE from the Python
    // client, whose events reach the server through the forwarder.
    void check_ping_and_events(const std::vector<std::string>& client_prefix)
    {
        ASSERT_TRUE(peer_.wait_for_count("connection", 2));
        peer_.emit("send-ctrl", json::array({"PING"}));
        ASSERT_TRUE(peer_.wait_for_events("ctrl", 1));
        peer_.emit("send-ctrl", json::array({"PING"}));
        ASSERT_TRUE(peer_.wait_for_events("ctrl", 2));
        const auto ctrl = peer_.events("ctrl");
        for (int i = 0; i < 2; ++i)
        {
            const auto answer = json::parse(ctrl.at(i).at(0).get<std::string>());
            EXPECT_EQ(answer["Request"]["Id"], i) << answer;
            EXPECT_EQ(answer["Request"]["Type"], 58) << answer;
            EXPECT_TRUE(answer.contains("Response")) << answer;
        }
        // The forwarder subscribes one second after its start, and what is
        // published before its subscription reaches the publisher is lost:
        // each STOP_PIPELINE publishes a state event anew.
        auto commands = client_prefix;
        commands.push_back(R"({"request": 53})");
        EXPECT_TRUE(wait_until(
            [&]
            {
                client(commands);
                return peer_.wait_for_events("event", 1, 1s);
            },
            40s));
        const auto event = json::parse(peer_.events("event").at(0).at(0).get<std::string>());
        EXPECT_TRUE(event.contains("Events")) << event;
    }

    Socketio_peer peer_;
};

TEST_F(Socketio_service, answers_requests_of_the_server_and_forwards_the_events)
{
    auto service = start({"--extensions-path", extensions().string()}, "Debug");
    check_ping_and_events({});
    // Refusals are logged by the service.
    peer_.emit("send-ctrl", json::array({"DELETE_PATH"}));
    peer_.emit("send-ctrl", json::array({R"({"Request": {"Id": 9, "Type": 72}})"}));
    peer_.emit("send-ctrl", json::array({"ping"}));
    EXPECT_TRUE(service->wait_for_output("Socket.IO.Server: Invalid query received: ping"));
    EXPECT_TRUE(contains(service->output(), "Socket.IO: Blacklisted query received: DELETE_PATH"));
    EXPECT_TRUE(contains(service->output(),
                         R"(Socket.IO: Blacklisted query received: {"Request": {"Id": 9, "Type": 72}})"));
}

TEST_F(Socketio_service, reaches_its_own_service_when_the_control_socket_runs_with_curve)
{
    const std::string key = install_service_curve(folder_.path());
    ASSERT_FALSE(key.empty());
    auto service = start({"--v2-ser-net-curve", "on", "--extensions-path", extensions().string()}, "Debug");
    check_ping_and_events({json{{"server_key", key}}.dump()});
}

// DISCOVER_DEVICES to the service, whose device discovery runs the channel
// discoverer against the server; the devices come as events.
class Socketio_discovery_service : public Controlled_service_test
{
  protected:
    Socketio_discovery_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    std::unique_ptr<Service_process> start_with(const Socketio_peer& peer)
    {
        return start(
            {"--extensions-path",
             extensions_folder(folder_.path(), "http://localhost:" + std::to_string(peer.port())).string()},
            "Debug");
    }
};

// Every object of the tree whose "GrabberType" is the channel component's.
void channel_devices(const json& tree, std::vector<json>& found)
{
    if (tree.is_object() &&
        tree.value("GrabberType", "") == "keldo::cmp::plg::socketio::iochannel::Socketio_channel")
        found.push_back(tree);
    if (tree.is_structured())
        for (const auto& item : tree)
            channel_devices(item, found);
}

TEST_F(Socketio_discovery_service, reports_the_server_with_its_text_channels_as_one_device)
{
    Socketio_peer peer(
        json{{"reply", json::array({json{{"id", "channel-list"}, {"value", {"a", "b", 3}}}})}});
    const auto service = start_with(peer);
    const auto lines = client({"sleep:1", "request:54:1", "events:52:15"});
    const auto answer = json::parse(lines[1]);
    EXPECT_TRUE(answer.value("has_response", false)) << lines[1];
    const auto events = json::parse(lines[2]);
    ASSERT_GE(events.value("count", 0), 1) << lines[2] << service->output();
    const std::string address = "http://localhost:" + std::to_string(peer.port());
    for (const auto& event : events["events"])
    {
        // One device per report, whichever sweep made it.
        std::vector<json> devices;
        channel_devices(event, devices);
        ASSERT_EQ(devices.size(), 1u) << event;
        const auto& device = devices[0];
        EXPECT_EQ(device["DeviceId"], "sio::localhost") << device;
        EXPECT_EQ(device["DiscovererId"], "keldo::xtn::socketio::Socket_io_discoverer") << device;
        bool seen = false;
        for (const auto& definition : device["PropertyDefinitions"])
            if (definition["Id"] == "sio_channel_name")
            {
                seen = true;
                EXPECT_EQ(definition["ValidValues"], json::array({address + "/a", address + "/b"}))
                    << definition;
                EXPECT_EQ(definition["DefaultValue"], address + "/a") << definition;
            }
        EXPECT_TRUE(seen) << device;
    }
    EXPECT_TRUE(service->wait_for_output("Socket.IO Discoverer: Found 2 Socket.IO channels."))
        << service->output();
    EXPECT_GE(peer.events("request").size(), 1u);
}

TEST_F(Socketio_discovery_service, a_server_that_does_not_reply_ends_in_the_timeout_after_10_s)
{
    Socketio_peer silent;
    const auto begin = std::chrono::steady_clock::now();
    const auto service = start_with(silent);
    client({"request:54:1"});
    EXPECT_TRUE(service->wait_for_output("Socket.IO Discoverer: Socket.IO channel discovery timeout.",
                                         std::chrono::seconds(60)))
        << service->output();
    // No sweep of the service can end before the discoverer's 10 s.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_FALSE(contains(service->output(), "Socket.IO Discoverer: Found"));
}

TEST_F(Socketio_discovery_service, an_empty_channel_list_reports_no_device)
{
    Socketio_peer peer(
        json{{"reply", json::array({json{{"id", "channel-list"}, {"value", json::array()}}})}});
    const auto service = start_with(peer);
    const auto lines = client({"sleep:1", "request:54:1", "events:52:5"});
    EXPECT_TRUE(service->wait_for_output("Socket.IO Discoverer: No Socket.IO channels discovered."))
        << service->output();
    std::vector<json> devices;
    channel_devices(json::parse(lines[2]), devices);
    EXPECT_TRUE(devices.empty()) << lines[2];
}

} // namespace
} // namespace keldo::test

// The Socket.IO extension in the real keldo_system_service, loaded from an
// extensions folder of the test's own: requests from npm's socket.io server
// answered through the service's control socket, and the service's events
// forwarded, with and without CURVE on the control socket.
#include "support/controlled_service_test.h"
#include "support/file_text.h"
#include "support/service_process.h"
#include "support/socketio_peer.h"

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

class Socketio_service : public Controlled_service_test
{
  protected:
    Socketio_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_RPC_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    fs::path extensions() const
    {
        const fs::path root = folder_.path() / "extensions";
        const fs::path copy = root / "socketio";
        fs::create_directories(copy);
        fs::copy_file(fs::path(KELDO_TEST_EXTENSION_DIR) / "keldo_xtn_socketio.so",
                      copy / "keldo_xtn_socketio.so", fs::copy_options::overwrite_existing);
        std::ofstream(copy / "extension_settings.json")
            << json{{"enabled", true}, {"socket-io-url", peer_.url()}}.dump();
        return root;
    }

    fs::path user_data() const
    {
        return folder_.path() / "appdata" / "Keldo Works" / "keldo_system_service" / "user_data";
    }

    // The service's CURVE keys made by --install-curve; the public key's text.
    std::string install_curve() const
    {
        Service_process install(built_program("keldo_system_service"),
                                {"--v2-discovery", "off", "--install-curve"}, folder_.path(),
                                {{"APPDATA", (folder_.path() / "appdata").string()}});
        EXPECT_EQ(install.wait_for_exit(), 0) << install.output();
        for (const auto& entry : fs::recursive_directory_iterator(user_data() / "machines"))
            if (entry.path().filename() == "curve.pub")
                return file_text(entry.path());
        ADD_FAILURE() << install.output();
        return std::string();
    }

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
        // The forwarder subscribes one second after its start.
        std::this_thread::sleep_for(1500ms);
        auto commands = client_prefix;
        commands.push_back(R"({"request": 53})");
        client(commands);
        EXPECT_TRUE(peer_.wait_for_events("event", 1));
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
    const std::string key = install_curve();
    ASSERT_FALSE(key.empty());
    auto service = start({"--v2-ser-net-curve", "on", "--extensions-path", extensions().string()}, "Debug");
    check_ping_and_events({json{{"server_key", key}}.dump()});
}

} // namespace
} // namespace keldo::test

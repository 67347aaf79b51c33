// The ONVIF Server with an ONVIF Camera hub in the real service: Video
// Proxies stand for the camera's grabber and streamer, counting sinks on the
// hub's "ptz" and "relay_output" pipes; clients authenticate against the
// credentials given on the command line.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "sdk/ext/gsoap/soap_xml.h"
#include "support/controlled_service_test.h"
#include "support/free_port.h"
#include "support/onvif/onvif_test_server.h"
#include "support/pipeline_text.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;

std::vector<pbc::BaseType> counted(const fs::path& file)
{
    std::vector<pbc::BaseType> messages;
    std::ifstream in(file, std::ios::binary);
    for (;;)
    {
        unsigned char size_bytes[4];
        if (!in.read(reinterpret_cast<char*>(size_bytes), 4))
            break;
        const std::uint32_t size = size_bytes[0] | (size_bytes[1] << 8) | (size_bytes[2] << 16) |
                                   (static_cast<std::uint32_t>(size_bytes[3]) << 24);
        std::string bytes(size, '\0');
        if (!in.read(bytes.data(), size))
            break;
        pbc::BaseType message;
        message.ParseFromString(bytes);
        messages.push_back(message);
    }
    return messages;
}

class Onvif_server_service : public Controlled_service_test
{
  protected:
    Onvif_server_service()
        : Controlled_service_test({KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC,
                                   KELDO_TEST_PROTO_ROOT})
    {
    }

    fs::path plugins() const
    {
        const fs::path folder = folder_.path() / "plugins";
        fs::create_directories(folder);
        for (const auto& [from, name] : std::vector<std::pair<fs::path, std::string>>{
                 {KELDO_TEST_PLUGIN_DIR, "onvif_server"},
                 {KELDO_TEST_PLUGIN_DIR, "onvif_camera"},
                 {KELDO_TEST_PLUGIN_DIR, "video_proxy"},
                 {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_counting_sink"}})
            fs::copy_file(from / ("keldo_cmp_plg_" + name + ".so"), folder / ("keldo_cmp_plg_" + name + ".so"),
                          fs::copy_options::overwrite_existing);
        return folder;
    }

    fs::path pipeline(int port, const std::string& extra = "") const
    {
        const fs::path file = folder_.path() / "onvif.kdp";
        write_pipeline_file(
            file, v2_pipeline(
                      component(1, "onvif1", "keldo::cmp::plg::onvif::server::Onvif_server",
                                property("instance_id", "onvif1") + property("host_override", "127.0.0.1") +
                                    property("port", std::to_string(port)) + extra) +
                      component(2, "cam1", "keldo::cmp::plg::onvif::camera::Onvif_camera",
                                property("instance_id", "cam1")) +
                      component(3, "grabber1", "keldo::cmp::plg::video::proxy::Video_proxy",
                                property("instance_id", "grabber1") + property("framerate", "29.97") +
                                    property("resolution_width", "1280") + property("resolution_height", "720")) +
                      component(4, "streamer1", "keldo::cmp::plg::video::proxy::Video_proxy",
                                property("instance_id", "streamer1") +
                                    property("rtsp_uri", "rtsp://127.0.0.1:8554/cam")) +
                      component(5, "ptz_sink", "keldo::test::plg::Counting_sink",
                                property("instance_id", "ptz_sink") +
                                    property("path", (folder_.path() / "ptz.bin").string())) +
                      component(6, "relay_sink", "keldo::test::plg::Counting_sink",
                                property("instance_id", "relay_sink") +
                                    property("path", (folder_.path() / "relay.bin").string())) +
                      component(7, "clock1", "keldo::cmp::msg::Clock_component", property("frequency", "2")) +
                      component(8, "door", "keldo::cmp::msg::Constant_value",
                                property("instance_id", "door") + property("name_id", "door") +
                                    property("value_id", "0.5") + property("type_id", "DOUBLE")) +
                      connection(7, "output", 8, "clk") + connection(8, "output", 1, "digital_input") +
                      connection(1, "onvif_camera", 2, "onvif_server") + connection(2, "video_in", 3, "input") +
                      connection(2, "video_out", 4, "input") + connection(2, "ptz", 5, "input") +
                      connection(2, "relay_output", 6, "input")));
        return file;
    }

    std::unique_ptr<Service_process> run(int port, std::vector<std::string> arguments, const std::string& extra = "")
    {
        arguments.insert(arguments.begin(), {"--v2-cmp-search-path", plugins().string()});
        auto service = start(arguments, "Debug");
        const auto set = client({"set_pipeline:1:" + pipeline(port, extra).string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service->output();
        std::string started;
        EXPECT_TRUE(wait_until(
            [&]
            {
                started = client({"request:50:2"})[0];
                return !contains(started, "the engine is already changing state");
            },
            std::chrono::seconds(20)));
        EXPECT_TRUE(contains(started, R"("errors": [])")) << started << service->output();
        EXPECT_TRUE(wait_until([&] { return loopback_port_open(port); }, std::chrono::seconds(30)))
            << service->output();
        return service;
    }

    std::string post(int port, const std::string& body, const std::optional<Test_token>& token = std::nullopt)
    {
        return soap_post("http://127.0.0.1:" + std::to_string(port) + "/onvif/Device", body, token);
    }
};

const std::string fault_subcode = "string(//*[local-name()='Subcode']/*[local-name()='Value'])";

TEST_F(Onvif_server_service, authenticated_clients_list_the_profile_move_the_head_and_switch_relays)
{
    const int port = free_loopback_port();
    const std::string password = "Pw-" + std::to_string(port) + "-x";
    auto service = run(port, {"--persist-credentials", "off", "--add-credentials",
                              "http://127.0.0.1:" + std::to_string(port) + ":admin:" + password});
    const Test_token token("admin", password);

    // Without a token only the pre-authentication operations answer.
    EXPECT_NE(Xpath_document(post(port, "<tds:GetSystemDateAndTime/>")).value("string(//*[local-name()='Year'])"), "");
    EXPECT_EQ(Xpath_document(post(port, "<trt:GetProfiles/>")).value(fault_subcode), "ter:NotAuthorized");
    Test_token wrong("admin", "not-it");
    EXPECT_EQ(Xpath_document(post(port, "<trt:GetProfiles/>", wrong)).value(fault_subcode), "ter:NotAuthorized");

    const auto profiles = post(port, "<trt:GetProfiles/>", token);
    const Xpath_document document(profiles);
    EXPECT_EQ(document.value("string(//*[local-name()='Profiles']/@token)"), "cam1") << profiles << service->output();
    EXPECT_EQ(document.value("string(//*[local-name()='FrameRateLimit'])"), "30");
    EXPECT_EQ(document.value("string(//*[local-name()='GovLength'])"), "30");
    const auto uri = post(port,
                          "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
                          "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
                          "<trt:ProfileToken>cam1</trt:ProfileToken></trt:GetStreamUri>",
                          token);
    EXPECT_EQ(Xpath_document(uri).value("string(//*[local-name()='Uri'])"), "rtsp://127.0.0.1:8554/cam") << uri;

    post(port,
         "<tptz:ContinuousMove><tptz:ProfileToken>cam1</tptz:ProfileToken><tptz:Velocity><tt:PanTilt x=\"-0.5\" "
         "y=\"2.0\"/><tt:Zoom x=\"-0.3\"/></tptz:Velocity></tptz:ContinuousMove>",
         token);
    post(port, "<tptz:Stop><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:Stop>", token);
    ASSERT_TRUE(wait_until([&] { return counted(folder_.path() / "ptz.bin").size() >= 2; }, std::chrono::seconds(20)))
        << service->output();
    const auto ptz = counted(folder_.path() / "ptz.bin");
    ASSERT_EQ(ptz.size(), 2u);
    ASSERT_EQ(ptz[0].commands_size(), 1);
    const auto& move = ptz[0].commands(0).GetExtension(pbc::commands::PTZ::ptzCommand);
    ASSERT_EQ(move.orientation_size(), 2);
    EXPECT_EQ(move.orientation(0).myorientation(), pbc::commands::Orientation::LEFT);
    EXPECT_DOUBLE_EQ(move.orientation(0).quantity(), 0.5);
    EXPECT_EQ(move.orientation(1).myorientation(), pbc::commands::Orientation::UP);
    EXPECT_DOUBLE_EQ(move.orientation(1).quantity(), 1.0);
    ASSERT_EQ(move.lens_size(), 1);
    EXPECT_EQ(move.lens(0).action(), pbc::commands::Lens::ZOOM_WIDE);
    EXPECT_NEAR(move.lens(0).quantity(), 0.3, 1e-6);
    EXPECT_TRUE(ptz[1].commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).stop());

    post(port,
         "<tds:SetRelayOutputState><tds:RelayOutputToken>relay_sink</tds:RelayOutputToken>"
         "<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>",
         token);
    ASSERT_TRUE(wait_until([&] { return !counted(folder_.path() / "relay.bin").empty(); }, std::chrono::seconds(20)))
        << service->output();
    const auto relay = counted(folder_.path() / "relay.bin");
    ASSERT_EQ(relay.size(), 1u);
    ASSERT_EQ(relay[0].sensors_size(), 1);
    EXPECT_EQ(relay[0].sensors(0).name(), "relay_sink");
    EXPECT_DOUBLE_EQ(relay[0].sensors(0).doublevalue(0), 1.0);

    // The constant sensor value 0.5 on "digital_input" reaches a pull-point subscription.
    const auto created = soap_post("http://127.0.0.1:" + std::to_string(port) + "/onvif/Events",
                                   "<tev:CreatePullPointSubscription/>", token);
    const auto address = Xpath_document(created).value("string(//*[local-name()='Address'])");
    ASSERT_NE(address, "") << created << service->output();
    std::string events;
    ASSERT_TRUE(wait_until(
        [&]
        {
            events = soap_post(address,
                               "<tev:PullMessages><tev:Timeout>PT1S</tev:Timeout><tev:MessageLimit>10</tev:MessageLimit>"
                               "</tev:PullMessages>",
                               token, false, address);
            return events.find("InputToken") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << events << service->output();
    const Xpath_document pulled(events);
    EXPECT_EQ(pulled.value("string(//*[local-name()='SimpleItem' and @Name='InputToken']/@Value)"), "door");
    EXPECT_EQ(pulled.value("string(//*[local-name()='SimpleItem' and @Name='LogicalState']/@Value)"), "true");

    client({"request:53:9"});
    service->send(SIGTERM);
    service->wait_for_exit();
    EXPECT_EQ(service->output().find(password), std::string::npos);
}

TEST_F(Onvif_server_service, without_credentials_warns_once_and_anonymous_access_opens_it)
{
    const int port = free_loopback_port();
    auto service = run(port, {"--persist-credentials", "off"});
    EXPECT_TRUE(contains(service->output(),
                         "No credentials for this ONVIF device in the credentials store: clients get only "
                         "GetSystemDateAndTime, GetServices, GetServiceCapabilities and GetCapabilities."))
        << service->output();
    EXPECT_EQ(Xpath_document(post(port, "<trt:GetProfiles/>")).value(fault_subcode), "ter:NotAuthorized");
    client({"request:53:9"});
    service->send(SIGTERM);
    service->wait_for_exit();

    const int open_port = free_loopback_port();
    auto open = run(open_port, {"--persist-credentials", "off"}, property("anonymous_access", "1"));
    const auto profiles = post(open_port, "<trt:GetProfiles/>");
    EXPECT_EQ(Xpath_document(profiles).value("string(//*[local-name()='Profiles']/@token)"), "cam1")
        << profiles << open->output();
    client({"request:53:9"});
    open->send(SIGTERM);
    open->wait_for_exit();
}

} // namespace
} // namespace keldo::test

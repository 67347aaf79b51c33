// The ONVIF Server with an ONVIF Camera hub in the real service: Video
// Proxies stand for the camera's grabber and streamer, counting sinks on the
// hub's "ptz" and "relay_output" pipes; clients authenticate against the
// credentials given on the command line.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "sdk/ext/gsoap/soap_xml.h"
#include "support/command_output.h"
#include "support/component/gst_test_source.h"
#include "support/data/recorded_messages.h"
#include "support/peers/free_port.h"
#include "support/peers/onvif/onvif_test_server.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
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

// Runs the service with a pipeline of its own for each test. A test calls run(), which gathers the
// plugins, writes the pipeline file and returns once the ONVIF port is open; after that it talks
// to the server by SOAP and reads what the sinks recorded in the test's folder.
class Onvif_server_service : public With_built_client<Controlled_service_test>
{
  protected:
    // Gathers the plugins the pipeline needs in one folder, to which run() points the service. It
    // may be called again within a test, as the last test does: an existing folder is accepted and
    // existing files are overwritten.
    fs::path plugins() const
    {
        const fs::path folder = folder_.path() / "plugins";
        fs::create_directories(folder);
        // The counting sink comes from the folder of the fixture plugins, the others from that of
        // the regular plugins. Both use the same file name pattern, so the pairs differ only in
        // folder and name.
        std::vector<std::pair<fs::path, std::string>> plugins{
            {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_counting_sink"}};
        for (const char* name : {"onvif_server", "onvif_camera", "video_proxy", "rtsp_streamer",
                                 "gst_context", "gst_element", "gst_srcpad", "gst_sinkpad", "gst_appsink"})
            plugins.emplace_back(KELDO_TEST_PLUGIN_DIR, name);
        for (const auto& [from, name] : plugins)
            fs::copy_file(from / ("keldo_cmp_plg_" + name + ".so"), folder / ("keldo_cmp_plg_" + name + ".so"),
                          fs::copy_options::overwrite_existing);
        return folder;
    }

    // The GStreamer test source (components 1 to 8) feeds the RTSP Streamer
    // on the hub's "video_out"; a Video Proxy stands for the grabber.
    fs::path pipeline(int port, const std::string& extra = "") const
    {
        // The name is fixed, so a second call within a test replaces the file of the first.
        const fs::path file = folder_.path() / "onvif.kdp";
        // Connections refer to components by the numbers given here, so a changed number must be
        // changed in the connections as well. The 14 passed to the test source is the number of
        // "streamer1". The clock drives the constant value "door", which feeds 0.5 into the
        // server's "digital_input". The text in "extra" is added to the properties of "onvif1" and
        // must itself be made of properties.
        write_pipeline_file(
            file, v2_pipeline(
                      gst_test_source(Test_video::h264, 14) +
                      component(11, "onvif1", "keldo::cmp::plg::onvif::server::Onvif_server",
                                property("instance_id", "onvif1") + property("host_override", "127.0.0.1") +
                                    property("port", std::to_string(port)) + extra) +
                      component(12, "cam1", "keldo::cmp::plg::onvif::camera::Onvif_camera",
                                property("instance_id", "cam1")) +
                      component(13, "grabber1", "keldo::cmp::plg::video::proxy::Video_proxy",
                                property("instance_id", "grabber1") + property("framerate", "29.97") +
                                    property("resolution_width", "640") + property("resolution_height", "480")) +
                      component(14, "streamer1", "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer",
                                property("instance_id", "streamer1") + property("host_override", "127.0.0.1") +
                                    property("port", std::to_string(rtsp_port_)) + property("path", "cam") +
                                    property("username", rtsp_user) + property("password", rtsp_password)) +
                      component(15, "ptz_sink", "keldo::test::plg::Counting_sink",
                                property("instance_id", "ptz_sink") +
                                    property("path", (folder_.path() / "ptz.bin").string())) +
                      component(16, "relay_sink", "keldo::test::plg::Counting_sink",
                                property("instance_id", "relay_sink") +
                                    property("path", (folder_.path() / "relay.bin").string())) +
                      component(17, "clock1", "keldo::cmp::msg::Clock_component", property("frequency", "2")) +
                      component(18, "door", "keldo::cmp::msg::Constant_value",
                                property("instance_id", "door") + property("name_id", "door") +
                                    property("value_id", "0.5") + property("type_id", "DOUBLE")) +
                      connection(17, "output", 18, "clk") + connection(18, "output", 11, "digital_input") +
                      connection(11, "onvif_camera", 12, "onvif_server") + connection(12, "video_in", 13, "input") +
                      connection(12, "video_out", 14, "input") + connection(12, "ptz", 15, "input") +
                      connection(12, "relay_output", 16, "input")));
        return file;
    }

    // Starts the service, loads the pipeline and starts it. The checks are EXPECT and not ASSERT
    // because a fatal assertion can only return from a void function; after a failure the caller
    // still gets its service and goes on.
    std::unique_ptr<Service_process> run(int port, std::vector<std::string> arguments, const std::string& extra = "")
    {
        arguments.insert(arguments.begin(), {"--v2-cmp-search-path", plugins().string()});
        auto service = start(arguments, "Debug");
        const auto set = client({"set_pipeline:1:" + pipeline(port, extra).string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service->output();
        const auto started = start_once_settled([this](const auto& c) { return client(c); }, 2);
        EXPECT_TRUE(started.settled);
        EXPECT_TRUE(contains(started.text, R"("errors": [])")) << started.text << service->output();
        // The wait is needed because the answer to the start request does not show that the server
        // is listening yet. Without it the first request of a test could be refused.
        EXPECT_TRUE(wait_until([&] { return loopback_port_open(port); }, std::chrono::seconds(30)))
            << service->output();
        return service;
    }

    // Device, media and PTZ operations all go to this one path. Without a token the request is
    // sent unauthenticated.
    std::string post(int port, const std::string& body, const std::optional<Test_token>& token = std::nullopt)
    {
        return soap_post("http://127.0.0.1:" + std::to_string(port) + "/onvif/Device", body, token);
    }

    // What a Node.js script prints, with the npm peers installed outside the
    // repository.
    std::string node(const std::string& script_text) const
    {
        // The script lies in the test's folder, away from any installed modules, so NODE_PATH
        // tells require() where to look. The time limit ends a script whose connection never
        // closes.
        const fs::path modules = fs::path(KELDO_NPM_PEERS_DIR) / "node_modules";
        const fs::path script = folder_.path() / "client.js";
        std::ofstream(script) << script_text;
        return command_text("NODE_PATH='" + modules.string() + "' timeout 60 node '" + script.string() + "'");
    }

    static std::string command_text(const std::string& command)
    {
        // Error output is merged in, so a failed command shows its reason in the test's message
        // and an exact comparison fails on any diagnostics. Each line gets its line break back,
        // which lets callers match up to the end of a line.
        std::string text;
        for (const auto& line : command_output_lines(command + " 2>&1"))
            text += line + "\n";
        return text;
    }

    const std::string rtsp_user = "viewer";
    const std::string rtsp_password = "rtsp-pw";
    // Chosen once for each test object, since the streamer's property, the expected stream URI and
    // the wait for the streamer must all use the same port.
    const int rtsp_port_ = free_loopback_port();
};

// Matches by local name, so it does not depend on the namespace prefixes of the answer. The result
// is empty when the answer holds no such fault, so a successful answer never equals
// "ter:NotAuthorized".
const std::string fault_subcode = "string(//*[local-name()='Subcode']/*[local-name()='Value'])";

TEST_F(Onvif_server_service, authenticated_clients_list_the_profile_move_the_head_and_switch_relays)
{
    const int port = free_loopback_port();
    // The port makes the password distinctive, so that finding it in the service's output at the
    // end cannot be a chance match with other text.
    const std::string password = "Pw-" + std::to_string(port) + "-x";
    // The record names the very host and port the server listens on; the next test shows that a
    // record for another host or port does not count.
    auto service = run(port, {"--persist-credentials", "off", "--add-credentials",
                              "http://127.0.0.1:" + std::to_string(port) + ":admin:" + password});
    const Test_token token("admin", password);

    // Without a token only the pre-authentication operations answer.
    EXPECT_NE(
        Xpath_document(post(port, "<tds:GetSystemDateAndTime/>")).value("string(//*[local-name()='Year'])"),
        "");
    EXPECT_EQ(Xpath_document(post(port, "<trt:GetProfiles/>")).value(fault_subcode), "ter:NotAuthorized");
    // A known user with a wrong password gets the same fault as a request without any token.
    Test_token wrong("admin", "not-it");
    EXPECT_EQ(Xpath_document(post(port, "<trt:GetProfiles/>", wrong)).value(fault_subcode), "ter:NotAuthorized");

    const auto profiles = post(port, "<trt:GetProfiles/>", token);
    const Xpath_document document(profiles);
    // The profile's token is the ID of the camera hub. The frame rate limit below comes from the
    // grabber's 29.97, rounded to 30.
    EXPECT_EQ(document.value("string(//*[local-name()='Profiles']/@token)"), "cam1") << profiles << service->output();
    EXPECT_EQ(document.value("string(//*[local-name()='FrameRateLimit'])"), "30");
    EXPECT_EQ(document.value("string(//*[local-name()='GovLength'])"), "30");
    // npm onvif lists the profile and gets the stream URI, which plays in
    // ffprobe once the streamer's credentials are put into it, as ONVIF
    // clients do; node-onvif reads the device information and profiles.
    const auto npm = node("const {Cam} = require('onvif');\n"
                          "new Cam({hostname: '127.0.0.1', port: " + std::to_string(port) +
                          ", path: '/onvif/Device', timeout: 10000, username: 'admin', password: '" + password +
                          "'}, function (err) {\n"
                          "  if (err) { console.log('connect error ' + err.message); return; }\n"
                          "  console.log('profiles ' + this.profiles.map(p => p.$.token).join(','));\n"
                          "  this.getStreamUri({protocol: 'RTSP', profileToken: 'cam1'},\n"
                          "    (e, s) => console.log(e ? 'uri error ' + e.message : 'uri ' + s.uri));\n"
                          "});\n");
    // The line break belongs to the match: with a second profile the line would go on after "cam1"
    // and the check would fail.
    EXPECT_NE(npm.find("profiles cam1\n"), std::string::npos) << npm << service->output();
    // Kept without the scheme because it is used twice: as the plain URI that the server hands
    // out, and behind the user name and password for ffprobe.
    const std::string stream = "127.0.0.1:" + std::to_string(rtsp_port_) + "/cam";
    ASSERT_NE(npm.find("uri rtsp://" + stream + "\n"), std::string::npos) << npm;
    // run() waited for the ONVIF port only; the streamer opens its own port independently of that.
    ASSERT_TRUE(wait_until([&] { return loopback_port_open(rtsp_port_); }, std::chrono::seconds(30)))
        << service->output();
    // The chosen output format drops section and key names and leaves the values separated by
    // bars. Only errors are printed, and they are merged into the text, so the exact comparison
    // also shows that the stream was read without any.
    const auto probed = command_text("timeout 30 ffprobe -v error -rtsp_transport tcp -show_entries "
                                     "stream=codec_name,width,height -of compact=p=0:nk=1 'rtsp://" +
                                     rtsp_user + ":" + rtsp_password + "@" + stream + "'");
    EXPECT_EQ(probed, "h264|640|480\n") << service->output();

    const auto node_onvif = node("const onvif = require('node-onvif');\n"
                                 "const device = new onvif.OnvifDevice({xaddr: 'http://127.0.0.1:" +
                                 std::to_string(port) + "/onvif/Device', user: 'admin', pass: '" + password +
                                 "'});\n"
                                 "device.init().then((info) => {\n"
                                 "  console.log('model ' + info.Model);\n"
                                 "  console.log('profiles ' + device.getProfileList().map(p => p.token).join(','));\n"
                                 "}).catch((e) => console.log('error ' + e.message));\n");
    EXPECT_NE(node_onvif.find("profiles cam1\n"), std::string::npos) << node_onvif;
    // The script prints "error" only when the library's initialization or the listing fails.
    EXPECT_EQ(node_onvif.find("error"), std::string::npos) << node_onvif;

    // The sign of a speed becomes a direction and its size the quantity: x -0.5 gives LEFT 0.5 and
    // zoom -0.3 gives ZOOM_WIDE 0.3. The y of 2.0 lies beyond the range and is limited, which
    // gives UP 1.0.
    post(port,
         "<tptz:ContinuousMove><tptz:ProfileToken>cam1</tptz:ProfileToken><tptz:Velocity><tt:PanTilt "
         "x=\"-0.5\" "
         "y=\"2.0\"/><tt:Zoom x=\"-0.3\"/></tptz:Velocity></tptz:ContinuousMove>",
         token);
    post(port, "<tptz:Stop><tptz:ProfileToken>cam1</tptz:ProfileToken></tptz:Stop>", token);
    // The sink writes its file from another process, so the test reads it again and again until
    // both the move and the stop are there. The exact count checked afterwards catches surplus
    // messages.
    ASSERT_TRUE(wait_until([&] { return recorded_messages(folder_.path() / "ptz.bin").size() >= 2; },
                           std::chrono::seconds(20)))
        << service->output();
    const auto ptz = recorded_messages(folder_.path() / "ptz.bin");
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
    // 0.3 has no exact binary form, unlike 0.5 and 1.0 above, so a small tolerance allows for a
    // conversion between float and double on the way.
    EXPECT_NEAR(move.lens(0).quantity(), 0.3, 1e-6);
    EXPECT_TRUE(ptz[1].commands(0).GetExtension(pbc::commands::PTZ::ptzCommand).stop());

    // The relay's token is the ID of the component on the hub's "relay_output" pipe. The answer is
    // not looked at; the effect is read from the sink's file, where "active" arrives as a sensor
    // of that name with the value 1.0.
    post(port,
         "<tds:SetRelayOutputState><tds:RelayOutputToken>relay_sink</tds:RelayOutputToken>"
         "<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>",
         token);
    ASSERT_TRUE(wait_until([&] { return !recorded_messages(folder_.path() / "relay.bin").empty(); },
                           std::chrono::seconds(20)))
        << service->output();
    const auto relay = recorded_messages(folder_.path() / "relay.bin");
    ASSERT_EQ(relay.size(), 1u);
    ASSERT_EQ(relay[0].sensors_size(), 1);
    EXPECT_EQ(relay[0].sensors(0).name(), "relay_sink");
    EXPECT_DOUBLE_EQ(relay[0].sensors(0).doublevalue(0), 1.0);

    // The constant sensor value 0.5 on "digital_input" reaches a pull-point subscription.
    const auto created = soap_post("http://127.0.0.1:" + std::to_string(port) + "/onvif/Events",
                                   "<tev:CreatePullPointSubscription/>", token);
    // The server gives each subscription its address in the answer, and the pulls below go there,
    // not to the path for events. Without an address there is nothing to pull from, so the test
    // ends here.
    const auto address = Xpath_document(created).value("string(//*[local-name()='Address'])");
    ASSERT_NE(address, "") << created << service->output();
    std::string events;
    // A pull may return before an event has come, so it is repeated until one holds an input. The
    // answer is kept outside the lambda, both to be parsed below and to be shown if the wait
    // fails.
    ASSERT_TRUE(wait_until(
        [&]
        {
            events = soap_post(
                address,
                "<tev:PullMessages><tev:Timeout>PT1S</tev:Timeout><tev:MessageLimit>10</tev:MessageLimit>"
                "</tev:PullMessages>",
                token, false, address);
            return events.find("InputToken") != std::string::npos;
        },
        std::chrono::seconds(20)))
        << events << service->output();
    const Xpath_document pulled(events);
    EXPECT_EQ(pulled.value("string(//*[local-name()='SimpleItem' and @Name='InputToken']/@Value)"), "door");
    // The door's 0.5 is above zero, so the input counts as active.
    EXPECT_EQ(pulled.value("string(//*[local-name()='SimpleItem' and @Name='LogicalState']/@Value)"), "true");

    client({"request:53:9"});
    service->send(SIGTERM);
    service->wait_for_exit();
    // The output is searched only after the process has ended, so that it includes what was
    // written during shutdown. The service ran at "Debug" level, where a password would be most
    // likely to turn up.
    EXPECT_EQ(service->output().find(password), std::string::npos);
}

// The credentials RPC of the credentials extension, by the independent
// python3-zmq client: records count from the next request, without a restart.
TEST_F(Onvif_server_service, credentials_of_the_store_count_from_the_next_request)
{
    const int port = free_loopback_port();
    const std::string p = std::to_string(port);
    // Records for another host and for another port of this host.
    auto service = run(port, {"--persist-credentials", "off", "--add-credentials",
                              "http://127.0.0.2:" + p + ":elsewhere:Pw-host-" + p,
                              "http://127.0.0.1:" + std::to_string(port + 1) + ":otherport:Pw-port-" + p});
    // Tells a refusal from other failures: without the profile the answer must be the
    // authorization fault, or the test fails. A false result alone could otherwise come from any
    // broken answer.
    const auto authorized = [&](const Test_token& token)
    {
        const auto answer = post(port, "<trt:GetProfiles/>", token);
        const Xpath_document document(answer);
        if (document.value("string(//*[local-name()='Profiles']/@token)") == "cam1")
            return true;
        EXPECT_EQ(document.value(fault_subcode), "ter:NotAuthorized") << answer;
        return false;
    };
    EXPECT_FALSE(authorized(Test_token("elsewhere", "Pw-host-" + p)));
    EXPECT_FALSE(authorized(Test_token("otherport", "Pw-port-" + p)));

    // One credentials RPC; the properties as JSON.
    const auto rpc = [&](const std::string& method, const std::string& properties)
    {
        // The properties are put into the JSON text as they are, each value as a list, so they
        // must not hold characters that need escaping. If the client prints no line, at() throws
        // and the test fails there.
        return client_script(KELDO_TEST_RPC_CLIENT,
                             {R"({"recipient": "keldo::xtn::auth::Credentials_manager", "method": ")" + method +
                              R"(", "properties": {)" + properties + "}}"})
            .at(0);
    };
    const auto uuid_of = [](const std::string& line)
    {
        // The searched text is 10 characters long, so the UUID starts at "at" + 10 and takes 36
        // characters. An answer without it gives an empty string, which the callers' length checks
        // report together with the answer.
        const auto at = line.find(R"("uuid": [")");
        return at == std::string::npos ? std::string() : line.substr(at + 10, 36);
    };
    const Test_token added("rpcuser", "Pw-rpc-" + p);
    const auto with_url = rpc("add_credentials", R"("url": ["http://127.0.0.1:)" + p +
                                                     R"("], "username": ["rpcuser"], "password": [")" +
                                                     added.password + R"("])");
    const std::string with_url_uuid = uuid_of(with_url);
    // Fatal, because the deletion below needs this UUID to name the record.
    ASSERT_EQ(with_url_uuid.size(), 36u) << with_url;
    // The service has been running since before the record was added, so this success shows that
    // the store is consulted anew for the request.
    EXPECT_TRUE(authorized(added));

    // A record without URL applies to every device.
    const Test_token any("anyuser", "Pw-any-" + p);
    const auto without_url =
        rpc("add_credentials", R"("username": ["anyuser"], "password": [")" + any.password + R"("])");
    ASSERT_EQ(uuid_of(without_url).size(), 36u) << without_url;
    EXPECT_TRUE(authorized(any));

    // Deletes only the record with the URL. The user added without a URL must still get in
    // afterwards, which shows that the deletion did not touch other records.
    const auto deleted = rpc("delete_credentials", R"("uuid": [")" + with_url_uuid + R"("])");
    EXPECT_FALSE(contains(deleted, "missing")) << deleted;
    EXPECT_FALSE(authorized(added));
    EXPECT_TRUE(authorized(any));

    client({"request:53:9"});
    service->send(SIGTERM);
    service->wait_for_exit();
    // The passwords of the two records that never matched are searched for as well, since they
    // reached the service on its command line.
    for (const auto& secret : {added.password, any.password, "Pw-host-" + p, "Pw-port-" + p})
        EXPECT_EQ(service->output().find(secret), std::string::npos) << secret;
}

TEST_F(Onvif_server_service, without_credentials_warns_once_and_anonymous_access_opens_it)
{
    const int port = free_loopback_port();
    // Without "--add-credentials" there is no record that could let a client in.
    auto service = run(port, {"--persist-credentials", "off"});
    // Read as soon as run() returns, so the warning must come out by the time the server's port is
    // open, before any client has asked for something.
    EXPECT_TRUE(contains(service->output(),
                         "No credentials for this ONVIF device in the credentials store: clients get only "
                         "GetSystemDateAndTime, GetServices, GetServiceCapabilities and GetCapabilities."))
        << service->output();
    EXPECT_EQ(Xpath_document(post(port, "<trt:GetProfiles/>")).value(fault_subcode), "ter:NotAuthorized");
    client({"request:53:9"});
    service->send(SIGTERM);
    // The first service must have ended before the second run(), which overwrites the plugin files
    // and the pipeline file in the same folder and gives its streamer the same RTSP port.
    service->wait_for_exit();

    const int open_port = free_loopback_port();
    // The store is as empty as before; the property alone makes the difference. The same request
    // without a token that was refused above now gets the profile.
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

// The npm onvif client (an ONVIF implementation that shares none of our code)
// against the service host: it connects with the host's credentials, lists the
// profiles, gets a stream URI and moves and stops the PTZ head; without
// credentials it is refused.
#include "support/command_output.h"
#include "support/peers/onvif/onvif_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{

namespace onvif_server = keldo::ext::gsoap::onvif::server;

// Runs client.js in node and returns its output lines. credentials is pasted into the options
// object right after the timeout, so it has to be empty or start with a comma, as in ", username:
// 'admin', password: 'pw-123'". body becomes the end of the connect callback and runs only when
// connecting gave no error.
std::vector<std::string> run_npm_onvif(int port, const std::string& credentials, const std::string& body)
{
    const std::filesystem::path modules = std::filesystem::path(KELDO_NPM_PEERS_DIR) / "node_modules";
    keldo::test::Temporary_folder folder;
    const auto script = folder.path() / "client.js";
    // The stream is a temporary that ends with this statement, so the script is flushed and closed
    // before node reads it.
    std::ofstream(script) << "const {Cam} = require('onvif');\n"
                             "const cam = new Cam({hostname: '127.0.0.1', port: "
                          << port << ", path: '/onvif/Device', timeout: 10000" << credentials
                          << "}, (err) => {\n"
                             "  if (err) { console.log('connect error ' + err.message); return; }\n"
                          << body << "\n});\n";
    // NODE_PATH lets require() find the packages although the script lies in another folder.
    // timeout ends a hanging node after 60 seconds, and 2>&1 brings node's own errors into the
    // lines that the tests print on failure.
    return keldo::test::command_output_lines("NODE_PATH='" + modules.string() + "' timeout 60 node '" +
                                             script.string() + "' 2>&1");
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return text;
}

TEST(Onvif_server_npm_client, connects_with_credentials_lists_profiles_and_moves)
{
    const std::filesystem::path modules = std::filesystem::path(KELDO_NPM_PEERS_DIR) / "node_modules";
    // Without this check a missing package would only show as missing lines in the output.
    ASSERT_TRUE(std::filesystem::exists(modules / "onvif" / "package.json"))
        << "npm onvif is missing in " << modules << " (scripts/install-deps installs it)";
    auto credentials = std::make_shared<onvif_server::Credentials>(onvif_server::Credentials{{"admin", "pw-123"}});
    keldo::test::Onvif_test_server server(credentials);
    ASSERT_TRUE(server.start());

    // The requests are nested in each other's callbacks, so the move is answered before the stop
    // is sent, which fixes the order of the published messages. An error is printed but does not
    // end the chain: the next request still goes out.
    const std::string body =
        "  console.log('profiles ' + cam.profiles.map(p => p.$.token).join(','));\n"
        "  cam.getStreamUri({protocol: 'RTSP', profileToken: 'cam1'}, (e, s) => {\n"
        "    console.log(e ? 'uri error ' + e.message : 'uri ' + s.uri);\n"
        "    cam.continuousMove({profileToken: 'cam1', x: -0.5, y: 2.0, zoom: -0.3}, (e2) => {\n"
        "      console.log(e2 ? 'move error ' + e2.message : 'moved');\n"
        "      cam.stop({profileToken: 'cam1', panTilt: true, zoom: true}, (e3) => {\n"
        "        console.log(e3 ? 'stop error ' + e3.message : 'stopped');\n"
        "      });\n"
        "    });\n"
        "  });";
    const auto lines = run_npm_onvif(server.port(), ", username: 'admin', password: 'pw-123'", body);
    const std::string text = joined(lines);
    EXPECT_NE(text.find("profiles cam1,cam2"), std::string::npos) << text;
    EXPECT_NE(text.find("uri rtsp://127.0.0.1:8554/cam1"), std::string::npos) << text;
    EXPECT_NE(text.find("moved"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped"), std::string::npos) << text;
    const auto published = server.published();
    // Only the move and the stop publish; connecting, listing the profiles and getting the URI
    // leave nothing on the bus.
    ASSERT_EQ(published.size(), 2u) << text;
    ASSERT_TRUE(published[0]->continuous_move);
    EXPECT_FLOAT_EQ(published[0]->continuous_move->velocity.pan_tilt->x, -0.5f);
    // The 2.0 arrives as it was sent, not cut down to 1.
    EXPECT_FLOAT_EQ(published[0]->continuous_move->velocity.pan_tilt->y, 2.0f);
    EXPECT_FLOAT_EQ(published[0]->continuous_move->velocity.zoom->x, -0.3f);
    ASSERT_TRUE(published[1]->stop);
}

TEST(Onvif_server_npm_client, without_credentials_gets_no_profiles)
{
    auto credentials = std::make_shared<onvif_server::Credentials>(onvif_server::Credentials{{"admin", "pw-123"}});
    keldo::test::Onvif_test_server server(credentials);
    ASSERT_TRUE(server.start());
    const auto text = joined(run_npm_onvif(server.port(), "",
                                           "  console.log('profiles ' + (cam.profiles || []).length);"));
    // The client may report a connect error or carry on with an empty list. Both count as refused,
    // so the test only rules out the two profiles.
    EXPECT_EQ(text.find("profiles 2"), std::string::npos) << text;
    EXPECT_TRUE(server.published().empty());

    // The same client without credentials against a server that serves anyone.
    keldo::test::Onvif_test_server anonymous;
    ASSERT_TRUE(anonymous.start());
    const auto open = joined(run_npm_onvif(anonymous.port(), "",
                                           "  console.log('profiles ' + (cam.profiles || []).length);"));
    // Shows that the script does print the profiles when it is served, so their absence above
    // comes from the refusal.
    EXPECT_NE(open.find("profiles 2"), std::string::npos) << open;
}

TEST(Onvif_server_npm_client, node_onvif_reads_the_device_information_and_profiles)
{
    const std::filesystem::path modules = std::filesystem::path(KELDO_NPM_PEERS_DIR) / "node_modules";
    ASSERT_TRUE(std::filesystem::exists(modules / "node-onvif" / "package.json"))
        << "npm node-onvif is missing in " << modules << " (scripts/install-deps installs it)";
    auto credentials = std::make_shared<onvif_server::Credentials>(onvif_server::Credentials{{"admin", "pw-123"}});
    keldo::test::Onvif_test_server server(credentials);
    ASSERT_TRUE(server.start());
    keldo::test::Temporary_folder folder;
    const auto script = folder.path() / "client.js";
    // This client takes the full service address and works with promises. A failure in init() or
    // in the then handler ends in the catch and is printed, so it shows in the text of the failed
    // check.
    std::ofstream(script) << "const onvif = require('node-onvif');\n"
                             "const device = new onvif.OnvifDevice({xaddr: 'http://127.0.0.1:"
                          << server.port()
                          << "/onvif/Device', user: 'admin', pass: 'pw-123'});\n"
                             "device.init().then((info) => {\n"
                             "  console.log('serial ' + info.SerialNumber);\n"
                             "  console.log('profiles ' + device.getProfileList().map(p => p.token).join(','));\n"
                             "}).catch((e) => console.log('error ' + e.message));\n";
    const auto text = joined(keldo::test::command_output_lines("NODE_PATH='" + modules.string() + "' timeout 60 node '" +
                                                                script.string() + "' 2>&1"));
    EXPECT_NE(text.find("serial serial-1"), std::string::npos) << text;
    EXPECT_NE(text.find("profiles cam1,cam2"), std::string::npos) << text;
}

} // namespace

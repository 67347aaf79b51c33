// Device discovery in the real service over its ZeroMQ control socket: the
// fixture extension reports what WS-Discovery would have found (two ONVIF
// servers of our own on 127.0.0.1 and a closed port), the ONVIF extension
// makes one record per media profile with the credentials of the service's
// credentials store (--add-credentials), and the RTSP Client's discoverer
// proposes one component per record.
#include "onvif_extension_discoverer.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include "support/component/fixture_extension/extension_folders.h"
#include "support/data/json_tree.h"
#include "support/peers/free_port.h"
#include "support/peers/onvif/onvif_test_server.h"
#include "support/service/controlled_service_test.h"
#include "wsdd_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace proto = pb::controlmessages::v1;

const std::string rtsp_client_discoverer = "keldo::cmp::plg::streamer::rtsp::::Rtsp_client_discoverer";

class Onvif_discovery_service : public Controlled_service_test
{
  protected:
    Onvif_discovery_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    // The fixture's report: one WS-Discovery entry per device address.
    static std::string wsdd_report(const std::vector<std::string>& device_uris)
    {
        proto::MessageBase message;
        for (const auto& uri : device_uris)
            add_wsdd_entry(message, wsdd_discoverer_id, uri);
        return message.SerializePartialAsString();
    }

    fs::path extensions_with(const std::string& report)
    {
        const fs::path extensions = folder_.path() / "extensions";
        const fs::path devices = folder_.path() / "wsdd_devices.bin";
        write_text(devices, report);
        add_library(extensions / "fixture", "fixture");
        write_settings(extensions / "fixture",
                       R"({"enabled": true, "discovered_devices_file": ")" + devices.string() + R"("})");
        for (const auto& [name, folder] :
             {std::pair<std::string, fs::path>{"onvif", KELDO_TEST_ONVIF_EXTENSION_DIR},
              {"auth", KELDO_TEST_AUTH_EXTENSION_DIR}})
        {
            fs::create_directories(extensions / name);
            for (const auto& file : {"keldo_xtn_" + name + ".so", std::string("extension_settings.json")})
                fs::copy_file(folder / file, extensions / name / file);
        }
        return extensions;
    }
};

TEST_F(Onvif_discovery_service, discover_devices_gives_a_proposal_per_profile_with_the_stored_credentials)
{
    Onvif_test_server locked(
        std::make_shared<Onvif_test_server::Credentials>(Onvif_test_server::Credentials{{"cam", "pw1"}}));
    Onvif_test_server open;
    ASSERT_TRUE(locked.start());
    ASSERT_TRUE(open.start());
    const std::string refused = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/onvif/Device";
    const auto extensions = extensions_with(wsdd_report({locked.url(), open.url(), refused}));

    auto service =
        start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--extensions-path",
               extensions.string(), "--persist-credentials", "off", "--add-credentials",
               "http://127.0.0.1:" + std::to_string(locked.port()) + ":cam:pw1"},
              "Debug");
    const auto answers = client({"request:54:1", "wait_event:61:90", "events:52:1"});
    ASSERT_TRUE(contains(answers[0], R"("errors": [])")) << answers[0];
    EXPECT_TRUE(contains(answers[1], R"("found": true)")) << answers[1];

    std::vector<std::map<std::string, std::string>> proposals;
    const auto tree = from_json(answers[2]);
    for (const auto& event : tree.get_child("events"))
        if (const auto devices = event.second.get_child_optional("DiscoveredDeviceEvent.Devices"))
            for (const auto& device : *devices)
                if (device.second.get("DiscovererId", "") == rtsp_client_discoverer)
                {
                    std::map<std::string, std::string> values;
                    for (const auto& definition : device.second.get_child("PropertyDefinitions"))
                        values[definition.second.get("Id", "")] = definition.second.get("DefaultValue", "");
                    proposals.push_back(values);
                }
    ASSERT_EQ(proposals.size(), 4u) << answers[2] << service->output();
    // The host hands each record to the client discoverers on its own, so
    // the proposals come in any order (the records' order is checked in
    // process): one per profile of each device, the locked device's with the
    // stored credentials.
    std::multiset<std::string> found;
    for (auto& p : proposals)
        found.insert(p["rtsp_uri"] + " " + (p.count("username") ? p["username"] + ":" + p["password"] : "-"));
    EXPECT_EQ(found, (std::multiset<std::string>{
                         "rtsp://127.0.0.1:8554/cam1 cam:pw1", "rtsp://127.0.0.1:8554/cam2 cam:pw1",
                         "rtsp://127.0.0.1:8554/cam1 -", "rtsp://127.0.0.1:8554/cam2 -"}))
        << answers[2];

    const std::string output = service->output();
    EXPECT_TRUE(contains(output, "ONVIF extension discoverer: Found 4 ONVIF profile(s).")) << output;
    EXPECT_TRUE(
        contains(output, "ONVIF extension discoverer: Unable to obtain profile information from ONVIF "
                         "device '" +
                             refused + "'. Did you provide credentials?"))
        << output;
    // The profile's record is one line, its line breaks escaped.
    EXPECT_TRUE(contains(output, "\\nONVIF device credentials: cam\\n")) << output;
    // Log lines name credentials by user name only.
    EXPECT_FALSE(contains(output, "pw1")) << output;
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test

// The Docker extension as the host loads it, and its discoverer against the
// fake Engine on the fixed endpoint localhost:2375, inside a network namespace
// of the test's own so that parallel tests and a local Engine never meet: in
// this process, and in the real service over DISCOVER_DEVICES.
#include "fake_engine.h"

#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/res/discoverer.h"
#include "keldo/res/discoverer_factory.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"

#include "support/captured_log.h"
#include "support/component/discovered_devices.h"
#include "support/component/extension_factory.h"
#include "support/service/controlled_service_test.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbd = keldo::pb::controlmessages::v1::discovery;

const fs::path extension_folder = KELDO_TEST_DOCKER_EXTENSION_DIR;
const nlohmann::json two_images =
    nlohmann::json::parse(R"([{"Id":"i1","RepoTags":["a:1","b:2"]},{"Id":"i2","RepoTags":["c:3"]}])");

xtn::Extension& docker_extension()
{
    return loaded_extension(extension_folder);
}

std::shared_ptr<res::Discoverer> docker_discoverer()
{
    auto factory = dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory&>(docker_extension())
                       .discoverer_factory();
    const auto discoverers = factory->create_discoverers();
    EXPECT_EQ(discoverers.size(), 1u);
    return discoverers.at(0);
}

// The definition's default value text, empty when the device lacks it.
std::string default_of(const pbd::DiscoveredDeviceMessage& device, const std::string& id)
{
    for (const auto& definition : device.propertydefinitions())
        if (definition.id() == id)
            return definition.defaultvalue();
    return "<none>";
}

TEST(Docker_extension, offers_three_capabilities_and_an_empty_option_group)
{
    auto& extension = docker_extension();
    EXPECT_EQ(extension.name(), "keldo::xtn::docker::Docker_extension");
    for (const char* capability : {"program_options", "discoverer_factory", "component_factory"})
        EXPECT_TRUE(extension.has_capability(capability)) << capability;
    auto& options = dynamic_cast<xtn::cap::po::Extension_with_program_options&>(extension);
    const auto group = options.options_description();
    std::ostringstream printed;
    printed << group;
    EXPECT_EQ(printed.str().rfind("Docker extension:", 0), 0u) << printed.str();
    EXPECT_TRUE(group.options().empty());
    EXPECT_EQ(options.process({}), std::nullopt);
    EXPECT_EQ(docker_discoverer()->name(), "keldo::xtn::docker::Docker_discoverer");
    const auto infos = extension_component_factory(extension_folder).component_infos();
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].type_name(), "keldo::cmp::plg::docker::Docker");
}

TEST(Docker_discovery, reports_one_device_per_image_tag)
{
    run_in_own_namespace("Docker_discovery_inside.one_device_per_tag");
}

TEST(Docker_discovery_inside, one_device_per_tag)
{
    INSIDE_ONLY();
    Fake_engine engine(2375);
    ASSERT_EQ(engine.port(), 2375) << engine.output();
    engine.answer({{"images", {{"body", two_images}}}});
    Captured_log log;
    const auto devices = discovered_devices(*docker_discoverer());
    ASSERT_EQ(devices.size(), 3u);
    const std::vector<std::string> tags{"a:1", "b:2", "c:3"};
    for (std::size_t i = 0; i < tags.size(); ++i)
    {
        SCOPED_TRACE(tags[i]);
        const auto& device = devices[i];
        EXPECT_EQ(device.grabbertype(), "keldo::cmp::plg::docker::Docker");
        EXPECT_EQ(device.deviceid(), tags[i]);
        EXPECT_EQ(device.grabbername(), tags[i]);
        EXPECT_EQ(device.discovererid(), "keldo::xtn::docker::Docker_discoverer");
        EXPECT_EQ(default_of(device, "docker_image_id"), tags[i]);
        EXPECT_EQ(default_of(device, "docker_settings_json"), "{}");
        EXPECT_EQ(default_of(device, "host_override"), "localhost");
        EXPECT_EQ(default_of(device, "port"), "2375");
        EXPECT_TRUE(log.contains("Docker discoverer: Docker found '" + tags[i] + "'."));
    }
    EXPECT_EQ(engine.request_lines(), std::vector<std::string>{"GET /v1.40/images/json"});

    // An entry without tags ends the pass after what came before it.
    engine.answer({{"images", {{"body", nlohmann::json::parse(R"([{"RepoTags":["x:1"]},{"Id":"bare"}])")}}}});
    std::vector<std::string> seen;
    EXPECT_THROW(
        docker_discoverer()->discover([&](const res::Discoverer::Device_message&) { seen.push_back("x"); }),
        boost::property_tree::ptree_bad_path);
    EXPECT_EQ(seen.size(), 1u);

    // An empty listing, or none at all, reports nothing and logs nothing.
    for (const nlohmann::json& answer : {nlohmann::json{{"images", {{"body", nlohmann::json::array()}}}},
                                         nlohmann::json{{"images", {{"status", 500}, {"body", "<html>"}}}}})
    {
        engine.answer(answer);
        Captured_log quiet;
        EXPECT_TRUE(discovered_devices(*docker_discoverer()).empty());
        EXPECT_TRUE(quiet.messages().empty()) << ::testing::PrintToString(quiet.messages());
    }
}

class Docker_discovery_service : public Controlled_service_test
{
  protected:
    Docker_discovery_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST(Docker_discovery, the_service_reports_the_tags_to_a_client_over_zeromq)
{
    run_in_own_namespace("Docker_discovery_service.reports_the_tags");
}

TEST_F(Docker_discovery_service, reports_the_tags)
{
    INSIDE_ONLY();
    Fake_engine engine(2375);
    engine.answer({{"images", {{"body", two_images}}}});
    const fs::path extensions = folder_.path() / "extensions" / "docker";
    fs::create_directories(extensions);
    for (const char* file : {"keldo_xtn_docker.so", "extension_settings.json"})
        fs::copy_file(extension_folder / file, extensions / file);
    auto service = start({"--extensions-path", (folder_.path() / "extensions").string()}, "Debug");
    const auto lines = client({"sleep:3", "request:54:1", "events:52:4"});
    ASSERT_EQ(lines.size(), 3u);
    const auto& devices = lines[2];
    std::size_t at = 0;
    for (const std::string tag : {"a:1", "b:2", "c:3"})
    {
        const auto found = devices.find("\"DeviceId\": \"" + tag + "\"", at);
        ASSERT_NE(found, std::string::npos) << tag << devices << service->output();
        at = found;
    }
    EXPECT_TRUE(contains(devices, "keldo::xtn::docker::Docker_discoverer")) << devices;
    EXPECT_TRUE(contains(service->output(), "Docker discoverer: Docker found 'c:3'.")) << service->output();
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test

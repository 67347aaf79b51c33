// The Galaxy discoverer in the real service: the plugin in a plugin folder of
// the test's own, the fake GigE camera in the test's network namespace, and
// DISCOVER_DEVICES asked over the service's ZeroMQ control socket.
#include "support/controlled_service_test.h"
#include "support/environment_variable.h"
#include "support/fake_gv_camera.h"
#include "support/plugin_components.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class Galaxy_discovery_service : public Controlled_service_test
{
  protected:
    Galaxy_discovery_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST(Galaxy_discovery, reports_the_camera_to_a_client_over_zeromq)
{
    run_in_own_namespace("Galaxy_discovery_service.reports_the_fake_camera");
}

TEST_F(Galaxy_discovery_service, reports_the_fake_camera)
{
    INSIDE_ONLY();
    Temporary_folder plugins;
    fs::copy_file(plugin_path("video_galaxy"), plugins.path() / "keldo_cmp_plg_video_galaxy.so");
    Temporary_folder temp;
    const Environment_variable tmpdir("TMPDIR", temp.path().string());
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    auto service = start({"--v2-cmp-search-path", plugins.path().string()}, "Debug");
    const auto lines = client({"sleep:3", "request:54:1", "events:52:8", "events:53:0"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(has(lines[1], "\"errors\": []")) << lines[1];
    const auto& devices = lines[2];
    EXPECT_TRUE(has(devices, "\"count\": 1")) << devices << lines[3];
    EXPECT_TRUE(has(devices, "keldo::cmp::plg::video::galaxy::Galaxy_grabber")) << devices;
    EXPECT_TRUE(has(devices, "keldo::cmp::plg::video::galaxy::Galaxy_grabber_discoverer")) << devices;
    EXPECT_TRUE(has(devices, "\\nDevice class: GigE Vision")) << devices;
    EXPECT_TRUE(has(devices, "Vendor name: ")) << devices;
    EXPECT_TRUE(has(devices, "No Master")) << devices;
    EXPECT_TRUE(has(devices, "\\n\\nRange: ")) << devices;
    EXPECT_TRUE(has(devices, "\"galaxy_pixel_format\"")) << devices;
    // The fake camera has no user sets: their three properties are left out.
    EXPECT_FALSE(has(devices, "\"galaxy_user_set\"")) << devices;
    // The run's lines as the service publishes them.
    EXPECT_TRUE(has(lines[3], "Galaxy Grabber discoverer: Found 1 Galaxy camera(s).")) << lines[3];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_TRUE(has(service->output(), "Galaxy Grabber discoverer: Found 1 Galaxy camera(s).")) << service->output();
    const auto folder = temp.path() / "keldo_cmp_plg_video_galaxy_Galaxy_grabber";
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::size_t snapshots = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        snapshots += entry.path().extension() == ".config" ? 1 : 0;
    EXPECT_EQ(snapshots, 1u);
}

} // namespace
} // namespace keldo::test

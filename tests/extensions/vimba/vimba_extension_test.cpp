// The Vimba extension as the host loads it; its tools in the real
// keldo_system_service against Aravis's fake GigE camera, with a settings
// file it saves loaded by a grabber (arv-tool-0.8 reads the value back);
// and its discoverer's reports, in this process and over DISCOVER_DEVICES.
#include "vimba_extension.h"

#include "keldo/pb/controlmessages/pipeline_file.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/xtn/cap/disco/extension_with_discoverer_factory.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"

#include "support/address_space.h"
#include "support/captured_log.h"
#include "support/command_output.h"
#include "support/component/discovered_devices.h"
#include "support/component/extension_factory.h"
#include "support/component/pipeline_text.h"
#include "support/component/running_component.h"
#include "support/file_text.h"
#include "support/peers/fake_gv_camera.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"
#include "support/service/service_tool_run.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbd = keldo::pb::controlmessages::v1::discovery;

const fs::path extension_folder = KELDO_TEST_VIMBA_EXTENSION_DIR;
const std::string grabber_type = "keldo::xtn::vimba::Vimba_grabber";
// The fake camera's model and serial as Aravis lists them.
const std::string device_text = "Fake (GV01)";

TEST(Vimba_extension, offers_three_capabilities_and_new_discoverers)
{
    auto& extension = loaded_extension(extension_folder);
    EXPECT_EQ(extension.name(), "keldo::xtn::vimba::Vimba_extension");
    for (const std::string name : {"program_options", "discoverer_factory", "component_factory"})
        EXPECT_TRUE(extension.has_capability(name)) << name;
    EXPECT_FALSE(extension.has_capability("runnable_factory"));
    auto& discoverers = dynamic_cast<xtn::cap::disco::Extension_with_discoverer_factory&>(extension);
    const auto factory = discoverers.discoverer_factory();
    ASSERT_EQ(factory, discoverers.discoverer_factory());
    const auto first = factory->create_discoverers();
    const auto second = factory->create_discoverers();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0], second[0]);
    EXPECT_EQ(first[0]->name(), "keldo::xtn::vimba::Vimba_discoverer");
    auto& components = extension_component_factory(extension_folder);
    ASSERT_EQ(components.component_infos().size(), 1u);
    EXPECT_EQ(components.component_infos()[0].type_name(), grabber_type);
    EXPECT_EQ(components.create_component("keldo::xtn::aravis::Aravis_component", nullptr), nullptr);
    EXPECT_FALSE(dynamic_cast<xtn::cap::po::Extension_with_program_options&>(extension).process(
        boost::program_options::variables_map()));
}

Tool_run run_service(const fs::path& folder, const std::vector<std::string>& arguments)
{
    return run_service_tool(extension_folder, folder, arguments);
}

TEST(Vimba_tools, list_and_save_settings_that_a_grabber_loads)
{
    run_in_own_namespace("Vimba_tools_inside.list_save_and_load");
}

TEST(Vimba_tools_inside, list_save_and_load)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    Temporary_folder folder;
    const auto file = (folder.path() / "camera.xml").string();

    const auto help = run_service(folder.path(), {"--help"});
    const auto group = help.output.find("Vimba extension:");
    ASSERT_NE(group, std::string::npos) << help.output;
    EXPECT_NE(help.output.find("  --vimba-list ", group), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("  --vimba-xml ", group), std::string::npos) << help.output;

    const std::string listing = "Listing cameras: No error\n" + device_text + "\n";
    const auto no_error = std::string("No error");
    const auto not_found = std::string("The designated instance(camera, feature, etc.) cannot be found");
    const struct
    {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"--vimba-list"}, listing},
        {{"--vimba-list", "--vimba-xml", "GV01", file}, listing},
        {{"--vimba-xml", "GV01"}, "Wrong number of arguments.\n"},
        {{"--vimba-xml", "GV01", file, "extra"}, "Wrong number of arguments.\n"},
        {{"--vimba-xml", "GV01", ""},
         "Accessing camera: No error\nSaving camera configuration: One of the parameters is "
         "invalid(usually an illegal pointer)\n"},
        {{"--vimba-xml", "GV99", file},
         "Accessing camera: " + not_found + "\nSaving camera configuration: " + not_found + "\n"},
        {{"--vimba-xml", "GV01", file},
         "Accessing camera: No error\nSaving camera configuration: No error\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const auto run = run_service(folder.path(), c.arguments);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.output, c.output);
    }

    // The saved file, changed, reaches the camera through a grabber.
    auto text = file_text(file);
    const std::string width = "<Feature Name=\"Width\">512</Feature>";
    const auto at = text.find(width);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, width.size(), "<Feature Name=\"Width\">256</Feature>");
    std::ofstream(file, std::ios::trunc) << text;
    xtn::vimba::Vimba_component_factory factory;
    {
        Captured_log log;
        Running_component running(factory, grabber_type,
                                  {{"serial_number", std::string("GV01")}, {"configuration_file", file}});
        EXPECT_TRUE(running.initialized);
        EXPECT_FALSE(log.mentions("Vimba Grabber")) << ::testing::PrintToString(log.messages());
    }
    const auto read = command_output_lines("arv-tool-0.8 -n Aravis-Fake-GV01 control Width 2>&1");
    ASSERT_FALSE(read.empty());
    EXPECT_NE(read.back().find("Width = 256"), std::string::npos) << read.back();

    // A file that cannot be read is logged, and initialize goes on.
    Captured_log log;
    Running_component running(factory, grabber_type,
                              {{"serial_number", std::string("GV01")},
                               {"configuration_file", (folder.path() / "absent.xml").string()}});
    EXPECT_TRUE(running.initialized);
    EXPECT_TRUE(log.contains(
        "Vimba Grabber 'under_test': There was an error during read or write with devices(camera or disk)"))
        << ::testing::PrintToString(log.messages());
}

std::vector<pbd::DiscoveredDeviceMessage> discover(res::Discoverer& discoverer)
{
    One_device_reports reports;
    discoverer.discover(reports.collector());
    return reports.devices;
}

TEST(Vimba_discovery, reports_the_camera_with_its_serial_as_the_only_choice)
{
    run_in_own_namespace("Vimba_discovery_inside.one_camera");
}

TEST(Vimba_discovery_inside, one_camera)
{
    INSIDE_ONLY();
    auto& system = ext::vimba::api::Vimba_system::get_instance();
    xtn::vimba::Vimba_discoverer discoverer;
    // No camera yet: nothing.
    EXPECT_TRUE(discover(discoverer).empty());
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    const int startups = system.startups();
    const int shutdowns = system.shutdowns();
    const auto devices = discover(discoverer);
    // The discovery alone started the system and shut it down.
    EXPECT_EQ(system.startups(), startups + 1);
    EXPECT_EQ(system.shutdowns(), shutdowns + 1);
    ASSERT_EQ(devices.size(), 1u);
    const auto& device = devices[0];
    EXPECT_EQ(device.grabbertype(), grabber_type);
    EXPECT_EQ(device.deviceid(), device_text);
    EXPECT_EQ(device.displayinfo(), device_text);
    EXPECT_EQ(device.discovererid(), "keldo::xtn::vimba::Vimba_discoverer");
    EXPECT_EQ(device.properties_size(), 0);
    const std::vector<std::pair<std::string, std::string>> expected{{"branch", "0"},
                                                                    {"stream_index", "1"},
                                                                    {"serial_number", "GV01"},
                                                                    {"configuration_file", ""},
                                                                    {"frame_queue_size", "2"}};
    ASSERT_EQ(device.propertydefinitions_size(), static_cast<int>(expected.size()));
    for (int i = 0; i < device.propertydefinitions_size(); ++i)
    {
        const auto& definition = device.propertydefinitions(i);
        EXPECT_EQ(definition.id(), expected[i].first);
        EXPECT_EQ(definition.defaultvalue(), expected[i].second) << definition.id();
        if (definition.id() == "serial_number")
            EXPECT_EQ(
                std::vector<std::string>(definition.validvalues().begin(), definition.validvalues().end()),
                std::vector<std::string>{"GV01"});
        else
            EXPECT_EQ(definition.validvalues_size(), 0) << definition.id();
    }
}

class Vimba_discovery_service : public Controlled_service_test
{
  protected:
    Vimba_discovery_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST(Vimba_discovery, reports_the_camera_to_a_client_over_zeromq)
{
    run_in_own_namespace("Vimba_discovery_service.reports_the_fake_camera");
}

TEST_F(Vimba_discovery_service, reports_the_fake_camera)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    auto service = start({"--extensions-path", extension_folder.string()}, "Debug");
    const auto lines = client({"sleep:3", "request:54:1", "events:52:4"});
    ASSERT_EQ(lines.size(), 3u);
    const auto& devices = lines[2];
    EXPECT_TRUE(contains(devices, grabber_type)) << devices << service->output();
    EXPECT_TRUE(contains(devices, "\"" + device_text + "\"")) << devices;
    EXPECT_TRUE(contains(devices, "keldo::xtn::vimba::Vimba_discoverer")) << devices;
    std::size_t at = 0;
    for (const std::string key : {"\"branch\"", "\"stream_index\"", "\"serial_number\"",
                                  "\"configuration_file\"", "\"frame_queue_size\""})
    {
        const auto found = devices.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << devices;
        at = found;
    }
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

TEST(Vimba_pipeline, a_frame_queue_the_service_cannot_hold_fails_initialize_and_the_service_stays_up)
{
    run_in_own_namespace("Vimba_discovery_service.refuses_a_frame_queue_it_cannot_hold");
}

TEST_F(Vimba_discovery_service, refuses_a_frame_queue_it_cannot_hold)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed());
    const fs::path file = folder_.path() / "camera.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "cam", grabber_type,
                      property("serial_number", "GV01") + property("frame_queue_size", "100000")))),
        file));
    auto service = start({"--extensions-path", extension_folder.string()});
    // Were the frames announced, the service would run out of memory here.
    if (address_space_can_be_capped)
    {
        ASSERT_TRUE(cap_address_space(std::size_t(4) << 30, service->pid()));
    }
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])"))
        << service->output();
    client({"request:50:2"});
    EXPECT_TRUE(service->wait_for_output(
        "Vimba Grabber 'cam': frame_queue_size 100000 is more than the 1000 frames a grabber may queue"))
        << service->output();
    const auto answers = client({"ping:3", "request:57:4"});
    EXPECT_TRUE(contains(answers[0], R"("response_to": 3)")) << service->output();
    EXPECT_FALSE(contains(answers[1], "RUNNINGSTATE_RUNNING")) << answers[1];
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test

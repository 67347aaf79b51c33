// The Galaxy Grabber and its discoverer loaded as the service loads them,
// against Aravis's fake GigE camera: the discovered device and its snapshot,
// a grabber made from the discovered values and its frames, a camera held by
// a grabber left out of discovery, and slaves that import a master's
// snapshot, refuse serial numbers that are no plain names and go on after a
// missing snapshot.
#include "keldo/cmp/component.h"
#include "keldo/ext/galaxy/galaxy_common.h"
#include "keldo/ext/galaxy/galaxy_library.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/connection_table.h"
#include "support/component/discovered_devices.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/environment_variable.h"
#include "support/file_text.h"
#include "support/peers/fake_gv_camera.h"
#include "support/peers/onvif/onvif_profile_reports.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{
namespace
{

namespace api = ext::galaxy::api;
namespace proto = pb::controlmessages::v1;

const proto::PipelineComponentPropertyDefinition*
definition_of(const proto::discovery::DiscoveredDeviceMessage& device, const std::string& id)
{
    for (const auto& definition : device.propertydefinitions())
        if (definition.id() == id)
            return &definition;
    return nullptr;
}

cmp::Property_id_to_value_map values_of(const proto::discovery::DiscoveredDeviceMessage& device,
                                        const std::map<std::string, std::string>& changes = {})
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& definition : device.propertydefinitions())
    {
        const auto change = changes.find(definition.id());
        entries.emplace_back(definition.id(),
                             change == changes.end() ? definition.defaultvalue() : change->second);
    }
    return stored_component_values(entries);
}

struct Grabber
{
    explicit Grabber(const cmp::Property_id_to_value_map& values)
        : component(create_plugin("video_galaxy", "galaxy-1", &values)), outputs(*component)
    {
        table.add(component);
        initialized = component->initialize_component(table.context());
    }
    ~Grabber() { component->stop_component(); }

    std::shared_ptr<cmp::Component> component;
    Component_outputs outputs;
    Connection_table table;
    bool initialized = false;
};

double camera_frame_rate(const std::string& serial)
{
    const auto library = ext::galaxy::Galaxy_library::instance();
    const auto device = library->open_device(serial, api::access::read_only);
    double rate = -1;
    if (!device || !device->get_float(api::feature::acquisition_frame_rate, rate))
        ADD_FAILURE() << "cannot read the frame rate";
    return rate;
}

TEST(Galaxy_grabber, describes_itself_and_without_values_has_no_properties_of_its_own)
{
    const auto component = create_plugin("video_galaxy", "galaxy-0");
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::video::galaxy::Galaxy_grabber");
    for (const std::string id : {"serial_number", "galaxy_master_serial_number", "framerate", "branch"})
        EXPECT_FALSE(component->properties().find_property(id)) << id;
    Captured_log log;
    Connection_table table;
    table.add(component);
    EXPECT_FALSE(component->initialize_component(table.context()));
    EXPECT_TRUE(log.mentions("Attempted to access the value of an uninitialized optional object.")) << [&]
    {
        std::string all;
        for (const auto& line : log.messages())
            all += line + "\n";
        return all;
    }();
}

TEST(Galaxy_grabber, discovers_captures_and_copies_configurations_of_the_fake_camera)
{
    run_in_own_namespace("Galaxy_grabber_inside.fake_camera");
}

TEST(Galaxy_grabber_inside, fake_camera)
{
    INSIDE_ONLY();
    Temporary_folder temp;
    const Environment_variable tmpdir("TMPDIR", temp.path().string());
    Fake_gv_camera fake;
    ASSERT_TRUE(fake_camera_listed());
    // What the fake camera lacks: user sets and their commands.
    api::test_hooks::reset();
    api::test_hooks::add_enum_feature(
        {api::feature::user_set_selector, {{0, "Default"}, {1, "UserSet0"}}, 1});
    api::test_hooks::add_command(api::feature::user_set_load);
    api::test_hooks::add_command(api::feature::user_set_save);

    const auto discoverer = discoverer_of("video_galaxy");
    EXPECT_EQ(discoverer->name(), "keldo::cmp::plg::video::galaxy::Galaxy_grabber_discoverer");
    std::vector<proto::discovery::DiscoveredDeviceMessage> devices;
    {
        Captured_log log;
        devices = discovered_devices(*discoverer);
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_TRUE(log.mentions("Galaxy Grabber discoverer: Found 1 Galaxy camera(s)."));
        EXPECT_TRUE(log.mentions("Galaxy Grabber discoverer: Exporting configuration files to directory '"));
    }
    const auto& device = devices.front();
    EXPECT_EQ(device.grabbertype(), "keldo::cmp::plg::video::galaxy::Galaxy_grabber");
    EXPECT_EQ(device.deviceid(), Fake_gv_camera::device_id);
    EXPECT_EQ(device.grabbername(), Fake_gv_camera::device_id);
    const std::string serial = definition_of(device, "serial_number")->defaultvalue();
    ASSERT_FALSE(serial.empty());
    EXPECT_TRUE(std::regex_match(device.displayinfo(),
                                 std::regex("Vendor name: .*\nModel name: .*\nSerial number: " + serial +
                                            "\nUser ID: .*\nDevice class: GigE Vision")))
        << device.displayinfo();
    const auto* master = definition_of(device, "galaxy_master_serial_number");
    ASSERT_TRUE(master);
    EXPECT_EQ(master->defaultvalue(), serial);
    const auto* framerate = definition_of(device, "framerate");
    ASSERT_TRUE(framerate);
    EXPECT_TRUE(std::regex_search(framerate->description(),
                                  std::regex("\n\nRange: [0-9]+\\.[0-9]{6} - [0-9]+\\.[0-9]{6}\\.$")))
        << framerate->description();
    ASSERT_TRUE(definition_of(device, "galaxy_user_set"));
    EXPECT_EQ(definition_of(device, "galaxy_user_set")->defaultvalue(), "UserSet0");
    EXPECT_EQ(definition_of(device, "galaxy_pixel_format")->defaultvalue(), "Mono8");
    EXPECT_TRUE(definition_of(device, "load_galaxy_user_set"));
    const auto folder = std::filesystem::path(ext::galaxy::galaxy_configuration_directory().string());
    const auto snapshot = folder / (serial + ".config");
    EXPECT_TRUE(std::filesystem::exists(snapshot));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // A grabber from the discovered values: frames with the video description.
    {
        Grabber grabber(values_of(device, {{"framerate", "20"}, {"load_galaxy_user_set", "1"}}));
        ASSERT_TRUE(grabber.initialized);
        // The held camera is not listed.
        EXPECT_TRUE(discovered_devices(*discoverer).empty());
        ASSERT_TRUE(grabber.component->start_component());
        ASSERT_TRUE(
            wait_until([&] { return grabber.outputs.on("output").size() >= 2; }, std::chrono::seconds(30)));
        grabber.component->stop_component();
        const auto& frame = container_of(grabber.outputs.on("output").front());
        EXPECT_EQ(frame.sourceid(), "galaxy-1");
        ASSERT_EQ(frame.data_size(), 1);
        EXPECT_EQ(frame.data(0).dataid(), "3-14-8-512-512");
        EXPECT_EQ(pb::container::frame_rate_of_data(frame, 0), std::optional<double>(20.0));
        EXPECT_EQ(frame.data(0).coordinates_size(), 3);
    }
    EXPECT_NEAR(camera_frame_rate(serial), 20.0, 0.01);

    // A slave imports the master's snapshot and applies nothing else.
    {
        std::ofstream(folder / "MASTER.config") << "AcquisitionFrameRate\t5\n";
        Captured_log log;
        Grabber slave(values_of(device, {{"galaxy_master_serial_number", "MASTER"}, {"framerate", "30"}}));
        EXPECT_TRUE(slave.initialized);
        EXPECT_TRUE(log.mentions("Importing Galaxy camera configuration file '" +
                                 (folder / "MASTER.config").string()));
    }
    EXPECT_NEAR(camera_frame_rate(serial), 5.0, 0.01);

    // A missing snapshot: the failure is logged and initialize still succeeds.
    {
        Captured_log log;
        Grabber slave(values_of(device, {{"galaxy_master_serial_number", "NOPE"}}));
        EXPECT_TRUE(slave.initialized);
        EXPECT_TRUE(
            log.mentions("Daheng Imaging's Galaxy SDK wrapper: Error: Cannot read configuration file"));
    }

    // Serial numbers that are no plain names: no file read, through a file
    // planted outside the folder or a link planted inside it.
    std::ofstream(temp.path() / "x.config") << "AcquisitionFrameRate\t3\n";
    std::ofstream(temp.path() / "outside.config") << "AcquisitionFrameRate\t3\n";
    std::filesystem::create_symlink(temp.path() / "outside.config", folder / ".config");
    for (const std::string bad : {"../x", "a/b", "..", ""})
    {
        {
            Captured_log log;
            Grabber slave(values_of(device, {{"galaxy_master_serial_number", bad}}));
            EXPECT_TRUE(slave.initialized) << bad;
            EXPECT_TRUE(log.mentions("Refusing the configuration file of serial number '" + bad + "'"))
                << bad;
        }
        EXPECT_NEAR(camera_frame_rate(serial), 5.0, 0.01) << bad;
    }
    EXPECT_EQ(file_text(temp.path() / "outside.config"), "AcquisitionFrameRate\t3\n");
    // A serial number is a client's text: with a line break in it, it starts no line.
    {
        Captured_log log;
        Grabber slave(values_of(device, {{"galaxy_master_serial_number", "NOPE\nMARKER"}}));
        EXPECT_TRUE(slave.initialized);
        EXPECT_TRUE(log.mentions("NOPE\\nMARKER")) << ::testing::PrintToString(log.lines());
        for (const auto& line : log.lines())
            EXPECT_NE(line.rfind("MARKER", 0), 0u) << ::testing::PrintToString(log.lines());
    }

    // A user set or pixel format that names no entry of the camera.
    for (const auto& [id, text] : {std::pair<std::string, std::string>{"galaxy_user_set", "UserSet9"},
                                   std::pair<std::string, std::string>{"galaxy_pixel_format", "Mono99"}})
    {
        Captured_log log;
        Grabber wrong(values_of(device, {{id, text}}));
        EXPECT_FALSE(wrong.initialized) << id;
        EXPECT_TRUE(log.mentions("Unable to convert '" + text + "' to enum value.")) << id;
    }

    // Software trigger mode: nothing comes untriggered; the runnable's
    // triggers bring frames that carry the frame rate.
    {
        const auto library = ext::galaxy::Galaxy_library::instance();
        const auto camera = library->open_device(serial, api::access::exclusive);
        ASSERT_TRUE(camera);
        ASSERT_TRUE(camera->set_enum(api::feature::trigger_mode, 1));
        ASSERT_TRUE(camera->set_enum(api::feature::trigger_source, 0));
    }
    {
        Grabber grabber(values_of(device, {{"framerate", "10"}}));
        ASSERT_TRUE(grabber.initialized);
        // Starting runs the trigger runnable too; the camera itself sends
        // nothing in this mode.
        ASSERT_TRUE(grabber.component->start_component());
        EXPECT_TRUE(
            wait_until([&] { return grabber.outputs.on("output").size() >= 3; }, std::chrono::seconds(30)));
        grabber.component->stop_component();
        const auto frames = grabber.outputs.on("output");
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(pb::container::frame_rate_of_data(container_of(frames.front()), 0),
                  std::optional<double>(10.0));
    }
    {
        // Untriggered, the camera in this mode sends nothing.
        const auto library = ext::galaxy::Galaxy_library::instance();
        const auto camera = library->open_device(serial, api::access::exclusive);
        ASSERT_TRUE(camera);
        std::atomic<int> received{0};
        auto context = std::make_unique<ext::galaxy::Galaxy_capture_context>();
        context->frame_handler = [&](std::shared_ptr<cmp::msg::Base_type_safe>) { ++received; };
        ASSERT_TRUE(camera->start_acquisition(std::move(context)));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(received, 0);
        ASSERT_TRUE(camera->send_command(api::feature::trigger_software));
        EXPECT_TRUE(wait_until([&] { return received >= 1; }, std::chrono::seconds(30)));
        camera->stop_acquisition();
    }

    // Two cameras: each offers the other as master and itself as "No Master".
    arv_enable_interface("Fake");
    {
        Captured_log log;
        const auto both = discovered_devices(*discoverer);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_TRUE(log.mentions("Galaxy Grabber discoverer: Found 2 Galaxy camera(s)."));
        for (const auto& camera : both)
        {
            const std::string own = definition_of(camera, "serial_number")->defaultvalue();
            const auto* masters = definition_of(camera, "galaxy_master_serial_number");
            ASSERT_TRUE(masters);
            EXPECT_EQ(masters->defaultvalue(), own);
            ASSERT_EQ(masters->validvalues_size(), 2);
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(masters->validvaluenames(i),
                          masters->validvalues(i) == own ? "No Master" : masters->validvalues(i));
        }
    }
    api::test_hooks::reset();
}

} // namespace
} // namespace keldo::test

// The Quick ONVIF Client in the real service, pointed at the ONVIF Server of
// a second service instance (the device, its credentials in that instance's
// credentials store): PTZ commands from a fixture source on the client's
// "input" come back out of the device's camera hub with the mapped speeds.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/Command.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include "sdk/ext/gsoap/soap_xml.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/fixture_extension/extension_folders.h"
#include "support/component/pipeline_text.h"
#include "support/data/json_tree.h"
#include "support/data/recorded_messages.h"
#include "support/data/recording_files.h"
#include "support/peers/free_port.h"
#include "support/peers/onvif/onvif_profile_reports.h"
#include "support/peers/onvif/onvif_test_server.h"
#include "support/service/built_client.h"
#include "support/service/client_requests.h"
#include "support/service/controlled_service_test.h"
#include "support/service/recorded_camera_test.h"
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
using Orientation = pbc::commands::Orientation;

// Flattens the recorded messages into one list in the order of arrival and skips commands that are
// not PTZ. The file is read anew on each call, so a caller can poll it while the device's service
// is still adding to it.
std::vector<pbc::commands::PTZ> counted_ptz(const fs::path& file)
{
    std::vector<pbc::commands::PTZ> commands;
    for (const auto& message : recorded_messages(file))
        for (const auto& command : message.commands())
            if (command.HasExtension(pbc::commands::PTZ::ptzCommand))
                commands.push_back(command.GetExtension(pbc::commands::PTZ::ptzCommand));
    return commands;
}

// The device's view of one ContinuousMove: the pan speed (negative: LEFT)
// and the zoom speed (negative: ZOOM_WIDE); a Stop gives none.
std::optional<std::pair<double, double>> move_of(const pbc::commands::PTZ& ptz)
{
    // Tested before anything else, so a stop that also carries orientations still counts as a
    // stop.
    if (ptz.stop())
        return std::nullopt;
    // An axis that the command does not mention stays at 0. That is why a pan without a lens can
    // be compared with a zoom of 0.
    double pan = 0;
    double zoom = 0;
    // The quantity has no sign of its own; the direction gives it one. LEFT 0.3 becomes -0.3 and
    // RIGHT 0.7 becomes 0.7. Other orientations leave the pan alone, and of two pan entries the
    // later one counts.
    for (const auto& orientation : ptz.orientation())
    {
        if (orientation.myorientation() == Orientation::LEFT)
            pan = -orientation.quantity();
        if (orientation.myorientation() == Orientation::RIGHT)
            pan = orientation.quantity();
    }
    for (const auto& lens : ptz.lens())
    {
        if (lens.action() == pbc::commands::Lens::ZOOM_WIDE)
            zoom = -lens.quantity();
        if (lens.action() == pbc::commands::Lens::ZOOM_TELE)
            zoom = lens.quantity();
    }
    return std::make_pair(pan, zoom);
}

// A stop has no move and so is near nothing, not even a standstill of 0 and 0. The tolerance is
// needed because the speeds pass through floats on their way: 0.3 comes back about 0.00000001 too
// large.
bool near(const std::optional<std::pair<double, double>>& move, double pan, double zoom)
{
    return move && std::abs(move->first - pan) < 1e-5 && std::abs(move->second - zoom) < 1e-5;
}

// Two services run side by side in these tests. The one from the base class holds the client under
// test, and device_ plays the camera. Both work below the same temporary folder, through which the
// tests also read what the device's PTZ sink has written.
class Onvif_client_service : public With_built_client<Controlled_service_test>
{
  protected:
    // Talks to the device's service, whereas client() talks to the one under test. Mixing them up
    // would set or stop the pipeline of the wrong instance.
    std::vector<std::string> device_client(const std::vector<std::string>& commands) const
    {
        return device_.client(KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, classes().path(), commands);
    }

    // Gives a service a plugin folder of its own, holding the plugins that were asked for. The
    // name "onvif_server" stands for the file keldo_cmp_plg_onvif_server.so. A missing library
    // makes copy_file throw, which fails the test at this point and not later in the service.
    fs::path plugins(const std::string& name, const std::vector<std::pair<fs::path, std::string>>& wanted) const
    {
        const fs::path folder = folder_.path() / name;
        fs::create_directories(folder);
        for (const auto& [from, plugin] : wanted)
            fs::copy_file(from / ("keldo_cmp_plg_" + plugin + ".so"), folder / ("keldo_cmp_plg_" + plugin + ".so"),
                          fs::copy_options::overwrite_existing);
        return folder;
    }

    // Component 2 is the hub: it registers with the ONVIF server and is linked to the grabber, the
    // streamer and the PTZ sink. Its instance id "cam1" is also the profile token that the clients
    // use, so the two have to change together. The sink writes the ptz.bin that the PTZ test reads
    // back.
    fs::path device_pipeline(int port, const std::string& stream_uri = "rtsp://127.0.0.1:1/cam") const
    {
        const fs::path file = folder_.path() / "device.kdp";
        write_pipeline_file(
            file, v2_pipeline(
                      component(1, "onvif1", "keldo::cmp::plg::onvif::server::Onvif_server",
                                property("instance_id", "onvif1") + property("host_override", "127.0.0.1") +
                                    property("port", std::to_string(port))) +
                      component(2, "cam1", "keldo::cmp::plg::onvif::camera::Onvif_camera",
                                property("instance_id", "cam1")) +
                      component(3, "grabber1", "keldo::cmp::plg::video::proxy::Video_proxy",
                                property("instance_id", "grabber1") + property("framerate", "30") +
                                    property("resolution_width", "1280") + property("resolution_height", "720")) +
                      component(4, "streamer1", "keldo::cmp::plg::video::proxy::Video_proxy",
                                property("instance_id", "streamer1") +
                                    property("rtsp_uri", stream_uri)) +
                      component(5, "ptz_sink", "keldo::test::plg::Counting_sink",
                                property("instance_id", "ptz_sink") +
                                    property("path", (folder_.path() / "ptz.bin").string())) +
                      connection(1, "onvif_camera", 2, "onvif_server") + connection(2, "video_in", 3, "input") +
                      connection(2, "video_out", 4, "input") + connection(2, "ptz", 5, "input")));
        return file;
    }

    // The text of a quick client with component id 2. That number matters, because
    // writer_components() takes its stream from component 2.
    std::string quick_client(int port, const std::string& user, const std::string& password,
                             const std::string& stream_uri) const
    {
        return component(2, "quick1", "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client",
                         property("instance_id", "quick1") +
                             property("onvif_device_uri",
                                      "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service") +
                             property("onvif_profile_token", "cam1") + property("rtsp_uri", stream_uri) +
                             property("username", user) + property("password", password));
    }

    // Brings the device all the way up: service, pipeline, then the open ONVIF port. The caller
    // has to keep the returned process for as long as the client needs the device. Since the
    // function returns a value, the checks are EXPECT and a failure does not end the test here.
    std::unique_ptr<Service_process> start_device(int port, const std::string& user, const std::string& password,
                                                  const std::string& stream_uri)
    {
        // The folder device_ works in, made before its service starts.
        fs::create_directories(folder_.path() / "device");
        auto device = device_.start({"--v2-cmp-search-path",
                                     plugins("device_plugins", {{KELDO_TEST_PLUGIN_DIR, "onvif_server"},
                                                                {KELDO_TEST_PLUGIN_DIR, "onvif_camera"},
                                                                {KELDO_TEST_PLUGIN_DIR, "video_proxy"},
                                                                {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_counting_sink"}})
                                         .string(),
                                     "--persist-credentials", "off", "--add-credentials",
                                     "http://127.0.0.1:" + std::to_string(port) + ":" + user + ":" + password},
                                    "Debug");
        EXPECT_TRUE(run([this](const auto& c) { return device_client(c); }, device_pipeline(port, stream_uri),
                        *device))
            << device->output();
        // An answer without errors to the start does not prove that the server is listening yet. A
        // client started too early would find no device.
        EXPECT_TRUE(wait_until([&] { return loopback_port_open(port); }, std::chrono::seconds(30)))
            << device->output();
        return device;
    }

    // The PTZ source feeds the client's "input" directly, so nothing but the client stands between
    // the fixture's commands and the device.
    fs::path client_pipeline(int port, const std::string& password) const
    {
        const fs::path file = folder_.path() / "client.kdp";
        write_pipeline_file(
            file, v2_pipeline(
                      component(1, "ptz_source", "keldo::test::plg::Ptz_source",
                                property("instance_id", "ptz_source") + property("delay_ms", "2000") +
                                    property("period_ms", "300")) +
                      component(2, "quick1", "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client",
                                property("instance_id", "quick1") +
                                    property("onvif_device_uri",
                                             "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service") +
                                    property("onvif_profile_token", "cam1") +
                                    property("rtsp_uri", "rtsp://127.0.0.1:1/cam") + property("username", "admin") +
                                    property("password", password)) +
                      connection(1, "output", 2, "input")));
        return file;
    }

    // Sets the pipeline and starts it on whichever service the control function talks to; the
    // process is there for its output in failure messages. The result speaks for the start alone.
    // Errors from setting the pipeline fail the test through the EXPECT but do not change what is
    // returned.
    bool run(const std::function<std::vector<std::string>(const std::vector<std::string>&)>& control,
             const fs::path& pipeline, Service_process& service)
    {
        const auto set = control({"set_pipeline:1:" + pipeline.string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service.output();
        const auto started = start_once_settled(control, 2);
        EXPECT_TRUE(started.settled);
        return contains(started.text, R"("errors": [])");
    }

    // The initialiser can use folder_ because the base class is complete before this member is
    // built. A folder of its own keeps the device's files apart from those of the client's
    // service.
    Controlled_service device_{folder_.path() / "device"};
};

TEST_F(Onvif_client_service, ptz_commands_reach_the_devices_camera_hub_with_the_mapped_speeds)
{
    const int port = free_loopback_port();
    // With the port in it the password is a text that is unlikely to turn up in the output by
    // chance, which the search at the end depends on.
    const std::string password = "Pw-" + std::to_string(port) + "-d";
    // The device has to be up first, because the client contacts it while it is being initialised.
    auto device = start_device(port, "admin", password, "rtsp://127.0.0.1:1/cam");

    // Running at "Debug" gives the password search at the end the more talkative output to look
    // through.
    auto service = start({"--v2-cmp-search-path",
                          plugins("client_plugins", {{KELDO_TEST_PLUGIN_DIR, "onvif_client_quick"},
                                                     {KELDO_TEST_FIXTURE_PLUGIN_DIR, "test_ptz_source"}})
                              .string()},
                         "Debug");
    ASSERT_TRUE(run([this](const auto& c) { return client(c); }, client_pipeline(port, password), *service))
        << service->output();

    // The source repeats its cycle; one whole cycle in a row is what must come
    // out: LEFT 0.3 with TELE 0.5, then pan -0.4, then +0.7, then a stop, and
    // nothing for ROLL.
    const auto whole_cycle = [&]
    {
        const auto commands = counted_ptz(folder_.path() / "ptz.bin");
        // Looks for five commands in a row, starting anywhere. Writing i + 4 < size() avoids the
        // wrap-around that size() - 4 would have with fewer than four commands. The fifth must be
        // the first move again, so an extra command for ROLL anywhere in the cycle would break the
        // row.
        for (std::size_t i = 0; i + 4 < commands.size(); ++i)
            if (near(move_of(commands[i]), -0.3, 0.5) && near(move_of(commands[i + 1]), -0.4, 0) &&
                near(move_of(commands[i + 2]), 0.7, 0) && !move_of(commands[i + 3]) &&
                near(move_of(commands[i + 4]), -0.3, 0.5))
                return true;
        return false;
    };
    EXPECT_TRUE(wait_until(whole_cycle, std::chrono::seconds(60)))
        << counted_ptz(folder_.path() / "ptz.bin").size() << service->output();

    // The client's service goes down first, while the device can still answer it. The output is
    // searched after the exit so that the last lines are included.
    client({"request:53:9"});
    service->send(SIGTERM);
    service->wait_for_exit();
    EXPECT_EQ(service->output().find(password), std::string::npos);
    device_client({"request:53:9"});
    device->send(SIGTERM);
    device->wait_for_exit();
}

// Runs the client component with a File Writer behind it in the client
// service; the records of its recording once it holds a few.
std::vector<Data_record> recorded(const fs::path& root,
                                  const std::function<std::vector<std::string>(const std::vector<std::string>&)>& control)
{
    // Sent once the pipeline is running; without an answer free of errors there is no point in
    // expecting frames.
    EXPECT_TRUE(contains(control({"request:63:3"})[0], R"("errors": [])"));
    std::vector<Data_record> records;
    EXPECT_TRUE(wait_until(
        [&]
        {
            // Each poll reads the recording again and replaces the earlier list, so no frame is
            // counted twice.
            records = recorded_frames(root, "video");
            return records.size() >= 5;
        },
        std::chrono::seconds(60)))
        << records.size();
    // After a time-out this is whatever was found, perhaps nothing, so the callers check for an
    // empty list before they use front().
    return records;
}

// Meant to follow a component with id 2 and a port "output", which is where the first connection
// begins; ids 3 and 4 are taken here. The stem "video" has to match the one that recorded() looks
// for.
std::string writer_components(const fs::path& root)
{
    return component(3, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                     property("filename_stem", "video")) +
           component(4, "target", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                     property("recording_location_directory", root.string()) +
                         property("maximum_disk_usage_fraction", "1")) +
           connection(2, "output", 3, "input") + connection(3, "recording_location_output", 4, "file_writer_input");
}

TEST_F(Onvif_client_service, the_device_stream_is_recorded_with_the_file_writer)
{
    // The device's stream behind RTSP Basic authentication with the same
    // credentials as its SOAP services; the client puts them into no URI.
    Rtsp_cameras cameras;
    const int port = free_loopback_port();
    // One user and password serve for both the SOAP services and the stream. The URI handed over
    // is the one of the protected stream, so frames can arrive only if the client logs in there
    // too.
    auto device = start_device(port, Rtsp_cameras::user, Rtsp_cameras::password, cameras.secure_uri());

    const fs::path root = folder_.path() / "recordings";
    // The recording location is given this folder, so it is made before the pipeline starts.
    fs::create_directories(root);
    const fs::path file = folder_.path() / "record.kdp";
    write_pipeline_file(file, v2_pipeline(quick_client(port, Rtsp_cameras::user, Rtsp_cameras::password,
                                                       cameras.secure_uri()) +
                                          writer_components(root)));
    auto service = start({"--v2-cmp-search-path",
                          plugins("record_plugins", {{KELDO_TEST_PLUGIN_DIR, "onvif_client_quick"},
                                                     {KELDO_TEST_PLUGIN_DIR, "diskio_file_writer_base_type_writer"},
                                                     {KELDO_TEST_PLUGIN_DIR, "diskio_recording_location"}})
                              .string()},
                         "Debug");
    ASSERT_TRUE(run([this](const auto& c) { return client(c); }, file, *service)) << service->output();
    const auto records = recorded(root, [this](const auto& c) { return client(c); });
    ASSERT_FALSE(records.empty());
    pbc::BaseType first;
    // The payload of a record is a serialised container, so it can be parsed directly.
    ASSERT_TRUE(first.ParseFromString(records.front().payload));
    // data(0) below needs at least one element, hence the ASSERT.
    ASSERT_GT(first.data_size(), 0);
    EXPECT_FALSE(first.data(0).buffer().empty());
    // The source id is the client's instance id, which shows that the recorded frames came through
    // the client.
    EXPECT_EQ(first.sourceid(), "quick1");

    // The two requests go out in this order before the signal, while the service still answers.
    client({"request:64:4", "request:53:5"});
    service->send(SIGTERM);
    service->wait_for_exit();
    EXPECT_EQ(service->output().find(Rtsp_cameras::password), std::string::npos);
    device_client({"request:53:9"});
    device->send(SIGTERM);
    device->wait_for_exit();
}

// The fixture extension reports one media profile of the device as the ONVIF
// extension's discoverer does; DISCOVER_DEVICES over ZeroMQ answers the
// proposals of both client discoverers with the profile's credentials, and a
// Quick ONVIF Client made of exactly its proposal streams.
TEST_F(Onvif_client_service, discovered_profiles_give_proposals_and_a_client_that_streams)
{
    Rtsp_cameras cameras;
    const int port = free_loopback_port();
    auto device = start_device(port, Rtsp_cameras::user, Rtsp_cameras::password, cameras.secure_uri());

    auto profile = onvif_profile("device-host", "Profile_1", cameras.secure_uri(), Rtsp_cameras::user,
                                 Rtsp_cameras::password);
    profile.onvif_device_uri = "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service";
    // A copy with another profile name but the same device URI. This is what makes the quick
    // client's discoverer propose twice and the other one once.
    auto second = profile;
    second.profile_name = "Profile_2";
    const fs::path devices = folder_.path() / "onvif_devices.bin";
    // Protobuf's partial form does not insist on required fields, so the message is written even
    // where the fixture leaves some unset.
    write_file(devices, onvif_profile_reports({profile, second}).SerializePartialAsString());
    const fs::path extensions = folder_.path() / "extensions";
    add_library(extensions / "fixture", "fixture");
    // The settings tell the fixture which file to report from. Library, settings and device file
    // are all in place before the service is started with this extensions folder.
    write_settings(extensions / "fixture",
                   R"({"enabled": true, "discovered_devices_file": ")" + devices.string() + R"("})");
    const fs::path root = folder_.path() / "recordings";
    fs::create_directories(root);
    auto service = start({"--v2-cmp-search-path",
                          plugins("discovery_plugins", {{KELDO_TEST_PLUGIN_DIR, "onvif_client_quick"},
                                                        {KELDO_TEST_PLUGIN_DIR, "onvif_client_client"},
                                                        {KELDO_TEST_PLUGIN_DIR, "diskio_file_writer_base_type_writer"},
                                                        {KELDO_TEST_PLUGIN_DIR, "diskio_recording_location"}})
                              .string(),
                          "--extensions-path", extensions.string()});

    // The answers come in the order of the commands: [0] for the discovery request, [1] for the
    // wait for the event, [2] for the collected events. Reading the events before the wait could
    // miss the proposals.
    const auto answers = client({"request:54:1", "wait_event:61:60", "events:52:1"});
    ASSERT_TRUE(contains(answers[0], R"("errors": [])")) << answers[0];
    EXPECT_TRUE(contains(answers[1], R"("found": true)")) << answers[1];
    // Sorted by discoverer, because the entries of both may come in one event or in several and in
    // either order. Events without a device list are skipped by the optional lookup.
    std::map<std::string, std::vector<boost::property_tree::ptree>> proposals;
    const auto tree = from_json(answers[2]);
    for (const auto& event : tree.get_child("events"))
        if (const auto found = event.second.get_child_optional("DiscoveredDeviceEvent.Devices"))
            for (const auto& entry : *found)
                proposals[entry.second.get("DiscovererId", "")].push_back(entry.second);
    const std::string quick_discoverer = "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client_discoverer";
    const std::string client_discoverer = "keldo::cmp::plg::onvif::client::client::Onvif_client_discoverer";
    // One per entry, and one per device URI of the message.
    ASSERT_EQ(proposals[quick_discoverer].size(), 2u) << answers[2] << service->output();
    // Both counts are asserted since the lines below index into the lists. A discoverer that sent
    // nothing gives an empty list through the map's operator[] and so fails here with a count of
    // 0.
    ASSERT_EQ(proposals[client_discoverer].size(), 1u) << answers[2];
    EXPECT_EQ(proposals[client_discoverer][0].get("GrabberType", ""), "keldo::cmp::plg::onvif::client::Onvif_client");
    EXPECT_EQ(proposals[client_discoverer][0].get("GrabberName", ""), "device-host - Profile_1");
    const auto& proposal = proposals[quick_discoverer][0];
    EXPECT_EQ(proposal.get("GrabberType", ""), "keldo::cmp::plg::onvif::client::quick::Quick_onvif_client");
    EXPECT_EQ(proposal.get("GrabberName", ""), "device-host - Profile_1");
    EXPECT_EQ(proposals[quick_discoverer][1].get("GrabberName", ""), "device-host - Profile_2");

    // The proposal brings no instance id, so its name is used for one. All other properties are
    // taken over just as proposed.
    std::string properties = property("instance_id", proposal.get("GrabberName", ""));
    std::map<std::string, std::string> defaults;
    // Each definition is used twice: as a property of the new client, and in the map for the
    // comparison with the device's login and stream below.
    for (const auto& definition : proposal.get_child("PropertyDefinitions"))
    {
        defaults[definition.second.get("Id", "")] = definition.second.get("DefaultValue", "");
        properties += property(definition.second.get("Id", ""), definition.second.get("DefaultValue", ""));
    }
    EXPECT_EQ(defaults["username"], Rtsp_cameras::user);
    EXPECT_EQ(defaults["password"], Rtsp_cameras::password);
    EXPECT_EQ(defaults["rtsp_uri"], cameras.secure_uri());

    const fs::path file = folder_.path() / "proposed.kdp";
    // Id 2 again, so that the writer components find their stream; the type comes from the
    // proposal and not from this test.
    write_pipeline_file(file, v2_pipeline(component(2, proposal.get("GrabberName", ""), proposal.get("GrabberType", ""),
                                                    properties) +
                                          writer_components(root)));
    ASSERT_TRUE(run([this](const auto& c) { return client(c); }, file, *service)) << service->output();
    const auto records = recorded(root, [this](const auto& c) { return client(c); });
    ASSERT_FALSE(records.empty()) << service->output();

    client({"request:64:4", "request:53:5"});
    service->send(SIGTERM);
    service->wait_for_exit();
    device_client({"request:53:9"});
    device->send(SIGTERM);
    device->wait_for_exit();
}

// An ONVIF Client made from stored values (as from a discovered device) in
// the client service shows the device's options, writes the rounded encoder
// values to the device at initialise, and after an RPC "set" and a restart.
TEST_F(Onvif_client_service, the_onvif_client_writes_the_encoder_configuration_of_the_device)
{
    const int port = free_loopback_port();
    const std::string password = "Pw-" + std::to_string(port) + "-e";
    auto device = start_device(port, "admin", password, "rtsp://127.0.0.1:1/cam");
    const std::string device_uri = "http://127.0.0.1:" + std::to_string(port) + "/onvif/device_service";
    // Asks the device itself over SOAP with a token of its own, so the result does not depend on
    // what the client believes. The XPath matches the local name and ignores prefixes. With no
    // such element, string() gives an empty text and the comparison fails.
    const auto limit = [&](const char* element)
    {
        return Xpath_document(
                   soap_post("http://127.0.0.1:" + std::to_string(port) + "/onvif/Media",
                             "<trt:GetProfile><trt:ProfileToken>cam1</trt:ProfileToken></trt:GetProfile>",
                             Test_token("admin", password)))
            .value(std::string("string(//*[local-name()='") + element + "'])");
    };
    // The 30 comes from the grabber in device_pipeline(). Checking it first makes the later 25
    // proof of a change.
    ASSERT_EQ(limit("FrameRateLimit"), "30") << device->output();

    // The text is glued to the property entries that follow, which is why it ends in a blank.
    std::string properties = " DeviceId: \"cam1\" DiscovererId: \"keldo::cmp::plg::onvif::client::client::"
                             "Onvif_client_discoverer\" ";
    // The same kind of set as client_values() in the component tests, but with a bit rate that is
    // already whole. Both the first write and the unchanged state after the RPC call can then be
    // recognised by 1500.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"component_start_failure_handling", "Abort_starting_pipeline"},
             {"user_data", ""},
             {"branch", "0"},
             {"stream_index", "1"},
             {"onvif_device_uri", device_uri},
             {"onvif_profile_token", "cam1"},
             {"rtsp_uri", "rtsp://127.0.0.1:1/cam"},
             {"username", "admin"},
             {"password", password},
             {"video_encoding", "H264"},
             {"resolution", "1280x720"},
             {"video_quality", "1"},
             {"framerate", "24.6"},
             {"encoding_interval", "1"},
             {"kbitrate", "1500"},
             {"gov_length", "30"},
             {"video_encoding_profile", "High"}})
        properties += property(key, value);
    const fs::path file = folder_.path() / "encoder.kdp";
    write_pipeline_file(file, v2_pipeline(component(
                                  2, "client1", "keldo::cmp::plg::onvif::client::Onvif_client", properties)));
    auto service =
        start({"--v2-cmp-search-path",
               plugins("encoder_plugins", {{KELDO_TEST_PLUGIN_DIR, "onvif_client_client"}}).string()},
              "Debug");
    ASSERT_TRUE(run([this](const auto& c) { return client(c); }, file, *service)) << service->output();
    EXPECT_TRUE(contains(service->output(), "Successfully set video encoder configuration of ONVIF device '" +
                                                device_uri + "'."))
        << service->output();
    // 24.6 is rounded to 25, while 1500 goes through as it is.
    EXPECT_EQ(limit("FrameRateLimit"), "25");
    EXPECT_EQ(limit("BitrateLimit"), "1500");

    // The answer has to show the range read from the device, yet leave out the device URI, which
    // is closed to RPC, and the password.
    const auto capabilities = client({"rpc:3:client1:get_capabilities"})[0];
    EXPECT_TRUE(contains(capabilities, "Range for H.264: 1 - 30.")) << capabilities;
    EXPECT_FALSE(contains(capabilities, "onvif_device_uri")) << capabilities;
    EXPECT_FALSE(contains(capabilities, password));
    // The answer holds the mask in place of the password, so the property can be seen to exist
    // without being disclosed.
    const auto masked = client({"rpc:4:client1:get:password"})[0];
    EXPECT_TRUE(contains(masked, "********")) << masked;
    EXPECT_FALSE(contains(masked, password));

    // The answer gives back the value with its fraction, as the component keeps it; the rounding
    // to 2048 shows at the device.
    const auto set = client({"rpc:5:client1:set:kbitrate,2048.4"})[0];
    EXPECT_TRUE(contains(set, "2048.4")) << set;
    // The change reaches the device at the next start.
    EXPECT_EQ(limit("BitrateLimit"), "1500");
    // The restart takes two requests. The second may be refused while the pipeline is still
    // winding down, so it is repeated until its answer is free of errors.
    client({"request:53:6"});
    ASSERT_TRUE(wait_until([&] { return contains(client({"request:50:7"})[0], R"("errors": [])"); },
                           std::chrono::seconds(30)))
        << service->output();
    // The answer to the start may come before the value has been written, so the device is polled
    // until 2048 shows up.
    EXPECT_TRUE(wait_until([&] { return limit("BitrateLimit") == "2048"; }, std::chrono::seconds(30)))
        << limit("BitrateLimit") << service->output();
    // By now the output covers the first start, the RPC calls and the restart, so the password
    // must be absent from all of them.
    EXPECT_EQ(service->output().find(password), std::string::npos);

    client({"request:53:8"});
    service->send(SIGTERM);
    service->wait_for_exit();
    device_client({"request:53:9"});
    device->send(SIGTERM);
    device->wait_for_exit();
}

} // namespace
} // namespace keldo::test

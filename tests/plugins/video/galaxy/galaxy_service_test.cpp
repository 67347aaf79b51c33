// The Galaxy discoverer in the real service: the plugin in a plugin folder of
// the test's own, the fake GigE camera in the test's network namespace, and
// DISCOVER_DEVICES asked over the service's ZeroMQ control socket.
#include "keldo/ext/aravis/aravis_device.h"
#include "keldo/pb/container/media_message_builder.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/data/recording_files.h"
#include "support/environment_variable.h"
#include "support/peers/fake_gv_camera.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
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

// Counts matches that do not overlap, since each search resumes just past the last one: "aa" is
// found twice in "aaaa". The part must not be empty, as the position would then never move on and
// the loop would not end.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

using Galaxy_discovery_service = With_built_client<Recorded_camera_test>;

TEST(Galaxy_discovery, reports_the_camera_to_a_client_over_zeromq)
{
    // The inner test is named by a string of suite and test name, so a rename of the fixture alias
    // or of that test has to be repeated here.
    run_in_own_namespace("Galaxy_discovery_service.reports_the_fake_camera");
}

TEST_F(Galaxy_discovery_service, reports_the_fake_camera)
{
    INSIDE_ONLY();
    Temporary_folder plugins;
    // The copy puts this one plugin alone into the folder that is given as the search path, so no
    // neighbour from the build folder is offered to the service along with it.
    fs::copy_file(plugin_path("video_galaxy"), plugins.path() / "keldo_cmp_plg_video_galaxy.so");
    Temporary_folder temp;
    // Has to be set before the service starts, because a process takes over its environment at its
    // start. The snapshot folder checked at the end is looked for below this path.
    const Environment_variable tmpdir("TMPDIR", temp.path().string());
    Fake_gv_camera camera;
    // The camera must answer before the service is asked, or the single discovery request could
    // run while there is nothing to find.
    ASSERT_TRUE(fake_camera_listed());
    auto service = start({"--v2-cmp-search-path", plugins.path().string()}, "Debug");
    // One line comes back for each command, in their order: lines[1] is the answer to the request,
    // lines[2] holds the device events and lines[3] the log lines.
    const auto lines = client({"sleep:3", "request:54:1", "events:52:8", "events:53:0"});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(has(lines[1], "\"errors\": []")) << lines[1];
    const auto& devices = lines[2];
    // One device of the Galaxy discoverer; the service's extensions may add
    // devices of their own.
    EXPECT_EQ(count_of(devices, R"("GrabberType": "keldo::cmp::plg::video::galaxy::Galaxy_grabber")"), 1u)
        << devices << lines[3];
    EXPECT_TRUE(has(devices, "keldo::cmp::plg::video::galaxy::Galaxy_grabber")) << devices;
    EXPECT_TRUE(has(devices, "keldo::cmp::plg::video::galaxy::Galaxy_grabber_discoverer")) << devices;
    // The doubled backslash is meant: the events arrive as JSON text, where a line break within a
    // string is written as a backslash and an n. A real line break here would match nothing.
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
    // Waiting for the exit first means that the output and the snapshot folder are looked at when
    // the service can no longer change them.
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
    EXPECT_TRUE(has(service->output(), "Galaxy Grabber discoverer: Found 1 Galaxy camera(s).")) << service->output();
    const auto folder = temp.path() / "keldo_cmp_plg_video_galaxy_Galaxy_grabber";
    // The mask keeps the nine read, write and execute bits, and the equality asks for exactly
    // 0700: full access for the owner and no bit set for group or others.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    std::size_t snapshots = 0;
    // Only files ending in .config count, so other files in the folder do no harm. A folder that
    // does not exist makes the iterator throw, which fails the test.
    for (const auto& entry : fs::directory_iterator(folder))
        snapshots += entry.path().extension() == ".config" ? 1 : 0;
    EXPECT_EQ(snapshots, 1u);
}

// The fake camera's own document with user sets added: a selector and the
// two commands over registers of its memory.
std::string genicam_with_user_sets()
{
    std::string xml;
    {
        // The block ends the life of this camera and of the device opened on it before the caller
        // starts a camera of its own. The device is declared last and so is destroyed first, while
        // its camera still runs.
        Fake_gv_camera plain;
        if (!fake_camera_listed())
            return {};
        ext::aravis::Aravis_device device(Fake_gv_camera::device_id);
        // A device that gives no document leaves the text empty. The search for the closing tag
        // then fails too, so every failure reaches the caller as an empty string.
        xml = device.genicam_xml().value_or("");
    }
    // The new nodes go in just before the last closing tag of the root element, which keeps them
    // inside the document.
    const auto end = xml.rfind("</RegisterDescription>");
    if (end == std::string::npos)
        return {};
    // The common end of both registers: four bytes, readable and writable, big-endian, with the
    // closing tag of IntReg. Whoever appends it must have opened that element and given its
    // address.
    const std::string reg = R"(<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>)"
                            R"(<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>)";
    // The registers sit at 0x1f8 and 0x1fc; with a length of four the first ends where the second
    // begins. Choosing UserSet0 writes 1 to the selector register, while UserSetLoad writes 1 and
    // UserSetSave writes 2 to the command register they share.
    xml.insert(end, R"(<Enumeration Name="UserSetSelector" NameSpace="Standard">)"
                    R"(<EnumEntry Name="Default" NameSpace="Standard"><Value>0</Value></EnumEntry>)"
                    R"(<EnumEntry Name="UserSet0" NameSpace="Standard"><Value>1</Value></EnumEntry>)"
                    R"(<pValue>KeldoUserSetSelectorRegister</pValue></Enumeration>)"
                    R"(<IntReg Name="KeldoUserSetSelectorRegister" NameSpace="Custom"><Address>0x1f8</Address>)" +
                        reg +
                        R"(<Command Name="UserSetLoad" NameSpace="Standard"><pValue>KeldoUserSetCommand</pValue>)"
                        R"(<CommandValue>1</CommandValue></Command>)"
                        R"(<Command Name="UserSetSave" NameSpace="Standard"><pValue>KeldoUserSetCommand</pValue>)"
                        R"(<CommandValue>2</CommandValue></Command>)"
                        R"(<IntReg Name="KeldoUserSetCommand" NameSpace="Custom"><Address>0x1fc</Address>)" +
                        reg + "\n");
    return xml;
}

TEST(Galaxy_pipeline, records_frames_of_the_fake_camera)
{
    run_in_own_namespace("Galaxy_discovery_service.a_pipeline_records_frames");
}

TEST_F(Galaxy_discovery_service, a_pipeline_records_frames)
{
    INSIDE_ONLY();
    // Comes before the test's own camera is made, because the helper runs a plain fake camera for
    // as long as it reads the document.
    const std::string xml = genicam_with_user_sets();
    ASSERT_FALSE(xml.empty());
    const fs::path genicam = folder_.path() / "camera.xml";
    // The unnamed stream is destroyed at the end of the statement, so the file is written out and
    // closed before the camera is given its path.
    std::ofstream(genicam) << xml;
    Temporary_folder temp;
    const Environment_variable tmpdir("TMPDIR", temp.path().string());
    Fake_gv_camera camera(genicam.string());
    ASSERT_TRUE(fake_camera_listed());
    const std::string serial = "GV01";
    // The user set values rely on the nodes added to the camera's document above. The frame rate
    // of 15 given here is the one expected in the recorded frame further down.
    const fs::path file = write_camera_pipeline(
        grabber_component(
            "cam", "keldo::cmp::plg::video::galaxy::Galaxy_grabber",
            property("serial_number", serial) + property("galaxy_master_serial_number", serial) +
                property("galaxy_user_set", "UserSet0") + property("load_galaxy_user_set", "1") +
                property("galaxy_pixel_format", "Mono8") + property("framerate", "15") +
                property("stream_index", "1") +
                // As from a discovered device: the grabber gets the values at construction.
                " DeviceId: \"Aravis-Fake-GV01\" "
                "DiscovererId: \"keldo::cmp::plg::video::galaxy::Galaxy_grabber_discoverer\" "),
        "galaxy", "target");
    // An assertion that fails inside a helper leaves only that helper, so the test has to look for
    // such a failure itself before it goes on.
    ASSERT_FALSE(HasFailure());
    auto service =
        start({"--v2-cmp-search-path", plugin_path("video_galaxy").parent_path().string()}, "Debug");
    ASSERT_TRUE(has(client({"set_pipeline:1:" + file.string()})[0], R"("errors": [])")) << service->output();
    // Setting the pipeline opens the camera; the start waits until that is done.
    std::string started;
    // Each try sends the start request again and keeps its answer in started, so that a timeout
    // can print the last refusal.
    ASSERT_TRUE(wait_until([&] { return has(started = client({"request:50:2"})[0], R"("errors": [])"); },
                           std::chrono::seconds(30)))
        << started << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_RUNNING")")) << service->output();
    ASSERT_TRUE(has(client({"request:63:3"})[0], R"("errors": [])")) << service->output();
    // Frames come in between two polls, so the wait is for at least three and not for an exact
    // number.
    ASSERT_TRUE(wait_until([&] { return recorded().size() >= 3; }, std::chrono::seconds(30)))
        << service->output();
    pb::container::v1::BaseType frame;
    // The payload of a recorded message is the serialized container itself, so it is parsed back
    // before its contents are compared.
    ASSERT_TRUE(frame.ParseFromString(recorded().front().payload));
    ASSERT_EQ(frame.data_size(), 1);
    EXPECT_EQ(frame.data(0).dataid(), "3-14-8-512-512");
    // The comparison is between optionals: a frame that carries no rate at all fails here as well
    // as one with a wrong rate.
    EXPECT_EQ(pb::container::frame_rate_of_data(frame, 0), std::optional<double>(15.0));
    EXPECT_EQ(frame.data(0).coordinates_size(), 3);
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();
}

} // namespace
} // namespace keldo::test

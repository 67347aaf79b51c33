// The RTSP Client in the real service over its ZeroMQ control socket, its
// stream recorded by the File Writer and read back with the schemas' Python
// classes: the loopback camera behind Basic authentication with the
// client's credentials; the project's own RTSP Streamer fed by the
// GStreamer test source in the same pipeline; and a client made from the
// proposal that DISCOVER_DEVICES returns when the fixture extension reports
// an ONVIF profile of that streamer with its credentials.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/command_output.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/fixture_extension/extension_folders.h"
#include "support/component/gst_test_source.h"
#include "support/component/pipeline_text.h"
#include "support/data/json_tree.h"
#include "support/data/recording_files.h"
#include "support/peers/free_port.h"
#include "support/peers/onvif/onvif_profile_reports.h"
#include "support/service/controlled_service_test.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <sstream>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;

const std::string client_type = "keldo::cmp::plg::onvif::client::Rtsp_client";
const std::string client_discoverer = "keldo::cmp::plg::streamer::rtsp::::Rtsp_client_discoverer";
const std::string streamer_user = "operator";
const std::string streamer_password = "n0t-default";
constexpr int streamer_id = 20;
constexpr int client_id = 30;

// One recorded message as frame_summary.py gives it.
struct Summary
{
    std::string codec;
    std::string size;
    std::string streams;
    std::string formats;
    std::string pts;
};

class Rtsp_client_service : public Controlled_service_test
{
  protected:
    Rtsp_client_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }

    static std::string request(int type, int id)
    {
        return "request:" + std::to_string(type) + ":" + std::to_string(id);
    }

    // The File Writer and its recording location behind the client.
    std::string recorder() const
    {
        return component(client_id + 1, "writer",
                         "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                         property("filename_stem", "cam")) +
               component(client_id + 2, "location",
                         "keldo::cmp::plg::diskio::recording_location::Recording_location",
                         property("recording_location_directory", out_root().string()) +
                             property("maximum_disk_usage_fraction", "1")) +
               connection(client_id, "output", client_id + 1, "input") +
               connection(client_id + 1, "recording_location_output", client_id + 2, "file_writer_input");
    }

    // The project's RTSP Streamer on a free loopback port, with credentials,
    // fed with H.264 by the GStreamer test source.
    std::string streamer() const
    {
        return gst_test_source(Test_video::h264, streamer_id) +
               component(streamer_id, "rtsp_out", "keldo::cmp::plg::rtsp::streamer::Rtsp_streamer",
                         property("host_override", "127.0.0.1") + property("port", streamer_port_) +
                             property("username", streamer_user) + property("password", streamer_password));
    }
    std::string streamer_uri() const { return "rtsp://127.0.0.1:" + streamer_port_ + "/0"; }

    fs::path out_root() const { return folder_.path() / "out"; }

    // Sets, initializes and starts the pipeline of the settings in the
    // running service, waits for at least `records` recorded messages, stops
    // and ends the service; the messages as frame_summary.py reads them.
    std::vector<Summary> record(Service_process& service, const std::string& settings, std::size_t records)
    {
        fs::create_directories(out_root());
        const fs::path pipeline = folder_.path() / "rtsp_client.kdp";
        EXPECT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline));
        const auto set = client({"set_pipeline:1:" + pipeline.string()});
        EXPECT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service.output();
        EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service.output();
        EXPECT_TRUE(contains(client({request(63, 2)})[0], R"("errors": [])"));
        std::string started;
        EXPECT_TRUE(wait_until(
            [&]
            {
                started = client({request(50, 3)})[0];
                return !contains(started, "the engine is already changing state");
            },
            std::chrono::seconds(20)));
        EXPECT_TRUE(contains(started, R"("errors": [])")) << started << service.output();

        fs::path written;
        const bool enough = wait_until(
            [&]
            {
                for (const auto& directory : subfolders(out_root()))
                    if (fs::exists(directory / "cam.dat") && data_records(directory / "cam.dat").size() >= records)
                    {
                        written = directory / "cam.dat";
                        return true;
                    }
                return false;
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(enough) << service.output();
        client({request(64, 4), request(53, 5)});
        service.send(SIGTERM);
        EXPECT_EQ(service.wait_for_exit(), 0) << service.output();
        if (!enough)
            return {};

        std::vector<Summary> summaries;
        for (const auto& line : command_output_lines(std::string(KELDO_TEST_PYTHON) + " " +
                                                     KELDO_TEST_FRAME_SUMMARY + " --stamps " +
                                                     KELDO_TEST_PROTO_ROOT + " " + written.string() + " 2>&1"))
        {
            std::istringstream fields(line);
            Summary summary;
            std::string pixel, equal, bytes, own;
            fields >> summary.codec >> pixel >> summary.size >> summary.streams >> summary.formats >> equal >>
                bytes >> own >> summary.pts;
            EXPECT_FALSE(summary.pts.empty()) << line;
            summaries.push_back(summary);
        }
        return summaries;
    }

    // H.264 of that size and stream index in every message, the entry's
    // three time coordinates, presentation times in order.
    static void expect_in_order(const std::vector<Summary>& summaries, std::size_t at_least,
                                const std::string& size, const std::string& stream)
    {
        ASSERT_GE(summaries.size(), at_least);
        std::uint64_t last_pts = 0;
        for (std::size_t i = 0; i < summaries.size(); ++i)
        {
            const Summary& summary = summaries[i];
            EXPECT_EQ(summary.codec, "CODEC_ID_H264") << i;
            EXPECT_EQ(summary.size, size) << i;
            EXPECT_EQ(summary.streams, stream) << i;
            EXPECT_EQ(summary.formats, "UtcEpoch,Pts,Dts") << i;
            if (summary.pts == "-" || summary.pts == std::to_string(std::numeric_limits<std::uint64_t>::max()))
                continue;
            const std::uint64_t pts = std::stoull(summary.pts);
            EXPECT_GE(pts, last_pts) << i;
            last_pts = pts;
        }
    }

    const std::string streamer_port_ = std::to_string(free_loopback_port());
};

TEST_F(Rtsp_client_service, records_the_authenticated_camera_in_order)
{
    Rtsp_cameras cameras;
    const std::string settings =
        component(client_id, "camera", client_type,
                  property("rtsp_uri", cameras.secure_uri()) + property("username", Rtsp_cameras::user) +
                      property("password", Rtsp_cameras::password) + property("stream_index", "3")) +
        recorder();
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    expect_in_order(record(*service, settings, 20), 20, "320x240", "3");
}

// The client keeps trying, once a second, until the streamer's first
// frame brings its server up.
TEST_F(Rtsp_client_service, records_the_project_rtsp_streamer_in_order)
{
    const std::string settings =
        streamer() +
        component(client_id, "camera", client_type,
                  property("rtsp_uri", streamer_uri()) + property("username", streamer_user) +
                      property("password", streamer_password) + property("stream_index", "4")) +
        recorder();
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    expect_in_order(record(*service, settings, 30), 30, "640x480", "4");
}

// The fixture extension reports one ONVIF profile of the streamer; the RTSP
// Client discoverer's proposal for it comes back over ZeroMQ with the
// profile's address and credentials, and a component made of exactly its
// type, name and definitions streams from the streamer.
TEST_F(Rtsp_client_service, a_discovered_onvif_profile_gives_a_client_that_streams)
{
    const fs::path devices = folder_.path() / "onvif_devices.bin";
    auto profile = onvif_profile("streamer-host", "Profile_1", streamer_uri(), streamer_user, streamer_password);
    // Serialized as the extension would hold it, required fields and all left as they are.
    write_file(devices, onvif_profile_reports({profile}).SerializePartialAsString());
    const fs::path extensions = folder_.path() / "extensions";
    add_library(extensions / "fixture", "fixture");
    write_settings(extensions / "fixture",
                   R"({"enabled": true, "discovered_devices_file": ")" + devices.string() + R"("})");
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string(), "--extensions-path",
                          extensions.string()});

    // The sweep with its rounds ends (DEVICE_DISCOVERY_STOPPED) within its
    // 30 s wait; the reports came before that.
    const auto answers = client({request(54, 1), "wait_event:61:60", "events:52:1"});
    ASSERT_TRUE(contains(answers[0], R"("errors": [])")) << answers[0];
    EXPECT_TRUE(contains(answers[1], R"("found": true)")) << answers[1];
    const auto events = from_json(answers[2]);
    std::vector<boost::property_tree::ptree> proposals;
    for (const auto& event : events.get_child("events"))
        if (const auto devices = event.second.get_child_optional("DiscoveredDeviceEvent.Devices"))
            for (const auto& device : *devices)
                if (device.second.get("DiscovererId", "") == client_discoverer)
                    proposals.push_back(device.second);
    ASSERT_EQ(proposals.size(), 1u) << answers[2] << service->output();
    const auto& proposal = proposals.front();
    EXPECT_EQ(proposal.get("GrabberType", ""), client_type);
    EXPECT_EQ(proposal.get("GrabberName", ""), "streamer-host - Profile_1");
    std::string properties;
    std::map<std::string, std::string> defaults;
    for (const auto& definition : proposal.get_child("PropertyDefinitions"))
    {
        const std::string id = definition.second.get("Id", "");
        const std::string value = definition.second.get("DefaultValue", "");
        defaults[id] = value;
        properties += property(id, value);
    }
    EXPECT_EQ(defaults["rtsp_uri"], streamer_uri());
    EXPECT_EQ(defaults["username"], streamer_user);
    EXPECT_EQ(defaults["password"], streamer_password);

    const std::string settings =
        streamer() + component(client_id, proposal.get("GrabberName", ""), client_type, properties) + recorder();
    expect_in_order(record(*service, settings, 30), 30, "640x480", defaults["stream_index"]);
}

} // namespace
} // namespace keldo::test

// The RTSP Client in the real service over its ZeroMQ control socket: it
// logs in to the loopback camera behind Basic authentication with its
// credentials, and the File Writer records the stream, whose messages come
// back in order with the camera's codec.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/board_stand_in/rtsp_cameras.h"
#include "support/controlled_service_test.h"
#include "support/pipeline_text.h"
#include "support/recording_files.h"
#include "support/wait.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
namespace pbc = keldo::pb::container::v1;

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
};

TEST_F(Rtsp_client_service, records_the_authenticated_camera_in_order)
{
    Rtsp_cameras cameras;
    const fs::path out_root = folder_.path() / "out";
    fs::create_directories(out_root);
    const std::string settings =
        component(1, "camera", "keldo::cmp::plg::onvif::client::Rtsp_client",
                  property("rtsp_uri", cameras.secure_uri()) + property("username", Rtsp_cameras::user) +
                      property("password", Rtsp_cameras::password) + property("stream_index", "3")) +
        component(2, "writer", "keldo::cmp::plg::diskio::file_writer::base_type_writer::Base_type_writer",
                  property("filename_stem", "cam")) +
        component(3, "location", "keldo::cmp::plg::diskio::recording_location::Recording_location",
                  property("recording_location_directory", out_root.string()) +
                      property("maximum_disk_usage_fraction", "1")) +
        connection(1, "output", 2, "input") +
        connection(2, "recording_location_output", 3, "file_writer_input");
    const fs::path pipeline = folder_.path() / "rtsp_client.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(parse_pipeline(v2_pipeline(settings)), pipeline));

    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    const auto set = client({"set_pipeline:1:" + pipeline.string()});
    ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0] << service->output();
    ASSERT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    ASSERT_TRUE(contains(client({request(63, 2)})[0], R"("errors": [])"));
    std::string started;
    ASSERT_TRUE(wait_until(
        [&]
        {
            started = client({request(50, 3)})[0];
            return !contains(started, "the engine is already changing state");
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(contains(started, R"("errors": [])")) << started << service->output();

    fs::path written;
    ASSERT_TRUE(wait_until(
        [&]
        {
            for (const auto& directory : subfolders(out_root))
                if (fs::exists(directory / "cam.dat") && data_records(directory / "cam.dat").size() >= 20)
                {
                    written = directory / "cam.dat";
                    return true;
                }
            return false;
        },
        std::chrono::seconds(30)))
        << service->output();
    client({request(64, 4), request(53, 5)});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    const auto records = data_records(written);
    ASSERT_GE(records.size(), 20u);
    std::uint64_t last_pts = 0;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        pbc::BaseType message;
        ASSERT_TRUE(message.ParseFromString(records[i].payload)) << i;
        EXPECT_EQ(message.sourceid(), "camera") << i;
        ASSERT_EQ(message.data_size(), 1) << i;
        const auto& item = message.data(0);
        EXPECT_EQ(item.streamindices(0), "3");
        EXPECT_EQ(item.metadata()
                      .codec()
                      .properties()
                      .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                      .codecid(),
                  pbc::data::MediaCodecProperties::CODEC_ID_H264);
        ASSERT_EQ(item.coordinates_size(), 3);
        const std::uint64_t pts =
            item.coordinates(1).GetExtension(pbc::coordinates::Time::coordinate).stamp();
        if (pts == std::numeric_limits<std::uint64_t>::max())
            continue;
        EXPECT_GE(pts, last_pts) << i;
        last_pts = pts;
    }
}

} // namespace
} // namespace keldo::test

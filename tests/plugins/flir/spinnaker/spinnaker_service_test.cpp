// The service end to end over its control socket, driven by the independent
// Python client, with Aravis's fake GigE camera (serial "GV01") in a network
// namespace of the test's own: a grabber made from the discovered values
// records through a File Writer.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/Metadata.pb.h"
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/data/recording_files.h"
#include "support/peers/fake_gv_camera.h"
#include "support/service/built_client.h"
#include "support/service/recorded_camera_test.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace keldo::test
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string grabber_type = "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber";

class Spinnaker_service : public With_built_client<Recorded_camera_test>
{
  protected:
    fs::path write_pipeline(const std::string& serial)
    {
        const std::string ids = "DeviceId: \"" + serial + "\" DiscovererId: \"" + grabber_type + "\" ";
        return write_camera_pipeline(grabber_component(
            "camera", grabber_type,
            property("serial_number", serial) + property("stream_index", "1") +
                property("userset_mode_policy", "default") + property("trigger_mode_policy", "userset") +
                property("trigger_source_policy", "userset") + " " + ids));
    }
};

TEST_F(Spinnaker_service, records_the_fake_gige_camera)
{
    run_in_own_namespace("Spinnaker_service.inner");
}

TEST_F(Spinnaker_service, inner)
{
    INSIDE_ONLY();
    Fake_gv_camera camera;
    ASSERT_TRUE(fake_camera_listed()) << camera.output();
    const auto pipeline = write_pipeline("GV01");
    auto service = start({"--v2-cmp-search-path", KELDO_TEST_PLUGIN_DIR});
    // Discovery through the service offers the camera as a grabber named by
    // its serial number.
    const auto lines = client({"sleep:3", "request:54:1", "events:52:4"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(contains(lines[2], "Flir spinnaker: GV01")) << lines[2] << service->output();
    EXPECT_TRUE(contains(lines[2], "keldo::cmp::plg::flir::spinnaker::Spinnaker_grabber")) << lines[2];
    EXPECT_TRUE(accepted("set_pipeline:1:" + pipeline.string())) << service->output();
    EXPECT_TRUE(reaches(R"("State": "RUNNINGSTATE_INITIALIZED")")) << service->output();
    EXPECT_TRUE(accepted("request:63:3")) << service->output();
    EXPECT_TRUE(accepted("request:50:2")) << service->output();
    EXPECT_TRUE(wait_until([&] { return recorded().size() >= 5; }, 30s)) << service->output();
    client({"request:64:4"});
    service->send(SIGTERM);
    EXPECT_EQ(service->wait_for_exit(), 0) << service->output();

    const auto records = recorded();
    ASSERT_FALSE(records.empty());
    pb::container::v1::BaseType frame;
    ASSERT_TRUE(frame.ParsePartialFromString(records.back().payload));
    ASSERT_EQ(frame.data_size(), 1);
    EXPECT_EQ(frame.sourceid(), "camera");
    EXPECT_EQ(frame.data(0).dataid().rfind("3-14-8-", 0), 0u) << frame.data(0).dataid();
    EXPECT_EQ(frame.data(0).metadata().timebase().denominator(), 1000000);
}

} // namespace
} // namespace keldo::test

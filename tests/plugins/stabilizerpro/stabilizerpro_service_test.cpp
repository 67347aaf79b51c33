// The Stabilizer-Pro plugin in the real keldo_system_service, driven over its
// ZeroMQ control socket by the independent Python client: a joystick's pan
// reaches the head as a gimbal control frame, the head is asked for its
// angles once a second, and the pipeline stops cleanly.
#include "keldo/pb/controlmessages/pipeline_file.h"

#include "support/component/pipeline_text.h"
#include "support/peers/serial_device.h"
#include "support/service/controlled_service_test.h"
#include "support/service/service_process.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

class Stabilizerpro_service : public Controlled_service_test
{
  protected:
    Stabilizerpro_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST_F(Stabilizerpro_service, a_joystick_pans_the_gimbal_and_the_head_is_polled)
{
    Serial_device joystick(folder_.path(), "joystick");
    Serial_device head(folder_.path(), "head");
    head.start("stabilizerpro_head.py", head.log_path());
    const auto pipeline = folder_.path() / "gimbal.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "joystick_side", "keldo::cmp::plg::ptz::Ptz_controller",
                      property("protocol_in", "Pelco_d") + property("device_name", joystick.device())) +
            component(2, "gimbal", "keldo::cmp::plg::stabilizerpro::Stabilizerpro",
                      property("device_name", head.device()) + property("baud_rate", "115200") +
                          property("gimbal orientation", "Standing")) +
            connection(1, "output", 2, "input"))),
        pipeline));
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    ASSERT_TRUE(contains(client({"set_pipeline:1:" + pipeline.string()})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_INITIALIZED")) << service->output();
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING")) << service->output();

    // Pan left at full speed; a standing gimbal turns the other way (-245).
    joystick.start("joystick.py", "hex ff0100043f0044 1 0");
    EXPECT_TRUE(head.logged("ff 01 0f 10 00 00 01 00 00 00 00 00 00 00 00 0b ff 00 00 0b"))
        << service->output();
    EXPECT_TRUE(head.logged("3e 3d 00 3d 00"));
    EXPECT_TRUE(head.logged("81 09 04 47 ff"));
    EXPECT_TRUE(contains(client({"request:53:4"})[0], R"("errors": [])"));
}

} // namespace
} // namespace keldo::test

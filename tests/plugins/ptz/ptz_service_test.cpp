// The PTZ chain in the real keldo_system_service, driven over its ZeroMQ
// control socket by the independent Python client: a joystick through two
// controllers to a VISCA camera, then an RPC "set" that changes the camera
// side's protocol and reopens its port.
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

const std::string controller_type = "keldo::cmp::plg::ptz::Ptz_controller";

class Ptz_service : public Controlled_service_test
{
  protected:
    Ptz_service()
        : Controlled_service_test(
              {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT})
    {
    }
};

TEST_F(Ptz_service, joystick_to_camera_and_an_rpc_set_that_reopens_the_port)
{
    Serial_device joystick(folder_.path(), "joystick");
    Serial_device camera(folder_.path(), "camera");
    camera.start("visca_camera.py", "answer:0.02 " + camera.log_path());
    const auto pipeline = folder_.path() / "ptz.kdp";
    ASSERT_TRUE(pb::controlmessages::write_pipeline_file(
        parse_pipeline(v2_pipeline(
            component(1, "joystick_side", controller_type,
                      property("protocol_in", "Pelco_d") + property("device_name", joystick.device())) +
            component(2, "camera_side", controller_type,
                      property("protocol_out", "VISCA") + property("device_name", camera.device())) +
            connection(1, "output", 2, "input"))),
        pipeline));
    auto service = start({"--v2-cmp-search-path", built_program("keldo_plugins").string()});
    const auto set = client({"set_pipeline:1:" + pipeline.string()});
    ASSERT_TRUE(contains(set[0], R"("errors": [])")) << set[0];
    ASSERT_TRUE(reaches("RUNNINGSTATE_INITIALIZED")) << service->output();
    ASSERT_TRUE(contains(client({"request:50:2"})[0], R"("errors": [])"));
    ASSERT_TRUE(reaches("RUNNINGSTATE_RUNNING")) << service->output();

    joystick.start("joystick.py", "hex ff0100041f0024 100 0.1");
    EXPECT_TRUE(camera.logged("81 01 06 01 0a 00 01 03 ff")) << service->output();

    const auto answer = client({"rpc:3:camera_side:set:protocol_out,Pelco_d"})[0];
    EXPECT_TRUE(contains(answer, R"("StringValue": "Pelco_d")")) << answer;
    EXPECT_FALSE(contains(answer, R"("errors": ["Exception)")) << answer;
    // The new handler writes Pelco-D to the reopened port.
    EXPECT_TRUE(wait_until([&] { return contains(camera.stream(".raw"), "ff 01 00 04 1f 00 24"); }))
        << camera.stream(".raw");
    EXPECT_TRUE(contains(client({"request:53:4"})[0], R"("errors": [])"));
}

} // namespace
} // namespace keldo::test

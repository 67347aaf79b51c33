// The GST over SRT Streamer in the real keldo_system_service: with the board
// stand-ins on the service's GStreamer plugin path, the PTZ report builds the
// transcoding pipeline and both streams reach srtsrc receivers, and a
// generator's value on "lookout ctrl" switches the lookout; without them
// the build fails naming the missing factories, nothing streams, and the
// service keeps answering and stops cleanly.
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include "streamer_support.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/board_stand_in/srt_receiver.h"
#include "support/component/pipeline_text.h"
#include "support/environment_variable.h"
#include "support/peers/free_udp_port.h"
#include "support/service/control_requests.h"
#include "support/service/controlled_service.h"
#include "support/wait.h"

#include <future>
#include <optional>

namespace keldo::test
{
namespace
{

namespace v1 = pb::controlmessages::v1;

const std::string gst_over_srt_type = "keldo::cmp::plg::rtsp::streamer::Gst_over_srt_streamer";

class Gst_over_srt_service : public ::testing::Test
{
  protected:
    // The stand-ins reach the service through its plugin path alone, with a
    // registry file of the test's own.
    void start_service(bool stand_ins)
    {
        if (stand_ins)
            plugin_path_.emplace("GST_PLUGIN_PATH", std::string(KELDO_TEST_BOARD_PLUGIN_DIR));
        // At Debug for the pipeline's own trace lines.
        process_ = service_.start({"--v2-cmp-search-path", built_program("keldo_plugins").string(),
                                   "--v2-asynchronous-stopping", "off"},
                                  "Debug");
        client_ = std::make_unique<Checked_control_requests>(service_.control(), 20000);
    }

    std::string streamer_component() const
    {
        return component(
            1, "gos", gst_over_srt_type,
            property("port", std::to_string(port_)) + property("camera front uri", cameras_.uri("front")) +
                property("camera back uri", cameras_.uri("rear")) +
                property("camera ptz uri", cameras_.uri("ptz")) + property("panorama bitrate", "2000000"));
    }

    void run_streamer(const std::string& more = "")
    {
        client_->set_pipeline(parse_pipeline(v2_pipeline(streamer_component() + more)));
        client_->request(v1::START_PIPELINE);
        ASSERT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING))
            << process_->output();
    }

    void stop_service()
    {
        client_->request(v1::STOP_PIPELINE);
        EXPECT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_STOPPED))
            << process_->output();
        process_->send(SIGTERM);
        EXPECT_EQ(process_->wait_for_exit(std::chrono::seconds(20)), 0) << process_->output();
    }

    Temporary_folder folder_;
    Temporary_folder receivers_;
    Environment_variable registry_{"GST_REGISTRY", (folder_.path() / "gst_registry.bin").string()};
    std::optional<Environment_variable> plugin_path_;
    Rtsp_cameras cameras_;
    const int port_ = free_loopback_udp_port();
    Controlled_service service_{folder_.path()};
    std::unique_ptr<Service_process> process_;
    std::unique_ptr<Checked_control_requests> client_;
};

TEST_F(Gst_over_srt_service, the_ptz_report_builds_the_pipeline_and_both_streams_reach_receivers)
{
    start_service(true);
    ASSERT_NO_FATAL_FAILURE(run_streamer());
    ASSERT_TRUE(process_->wait_for_output("RTSP STATE = 1")) << process_->output();
    EXPECT_TRUE(process_->wait_for_output("PTZ is present", std::chrono::seconds(3))) << process_->output();
    auto panorama = std::async(std::launch::async,
                               [&] { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
    EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "h264|800|480")
        << process_->output();
    EXPECT_EQ(panorama.get(), "hevc|2560|1280") << process_->output();
    stop_service();
}

TEST_F(Gst_over_srt_service, a_sensor_value_on_lookout_ctrl_switches_the_lookout_while_the_panorama_flows)
{
    start_service(true);
    // A clock samples a generator of zero frequency and phase pi/2 into
    // "lookout ctrl": the value sent is the amplitude, set over RPC.
    ASSERT_NO_FATAL_FAILURE(run_streamer(
        component(2, "clock", "keldo::cmp::msg::Clock_component", property("frequency", "10")) +
        component(3, "switch", "keldo::cmp::msg::Signal_generator",
                  property("signal_gen_f", "0") + property("signal_phase", "1.5707963267948966") +
                      property("signal_gen_a", "0")) +
        connection(2, "output", 3, "clk") + connection(3, "output", 1, "lookout ctrl")));
    ASSERT_TRUE(process_->wait_for_output("RTSP STATE = 1")) << process_->output();
    ASSERT_NE(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "") << process_->output();

    struct Step
    {
        const char* amplitude;
        bool lookout_flows;
    };
    for (const Step& step : {Step{"1", false}, Step{"0", true}})
    {
        SCOPED_TRACE(std::string("amplitude ") + step.amplitude);
        client_->rpc("switch", "set", {"signal_gen_a", step.amplitude});
        // Let the clock carry the new value to the valve before reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        auto panorama = std::async(std::launch::async, [&]
                                   { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
        EXPECT_EQ(srt_flows_within(receivers_, port_ + 2, step.lookout_flows ? 3 : 1), step.lookout_flows)
            << process_->output();
        EXPECT_EQ(panorama.get(), "hevc|2560|1280") << process_->output();
    }
    stop_service();
}

TEST_F(Gst_over_srt_service, without_the_stand_ins_the_build_fails_by_name_and_the_service_stays_up)
{
    start_service(false);
    ASSERT_NO_FATAL_FAILURE(run_streamer());
    ASSERT_TRUE(process_->wait_for_output("RTSP STATE = 1")) << process_->output();
    for (const std::string factory : {"nvvidconv", "kldprjnv", "omxh264enc", "omxh265enc"})
        EXPECT_TRUE(process_->wait_for_output("of the factory " + factory + ".", std::chrono::seconds(5)))
            << factory << process_->output();
    EXPECT_EQ(received_rtp_over_srt(receivers_, port_ + 2, "h264", 3), "");
    EXPECT_TRUE(client_->reaches(v1::GetRunningStateResponseMessage::RUNNINGSTATE_RUNNING));
    stop_service();
}

} // namespace
} // namespace keldo::test

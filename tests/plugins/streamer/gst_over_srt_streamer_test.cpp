// The GST over SRT Streamer as the service loads it, with the board
// stand-ins and the loopback RTSP cameras: its description and properties,
// the refused inputs, the PTZ report that builds the pipeline, the control
// pipes on the streams (read by srtsrc receivers), and an empty PTZ URI.
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include "streamer_support.h"
#include "support/board_stand_in/load_board_stand_in.h"
#include "support/board_stand_in/rtsp_cameras.h"
#include "support/board_stand_in/srt_receiver.h"
#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/environment_variable.h"
#include "support/free_udp_port.h"
#include "support/probe_component.h"
#include "support/wait.h"

#include <future>

namespace keldo::test
{
namespace
{

inline const std::string gst_over_srt_plugin = "streamer_gst_over_srt";

std::shared_ptr<Base_type> sensor_message(std::vector<double> doubles, std::vector<int> integers = {})
{
    auto message = std::make_shared<Base_type>();
    auto& sensor = *message->add_sensors();
    sensor.set_name("switch");
    for (double value : doubles)
        sensor.add_doublevalue(value);
    for (int value : integers)
        sensor.add_intvalue(value);
    return message;
}

TEST(Gst_over_srt_streamer, describes_itself_and_declares_its_properties_in_order)
{
    const auto component = create_plugin(gst_over_srt_plugin, "gos");
    const auto& info = component->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::rtsp::streamer::Gst_over_srt_streamer");
    EXPECT_EQ(info.display_name().str(), "GST over SRT Streamer");
    EXPECT_EQ(info.output_pipes().size(), 0u);
    EXPECT_EQ(info.input_pipes().size(), 2u);
    EXPECT_EQ(info.input_pipes().at("panorama ctrl").display_name().str(), "Panorama ctrl");
    EXPECT_EQ(info.input_pipes().at("lookout ctrl").description().str(), "Enable or disable lookout stream");

    std::vector<std::string> keys;
    for (const auto& key : component->properties().get_property_ids())
        if (!cmp::msg::base_property_ids().count(key))
            keys.push_back(key);
    const std::vector<std::string> own{"camera front uri", "camera back uri", "camera ptz uri",
                                       "panorama bitrate", "panorama iframeinterval"};
    ASSERT_GE(keys.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()), own);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "port"), keys.end());
    struct Default
    {
        const char* key;
        std::string text;
    };
    for (const Default& d : {Default{"camera front uri", "rtsp://127.0.0.1:554/0"},
                             Default{"camera back uri", "rtsp://127.0.0.1:554/0"},
                             Default{"camera ptz uri", "rtsp://127.0.0.1:554/0"}})
        EXPECT_EQ(cmp::prop::value_as_string(*component->properties().get_property(d.key)), d.text) << d.key;
    EXPECT_EQ(cmp::prop::value_as_unsigned(*component->properties().get_property("panorama bitrate")),
              4000000u);
    EXPECT_EQ(cmp::prop::value_as_unsigned(*component->properties().get_property("panorama iframeinterval")),
              1u);
    EXPECT_EQ(cmp::prop::value_as_unsigned(*component->properties().get_property("port")), 5000u);
}

TEST(Gst_over_srt_streamer, refuses_construction_from_properties_and_other_messages)
{
    const auto values = base_values("x");
    EXPECT_THROW(create_plugin(gst_over_srt_plugin, "x", &values), std::exception);

    const Captured_stdout quiet;
    const auto component = create_plugin(gst_over_srt_plugin, "x");
    set_value(*component, "camera ptz uri", std::string(""));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    Captured_log log;
    EXPECT_FALSE(component->receive("lookout ctrl", std::make_shared<Mistyped_base_type_message>(),
                                    cmp::Delivery_record{}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
    component->stop_component();
}

class Gst_over_srt_streamer_running : public testing::Test
{
  protected:
    Gst_over_srt_streamer_running() { load_board_stand_in(); }

    std::shared_ptr<cmp::Component> streamer(const std::string& ptz_uri)
    {
        auto component = create_plugin(gst_over_srt_plugin, "gos");
        set_value(*component, "port", std::uint32_t(port_));
        set_value(*component, "camera front uri", cameras_.uri("front"));
        set_value(*component, "camera back uri", cameras_.uri("rear"));
        set_value(*component, "camera ptz uri", ptz_uri);
        set_value(*component, "panorama bitrate", std::uint32_t(2000000));
        return component;
    }
    void control(cmp::Component& component, const std::string& pipe,
                 const std::shared_ptr<Base_type>& message)
    {
        EXPECT_TRUE(component.receive(pipe, base_type_message(message), cmp::Delivery_record{}));
    }

    Temporary_folder data_;
    Environment_variable appdata_{"APPDATA", data_.path().string()};
    Temporary_folder receivers_;
    Rtsp_cameras cameras_;
    const int port_ = free_loopback_udp_port();
};

TEST_F(Gst_over_srt_streamer_running, the_ptz_report_builds_the_pipeline_and_the_control_pipes_switch_streams)
{
    Captured_log log;
    Captured_stdout out;
    const auto component = streamer(cameras_.uri("ptz"));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    auto panorama = std::async(std::launch::async,
                               [&] { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
    EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "h264|800|480");
    EXPECT_EQ(panorama.get(), "hevc|2560|1280");
    const std::string printed = out.take();
    EXPECT_NE(printed.find("INIT\n"), std::string::npos);
    // One report handled, one pipeline built.
    EXPECT_EQ(printed.find("RTSP STATE = 1\n"), printed.rfind("RTSP STATE = 1\n")) << printed;
    EXPECT_NE(printed.find("RTSP STATE = 1\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("PTZ is present\n"), printed.rfind("PTZ is present\n")) << printed;

    // Messages without a sensor value change nothing.
    control(*component, "lookout ctrl", std::make_shared<Base_type>());
    control(*component, "lookout ctrl", sensor_message({}, {1}));
    EXPECT_FALSE(log.mentions("Set lookout stream to"));

    struct Step
    {
        const char* pipe;
        double value;
        const char* line;
        bool lookout_flows;
        bool panorama_flows;
    };
    for (const Step& step : {Step{"lookout ctrl", 1.0, "Set lookout stream to: true", false, true},
                             Step{"lookout ctrl", -1.0, "Set lookout stream to: false", true, true},
                             Step{"panorama ctrl", 0.5, "Set panorama stream to: true", true, false},
                             Step{"panorama ctrl", 0.0, "Set panorama stream to: false", true, true}})
    {
        SCOPED_TRACE(std::string(step.pipe) + " " + std::to_string(step.value));
        control(*component, step.pipe, sensor_message({step.value}));
        EXPECT_TRUE(log.contains(step.line));
        panorama = std::async(std::launch::async,
                              [&] {
                                  return received_rtp_over_srt_within(receivers_, port_ + 3, "h265",
                                                                      step.panorama_flows ? 3 : 1);
                              });
        EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264", step.lookout_flows ? 3 : 1) !=
                      "",
                  step.lookout_flows);
        EXPECT_EQ(panorama.get() != "", step.panorama_flows);
    }
    EXPECT_TRUE(component->stop_component());
}

TEST_F(Gst_over_srt_streamer_running, an_empty_ptz_uri_builds_no_pipeline_and_says_so)
{
    Captured_log log;
    Captured_stdout out;
    const auto component = streamer("");
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(log.contains("GST over SRT Streamer: no PTZ camera URI, no stream will be served."));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(received_rtp_over_srt(receivers_, port_ + 2, "h264", 3), "");
    EXPECT_TRUE(component->stop_component());
    EXPECT_EQ(out.take().find("PTZ is"), std::string::npos);
}

} // namespace
} // namespace keldo::test

// The GST over SRT Streamer as the service loads it, with the board
// stand-ins and the loopback RTSP cameras: its description and properties,
// the refused inputs, the PTZ report that builds the pipeline, the control
// pipes on the streams (read by srtsrc receivers), the end of stream that
// makes the runnable build a new pipeline, and an empty PTZ URI.
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include "streamer_support.h"
#include "support/captured_log.h"
#include "support/captured_stdout.h"
#include "support/component/board_stand_in/load_board_stand_in.h"
#include "support/component/board_stand_in/rtsp_cameras.h"
#include "support/component/board_stand_in/srt_receiver.h"
#include "support/component/probe_component.h"
#include "support/environment_variable.h"
#include "support/peers/free_udp_port.h"
#include "support/wait.h"

#include <gst/gst.h>

#include <future>
#include <mutex>

namespace keldo::test
{
namespace
{

inline const std::string gst_over_srt_plugin = "streamer_gst_over_srt";

// Builds a message with exactly one sensor, which carries a value only for each number passed.
// With both lists empty the sensor is still there but holds no value, and {}, {1} gives a sensor
// with an integer and no double.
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

    // The ids shared by the base are filtered out, so that only the streamer's further ids remain,
    // still in the order in which the component reports them.
    std::vector<std::string> keys;
    for (const auto& key : component->properties().get_property_ids())
        if (!cmp::msg::base_property_ids().count(key))
            keys.push_back(key);
    const std::vector<std::string> own{"camera front uri", "camera back uri", "camera ptz uri",
                                       "panorama bitrate", "panorama iframeinterval"};
    // This has to stop the test when it fails, because keys.end() - 5 below would point before the
    // start of a shorter vector. The 5 must stay equal to the size of the list above.
    ASSERT_GE(keys.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()), own);
    // The last five ids are fixed by the check above, so the port has to come somewhere before
    // them.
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
    // Without the third argument the same call succeeds, as below. Passing the property values at
    // construction has to throw.
    const auto values = base_values("x");
    EXPECT_THROW(create_plugin(gst_over_srt_plugin, "x", &values), std::exception);

    const Captured_stdout quiet;
    const auto component = create_plugin(gst_over_srt_plugin, "x");
    set_value(*component, "camera ptz uri", std::string(""));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    Captured_log log;
    // A message of the wrong type has to be refused through the return value and the log, not
    // through an exception. The component is started first, so the refusal comes from a running
    // streamer.
    EXPECT_FALSE(component->receive("lookout ctrl", std::make_shared<Mistyped_base_type_message>(),
                                    cmp::Delivery_record{}));
    EXPECT_TRUE(log.mentions("Downcast failed."));
    component->stop_component();
}

// Every transcoding pipeline that the streamer builds, in the order built,
// found through GStreamer as elements are added to it (the component keeps
// its pipeline to itself). Each one is held until the end of the test, so
// that a new pipeline never shares an address with an old one.
class Built_pipelines
{
  public:
    // The order matters. GStreamer must be initialised before its types are used, and the bin
    // class must be referenced before the lookup, because a signal is registered only when its
    // class is initialised and the lookup would otherwise give 0. An emission hook sees the signal
    // from every bin in the process, so the pipeline is found without a pointer to it.
    Built_pipelines()
    {
        gst_init(nullptr, nullptr);
        bin_class_ = g_type_class_ref(GST_TYPE_BIN);
        signal_ = g_signal_lookup("element-added", GST_TYPE_BIN);
        hook_ = g_signal_add_emission_hook(signal_, 0, &Built_pipelines::on_element_added, this, nullptr);
    }
    // The hook goes first, so that no later emission adds to the list whose references are being
    // dropped.
    ~Built_pipelines()
    {
        g_signal_remove_emission_hook(signal_, hook_);
        for (GstElement* pipeline : pipelines_)
            gst_object_unref(pipeline);
        g_type_class_unref(bin_class_);
    }
    Built_pipelines(const Built_pipelines&) = delete;
    Built_pipelines& operator=(const Built_pipelines&) = delete;

    std::size_t count() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pipelines_.size();
    }
    // The pointer is borrowed: the reference stays with this object, so callers must not unref it
    // or use it after this object is gone. An index that is not there yet throws
    // std::out_of_range.
    GstElement* at(std::size_t index) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pipelines_.at(index);
    }

  private:
    // Runs in whichever thread adds the element, hence the lock around the list. The first signal
    // value is the bin that emitted it. Every path returns TRUE, since FALSE would make GLib
    // remove the hook and later pipelines would be missed.
    static gboolean on_element_added(GSignalInvocationHint*, guint, const GValue* values, gpointer self)
    {
        auto* bin = static_cast<GstElement*>(g_value_get_object(&values[0]));
        if (!GST_IS_PIPELINE(bin))
            return TRUE;
        // The name is returned as a copy, which has to be freed here.
        gchar* name = gst_element_get_name(bin);
        const bool transcoding = std::string(name ? name : "") == "Gst over srt streamer pipeline";
        g_free(name);
        auto& built = *static_cast<Built_pipelines*>(self);
        std::lock_guard<std::mutex> lock(built.mutex_);
        // The signal comes once for each element, so a pipeline given ten elements arrives here
        // ten times and is recorded at the first. A recorded pipeline may therefore still be under
        // construction.
        if (transcoding &&
            std::find(built.pipelines_.begin(), built.pipelines_.end(), bin) == built.pipelines_.end())
            built.pipelines_.push_back(GST_ELEMENT(gst_object_ref(bin)));
        return TRUE;
    }

    gpointer bin_class_ = nullptr;
    guint signal_ = 0;
    gulong hook_ = 0;
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<GstElement*> pipelines_;
};

// Reads the drop property of the element named "valve_" plus the output; true means that the
// stream is held back. A missing valve throws, because returning false would look like an open
// one.
bool valve_drops(GstElement* pipeline, const std::string& output)
{
    GstElement* valve = gst_bin_get_by_name(GST_BIN(pipeline), ("valve_" + output).c_str());
    if (!valve)
        throw std::runtime_error("no valve for " + output);
    // The property is written through a pointer to gboolean, which is wider than bool, so a bool
    // here would be overrun.
    gboolean drop = FALSE;
    g_object_get(valve, "drop", &drop, nullptr);
    gst_object_unref(valve);
    return drop;
}

// Gives each test its own cameras, folders and port. In these tests the lookout stream is read at
// the port plus 2 and the panorama stream at the port plus 3.
class Gst_over_srt_streamer_running : public testing::Test
{
  protected:
    Gst_over_srt_streamer_running() { load_board_stand_in(); }

    // Returns the component configured but not initialised, so each test decides when it starts.
    // The panorama bitrate differs from the default of 4000000. An empty PTZ URI is the case in
    // which no pipeline is built.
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
    // Expects the message to be accepted, which says nothing about its effect: a message without a
    // usable value is accepted too.
    void control(cmp::Component& component, const std::string& pipe,
                 const std::shared_ptr<Base_type>& message)
    {
        EXPECT_TRUE(component.receive(pipe, base_type_message(message), cmp::Delivery_record{}));
    }

    // Members are built in this order and destroyed in reverse. The folder must precede the
    // environment variable, which takes its path.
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
    keldo::test::Captured_log out_log;
    const auto component = streamer(cameras_.uri("ptz"));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    // The panorama is read in a second thread so that both streams are received during the same
    // period. The receiver is asked for "h265" but reports the codec as "hevc".
    auto panorama = std::async(std::launch::async,
                               [&] { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
    EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "h264|800|480");
    EXPECT_EQ(panorama.get(), "hevc|2560|1280");
    const std::string printed = out_log.take("");
    EXPECT_NE(printed.find("INIT\n"), std::string::npos);
    // One report handled, one pipeline built.
    EXPECT_EQ(printed.find("RTSP STATE = 1\n"), printed.rfind("RTSP STATE = 1\n")) << printed;
    EXPECT_NE(printed.find("RTSP STATE = 1\n"), std::string::npos) << printed;
    // The pipeline's own trace is in the log at Debug.
    const std::string traced = log.take("GST over SRT: ");
    EXPECT_NE(traced.find("PTZ is present\n"), std::string::npos) << traced;
    EXPECT_EQ(traced.find("PTZ is present\n"), traced.rfind("PTZ is present\n")) << traced;

    // Messages without a sensor value change nothing.
    control(*component, "lookout ctrl", std::make_shared<Base_type>());
    control(*component, "lookout ctrl", sensor_message({}, {1}));
    EXPECT_FALSE(log.mentions("Set lookout stream to"));

    // One control message with its expected log line and the expected state of both streams. The
    // logged value is the valve's drop state, so "true" means that the stream stops. Values above
    // zero close the valve, and 0.5 shows that the double is not cut to an integer first; 0.0 and
    // -1.0 open it. The steps run on one component, and each closing step is followed by one that
    // reopens the stream.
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
        // Both streams are checked at every step, to show that one pipe leaves the other stream
        // alone. The lambda refers to the current step, so its result has to be collected before
        // the loop moves on.
        auto panorama_flows =
            std::async(std::launch::async,
                       [&] { return srt_flows_within(receivers_, port_ + 3, step.panorama_flows ? 3 : 1); });
        EXPECT_EQ(srt_flows_within(receivers_, port_ + 2, step.lookout_flows ? 3 : 1), step.lookout_flows);
        EXPECT_EQ(panorama_flows.get(), step.panorama_flows);
    }
    EXPECT_TRUE(component->stop_component());
}

TEST_F(Gst_over_srt_streamer_running,
       an_end_of_stream_makes_the_runnable_build_a_new_pipeline_with_open_valves)
{
    const Captured_stdout quiet;
    // Created before the streamer starts, or the first pipeline would be missed, and declared
    // before the component so that it outlives it.
    const Built_pipelines built;
    const auto component = streamer(cameras_.uri("ptz"));
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    // Waiting for real data means that the first pipeline is built and streaming before it is
    // counted.
    ASSERT_NE(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "");
    ASSERT_EQ(built.count(), 1u);
    GstElement* first = built.at(0);

    // A closed valve on the old pipeline must not carry over into the new one.
    // (A closed valve also swallows an end-of-stream event, so the end of
    // stream is the one that reaches the pipeline's bus.)
    control(*component, "lookout ctrl", sensor_message({1.0}));
    // The check for open valves at the end proves something only if this valve was really closed.
    ASSERT_TRUE(valve_drops(first, "lookout"));
    // Posted with the pipeline itself as the source, the message goes straight to its bus and does
    // not wait for each sink to finish. The call takes ownership of the message.
    ASSERT_TRUE(gst_element_post_message(first, gst_message_new_eos(GST_OBJECT(first))));

    // The count reaches 2 as soon as the new pipeline gets its first element, so this shows only
    // that the rebuild has begun.
    ASSERT_TRUE(wait_until([&] { return built.count() == 2; }, std::chrono::seconds(15)));
    auto panorama = std::async(std::launch::async,
                               [&] { return received_rtp_over_srt_within(receivers_, port_ + 3, "h265"); });
    EXPECT_EQ(received_rtp_over_srt_within(receivers_, port_ + 2, "h264"), "h264|800|480");
    EXPECT_EQ(panorama.get(), "hevc|2560|1280");
    // Read once the new pipeline streams, so that its build is complete.
    GstElement* second = built.at(1);
    EXPECT_FALSE(valve_drops(second, "lookout"));
    EXPECT_FALSE(valve_drops(second, "panorama"));
    // One end of stream leads to one rebuild, with no further pipeline while the streams were
    // being read.
    EXPECT_EQ(built.count(), 2u);
    EXPECT_TRUE(component->stop_component());
}

TEST_F(Gst_over_srt_streamer_running, an_empty_ptz_uri_builds_no_pipeline_and_says_so)
{
    Captured_log log;
    const auto component = streamer("");
    ASSERT_TRUE(component->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(component->start_component());
    EXPECT_TRUE(log.contains("GST over SRT Streamer: no PTZ camera URI, no stream will be served."));
    // Leaves time for a pipeline to appear if one were started after all, so that the empty result
    // below is not merely an early look.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(received_rtp_over_srt(receivers_, port_ + 2, "h264", 3), "");
    EXPECT_TRUE(component->stop_component());
    // Checked after the stop, so that it covers the whole run. It would catch the "PTZ is present"
    // line that the log holds when a pipeline is built.
    EXPECT_FALSE(log.mentions("PTZ is"));
}

} // namespace
} // namespace keldo::test

// Keldo appsink in a real shared pipeline: one BaseType message per sample,
// with the sample's bytes, its time stamps and the codec of its caps, and
// property control by sensors.
#include "gst_plugins.h"

#include "core/definition_builder.h"
#include "support/component/component_outputs.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Time.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cstdint>
#include <optional>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

pbc::BaseType base_type_of(const cmp::Component::Input_message& message)
{
    return cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read().get();
}

struct Time_coordinate
{
    std::uint64_t stamp;
    pbc::coordinates::Time::TimeFormat format;
    bool operator==(const Time_coordinate& other) const
    {
        return stamp == other.stamp && format == other.format;
    }
};

std::vector<Time_coordinate>
times_of(const google::protobuf::RepeatedPtrField<pbc::coordinates::Coordinate>& all)
{
    std::vector<Time_coordinate> result;
    for (const auto& coordinate : all)
    {
        EXPECT_EQ(coordinate.mytype(), pbc::coordinates::Coordinate::Time);
        const auto& time = coordinate.GetExtension(pbc::coordinates::Time::coordinate);
        EXPECT_EQ(time.source(), pbc::coordinates::Time::Grabber);
        result.push_back({time.stamp(), time.format()});
    }
    return result;
}

// An appsink component with its element's configured values, below a spy
// named "feed" that declares an appsrc element of that name and hands the
// context on: the appsink's element hangs off the appsrc.
class Appsink_rig
{
  public:
    explicit Appsink_rig(const std::vector<std::pair<std::string, std::string>>& texts = {},
                         const char* caps = nullptr)
        : spy_(std::make_shared<Gst_spy>("feed"))
    {
        const auto values = element_values("sink", "", texts);
        sink_ = create_gst_plugin(appsink_plugin, "sink", &values);
        harness_.below(spy_);
        harness_.below(sink_, spy_);
        spy_->on_set_up = [this, caps](gst_core::Gst_pipeline_config& config)
        {
            Definition_builder build(config);
            source_ = build.element("feed", "ctx", "app/appsrc");
            g_object_set(source_, "format", GST_FORMAT_TIME, "is-live", TRUE, nullptr);
            if (caps)
            {
                GstCaps* made = gst_caps_from_string(caps);
                g_object_set(source_, "caps", made, nullptr);
                gst_caps_unref(made);
            }
            gst_core::deliver_control_message(config, "feed", *spy_->link.stored_message()->read());
            return true;
        };
    }
    ~Appsink_rig()
    {
        outputs_.reset();
        if (sink_)
            sink_->stop_component();
    }

    // The context runs, the component is started and its outputs recorded.
    void run()
    {
        ASSERT_TRUE(sink_->initialize_component(harness_.table().context()));
        ASSERT_TRUE(sink_->start_component());
        outputs_ = std::make_unique<Component_outputs>(*sink_);
        ASSERT_TRUE(harness_.run());
        const auto config = spy_->link.config();
        ASSERT_TRUE(config->definition.errors.empty()) << config->definition.errors.front();
        ASSERT_TRUE(spy_->reaches(GST_STATE_PLAYING));
    }

    void push(std::size_t size, GstClockTime pts, GstClockTime dts)
    {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_memset(buffer, 0, 0x5a, size);
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DTS(buffer) = dts;
        GstFlowReturn result = GST_FLOW_OK;
        g_signal_emit_by_name(source_, "push-buffer", buffer, &result);
        gst_buffer_unref(buffer);
        EXPECT_EQ(result, GST_FLOW_OK);
    }

    std::vector<pbc::BaseType> messages() const
    {
        std::vector<pbc::BaseType> result;
        for (const auto& message : outputs_->on("src"))
            result.push_back(base_type_of(message));
        return result;
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const
    {
        return wait_until([&] { return outputs_->on("src").size() >= count; }, limit);
    }

    GstElement* element() const { return spy_->link.config()->definition.find_element("sink")->element(); }
    std::shared_ptr<cmp::Component>& sink() { return sink_; }
    Gst_pipeline_harness& harness() { return harness_; }

  private:
    Gst_pipeline_harness harness_;
    std::shared_ptr<Gst_spy> spy_;
    std::shared_ptr<cmp::Component> sink_;
    GstElement* source_ = nullptr;
    std::unique_ptr<Component_outputs> outputs_;
};

TEST(App_sink, describes_itself_and_ends_its_chain)
{
    const auto sink = create_gst_plugin(appsink_plugin, "sink");
    const auto& info = sink->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::gst::appsink::App_sink");
    EXPECT_EQ(info.display_name().str(), "Keldo appsink");
    EXPECT_EQ(info.description().str(), "Keldo application sink.");
    EXPECT_EQ(info.input_pipes().at("sink").type_set().type_names(),
              std::unordered_set<std::string>{"gst_pad_element"});
    EXPECT_EQ(info.output_pipes().at("src").description().str(), "out");
    EXPECT_EQ(info.output_pipes().at("src").type_set().type_names(),
              std::unordered_set<std::string>{cmp::message_type::base_type_safe()});

    // Nothing below it gets the context; the element is made with its settings.
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    auto after = std::make_shared<Gst_spy>("after");
    harness.below(spy);
    harness.below(sink);
    harness.below(after, sink);
    ASSERT_TRUE(harness.initialize());
    EXPECT_TRUE(after->configs.empty());
    const auto& definition = spy->link.config()->definition;
    ASSERT_NE(definition.find_element("sink"), nullptr);
    GstElement* element = definition.find_element("sink")->element();
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(element)), "appsink");
    gboolean emit = FALSE, async = TRUE, sync = TRUE;
    g_object_get(element, "emit-signals", &emit, "async", &async, "sync", &sync, nullptr);
    EXPECT_TRUE(emit);
    EXPECT_FALSE(async);
    EXPECT_FALSE(sync);
    EXPECT_EQ(definition.find_node("sink")->upstream, "ctx");
    EXPECT_EQ(definition.find_node("sink")->kind, gst_core::Node_kind::element);

    // No RPC: a request gets no answer.
    auto request = rpc_call("get_capabilities");
    sink->process_control_message(request);
    EXPECT_FALSE(request.has_response());
}

TEST(App_sink, turns_each_sample_into_one_message_with_its_bytes_stamps_and_codec)
{
    Appsink_rig rig({}, "video/x-raw,format=I420,width=64,height=48,framerate=30/1");
    rig.run();
    constexpr GstClockTime none = GST_CLOCK_TIME_NONE;
    struct Case
    {
        GstClockTime pts, dts;
        std::uint64_t want_pts, want_dts;
    };
    const std::vector<Case> cases = {
        {GST_SECOND, 900 * GST_MSECOND, GST_SECOND, 900 * GST_MSECOND},
        {2 * GST_SECOND, none, 2 * GST_SECOND, 2 * GST_SECOND}, // no DTS: the PTS
        {none, none, ~std::uint64_t(0), ~std::uint64_t(0)},
    };
    const std::size_t frame = 64 * 48 * 3 / 2;
    for (const auto& c : cases)
        rig.push(frame, c.pts, c.dts);
    ASSERT_TRUE(rig.wait_for(cases.size()));
    const auto messages = rig.messages();
    ASSERT_EQ(messages.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& message = messages[i];
        EXPECT_EQ(message.sourceid(), "sink");
        const auto own = times_of(message.coordinates());
        ASSERT_EQ(own.size(), 1u);
        EXPECT_EQ(own[0].format, pbc::coordinates::Time::UtcEpoch);
        EXPECT_FALSE(message.coordinates(0).has_systemcoordinate());
        ASSERT_EQ(message.data_size(), 1);
        const auto& data = message.data(0);
        EXPECT_EQ(data.buffer(), std::string(frame, '\x5a'));
        EXPECT_EQ(std::vector<std::string>(data.streamindices().begin(), data.streamindices().end()),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(times_of(data.coordinates()),
                  (std::vector<Time_coordinate>{{cases[i].want_pts, pbc::coordinates::Time::Pts},
                                                {cases[i].want_dts, pbc::coordinates::Time::Dts},
                                                {own[0].stamp, pbc::coordinates::Time::UtcEpoch}}));
        for (const auto& coordinate : data.coordinates())
            EXPECT_TRUE(coordinate.has_systemcoordinate() && !coordinate.systemcoordinate());
        const auto& media = data.metadata().codec().properties().GetExtension(
            pbc::data::MediaCodecProperties::MediaProperties);
        EXPECT_EQ(media.codecid(), pbc::data::MediaCodecProperties::CODEC_ID_RAWVIDEO);
        const auto& video = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
        EXPECT_EQ(video.pixelformat(), pbc::data::VideoCodecProperties::PIX_FMT_YUV420P);
        EXPECT_TRUE(video.has_pixelformat());
        EXPECT_EQ(video.width(), 64u);
        EXPECT_EQ(video.height(), 48u);
    }
}

TEST(App_sink, a_sample_without_caps_gives_an_empty_metadata)
{
    Appsink_rig rig;
    rig.run();
    rig.push(10, GST_SECOND, GST_SECOND);
    ASSERT_TRUE(rig.wait_for(1));
    const auto message = rig.messages().at(0);
    ASSERT_EQ(message.data_size(), 1);
    EXPECT_TRUE(message.data(0).has_metadata());
    EXPECT_EQ(message.data(0).metadata().ByteSizeLong(), 0u);
    EXPECT_EQ(message.data(0).buffer().size(), 10u);
}

TEST(App_sink, configured_emit_signals_false_stops_the_messages)
{
    Appsink_rig rig(std::vector<std::pair<std::string, std::string>>{{"emit-signals", "False"}});
    rig.run();
    gboolean emit = TRUE;
    g_object_get(rig.element(), "emit-signals", &emit, nullptr);
    EXPECT_FALSE(emit);
    for (int i = 0; i < 3; ++i)
        rig.push(10, i * GST_SECOND, GST_CLOCK_TIME_NONE);
    EXPECT_FALSE(rig.wait_for(1, std::chrono::seconds(1)));
}

namespace pbs = keldo::pb::container::v1::sensors;

// The component's only input takes "gst_pad_element" messages: a BaseType
// message of that kind reaches its handling through the engine.
class Pad_element_base_type : public cmp::msg::Base_type_safe_message
{
  public:
    using Base_type_safe_message::Base_type_safe_message;
    const std::string& get_type() const override
    {
        static const std::string type = "gst_pad_element";
        return type;
    }
};

std::shared_ptr<const cmp::Message> sensors_message(const std::vector<pbs::Sensor>& sensors)
{
    auto base_type = std::make_shared<cmp::msg::Base_type>();
    for (const auto& sensor : sensors)
        *base_type->add_sensors() = sensor;
    return std::make_shared<Pad_element_base_type>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(base_type)));
}

class Not_a_base_type : public cmp::Message
{
  public:
    const std::string& get_type() const override
    {
        static const std::string type = "gst_pad_element";
        return type;
    }
};

TEST(App_sink, sensors_set_its_properties_with_replies_between_the_samples)
{
    Appsink_rig rig;
    rig.run();
    rig.push(10, GST_SECOND, GST_SECOND);
    ASSERT_TRUE(rig.wait_for(1));

    pbs::Sensor max_buffers;
    max_buffers.set_name("max-buffers");
    max_buffers.set_data(pbs::Sensor::UNSIGNED_INTEGER);
    max_buffers.add_unsignedintvalue(7);
    EXPECT_TRUE(rig.sink()->receive("sink", sensors_message({max_buffers}), {}));
    guint value = 0;
    g_object_get(rig.element(), "max-buffers", &value, nullptr);
    EXPECT_EQ(value, 7u);

    rig.push(10, 2 * GST_SECOND, GST_SECOND);
    ASSERT_TRUE(rig.wait_for(3));
    const auto messages = rig.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].data_size(), 1);
    EXPECT_EQ(messages[1].sourceid(), "sink"); // the reply: only doubles are read back
    EXPECT_EQ(messages[1].sensors_size(), 0);
    EXPECT_EQ(messages[1].data_size(), 0);
    EXPECT_EQ(messages[2].data_size(), 1);

    // Anything else than a BaseType message is the engine's to log.
    Captured_log log;
    EXPECT_FALSE(rig.sink()->receive("sink", std::make_shared<Not_a_base_type>(), {}));
    EXPECT_TRUE(log.contains("Keldo appsink 'sink': Exception while processing an input message: keldo: "
                             "Downcast failed."));
}

TEST(App_sink, destroyed_while_samples_flow_receives_none_afterwards)
{
    Appsink_rig rig;
    rig.run();
    GstElement* element = rig.element();
    gst_object_ref(element);
    rig.push(10, GST_SECOND, GST_SECOND);
    ASSERT_TRUE(rig.wait_for(1));
    rig.sink()->stop_component();
    rig.harness().table().remove(rig.sink());
    rig.sink().reset();
    // The element lives on in the pipeline, without a handler.
    EXPECT_EQ(g_signal_handler_find(element, G_SIGNAL_MATCH_ID,
                                    g_signal_lookup("new-sample", G_OBJECT_TYPE(element)), 0, nullptr,
                                    nullptr, nullptr),
              0u);
    rig.push(10, 2 * GST_SECOND, GST_SECOND);
    rig.push(10, 3 * GST_SECOND, GST_SECOND);
    GstSample* last = nullptr;
    g_signal_emit_by_name(element, "try-pull-sample", GST_SECOND, &last);
    ASSERT_NE(last, nullptr); // the samples stay with the element
    gst_sample_unref(last);
    gst_object_unref(element);
}

} // namespace
} // namespace keldo::test

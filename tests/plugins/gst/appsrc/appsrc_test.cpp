// Keldo appsrc in a real shared pipeline: caps once from the first playing
// message, the bounded queue that drops its oldest message while the element
// has enough data, and buffers that wrap the messages' bytes until GStreamer
// lets go of them.
#include "gst_plugins.h"

#include "core/definition_builder.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/captured_log.h"
#include "support/data/raw_video.h"

#include <condition_variable>
#include <thread>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

// A message of one Data item with the bytes, and a raw-video codec when asked.
std::shared_ptr<cmp::msg::Base_type_safe> make_frame(const std::string& bytes, bool with_codec = true)
{
    auto base_type = std::make_shared<cmp::msg::Base_type>();
    auto* data = base_type->add_data();
    data->set_buffer(bytes);
    if (with_codec)
        keldo::test::set_raw_video(*data, pbc::data::VideoCodecProperties::PIX_FMT_YUV420P, 16, 16);
    return std::make_shared<cmp::msg::Base_type_safe>(std::move(base_type));
}

std::shared_ptr<const cmp::Message> as_message(const std::shared_ptr<cmp::msg::Base_type_safe>& frame)
{
    return std::make_shared<cmp::msg::Base_type_safe_message>(frame);
}

class Not_a_base_type : public cmp::Message
{
  public:
    const std::string& get_type() const override { return cmp::message_type::base_type_safe(); }
};

// What reaches a pad, as texts of the buffers' bytes; while blocked, the
// streaming thread waits in the probe.
class Pad_watch
{
  public:
    explicit Pad_watch(GstPad* pad) : pad_(pad)
    {
        probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, &Pad_watch::seen, this, nullptr);
    }
    ~Pad_watch()
    {
        release();
        gst_pad_remove_probe(pad_, probe_);
        gst_object_unref(pad_);
    }
    void block()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        blocked_ = true;
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            blocked_ = false;
        }
        changed_.notify_all();
    }
    std::vector<std::string> seen() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    bool waiting() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }
    // Keeps a reference to every buffer that passes.
    void hold() { hold_ = true; }
    std::vector<GstBuffer*> take_held()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::move(held_);
    }

  private:
    static GstPadProbeReturn seen(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto& watch = *static_cast<Pad_watch*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        std::unique_lock<std::mutex> lock(watch.mutex_);
        watch.seen_.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
        if (watch.hold_)
            watch.held_.push_back(gst_buffer_ref(buffer));
        watch.waiting_ = watch.blocked_;
        watch.changed_.wait(lock, [&] { return !watch.blocked_; });
        watch.waiting_ = false;
        return GST_PAD_PROBE_OK;
    }

    GstPad* pad_;
    gulong probe_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool blocked_ = false;
    bool waiting_ = false;
    std::atomic<bool> hold_{false};
    std::vector<std::string> seen_;
    std::vector<GstBuffer*> held_;
};

// An appsrc component with configured values, below the context, with a
// fakesink component below it.
using Element_texts = std::vector<std::pair<std::string, std::string>>;

struct Appsrc_rig
{
    explicit Appsrc_rig(const Element_texts& texts = Element_texts()) : spy(std::make_shared<Gst_spy>())
    {
        const auto values = element_values("feed", "", texts);
        source = create_gst_plugin(appsrc_plugin, "feed", &values);
        harness.below(spy);
        harness.below(source);
        harness.below(
            create_element("out", "coreelements/fakesink",
                           {{"sync", "False"}, {"async", "False"}, {"enable-last-sample", "False"}}),
            source);
    }
    ~Appsrc_rig()
    {
        watch.reset();
        harness.stop();
    }
    void start()
    {
        ASSERT_TRUE(source->initialize_component(harness.table().context()));
        ASSERT_TRUE(source->start_component());
        ASSERT_TRUE(harness.initialize());
    }
    void run()
    {
        ASSERT_TRUE(harness.start());
        ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
        ASSERT_TRUE(wait_until([&] { return GST_STATE(element()) == GST_STATE_PLAYING; }));
    }
    GstElement* element() const { return spy->link.config()->definition.find_element("feed")->element(); }
    Pad_watch& watch_output()
    {
        watch = std::make_unique<Pad_watch>(gst_element_get_static_pad(element(), "src"));
        return *watch;
    }
    bool send(const std::shared_ptr<cmp::msg::Base_type_safe>& frame)
    {
        return source->receive("sink", as_message(frame), {});
    }

    Gst_pipeline_harness harness;
    std::shared_ptr<Gst_spy> spy;
    std::shared_ptr<cmp::Component> source;
    std::unique_ptr<Pad_watch> watch;
};

TEST(App_src, describes_itself_and_makes_a_live_byte_stamped_appsrc)
{
    Captured_log log;
    Appsrc_rig rig(Element_texts{{"queue_size", "many"}});
    const auto& info = rig.source->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::gst::appsink::App_src");
    EXPECT_EQ(info.display_name().str(), "Keldo appsrc");
    EXPECT_EQ(info.description().str(), "Keldo application src.");
    EXPECT_EQ(info.input_pipes().at("ctx").type_set().type_names(),
              std::unordered_set<std::string>{"gst_pad_element"});
    EXPECT_EQ(info.input_pipes().at("sink").description().str(), "in");
    EXPECT_EQ(info.output_pipes().at("src").type_set().type_names(),
              std::unordered_set<std::string>{"gst_element_pad"});
    // An unreadable size is logged and the default stays.
    EXPECT_TRUE(log.contains(
        "Could not get property values for 'keldo::cmp::plg::gst::appsrc::App_src_properties': "
        "keldo::cmp: \"many\" is not a valid representation of a Unsigned Integer Number property value."))
        << testing::PrintToString(log.messages());
    EXPECT_EQ(std::get<std::uint32_t>(rig.source->properties().get_property("queue_size")->get_value()),
              120u);
    EXPECT_NE(rig.source->properties().find_property("gst_path"), nullptr);

    rig.start();
    gboolean live = FALSE, stamp = FALSE;
    GstFormat format = GST_FORMAT_UNDEFINED;
    g_object_get(rig.element(), "is-live", &live, "do-timestamp", &stamp, "format", &format, nullptr);
    EXPECT_TRUE(live);
    EXPECT_TRUE(stamp);
    EXPECT_EQ(format, GST_FORMAT_BYTES);
    EXPECT_EQ(rig.spy->link.config()->definition.find_node("feed")->upstream, "ctx");

    // A configured format replaces the component's.
    Appsrc_rig timed(Element_texts{{"format", "time"}});
    timed.start();
    g_object_get(timed.element(), "format", &format, nullptr);
    EXPECT_EQ(format, GST_FORMAT_TIME);
}

TEST(App_src, drops_messages_before_the_hand_over_with_one_throttled_line)
{
    Captured_log log;
    Appsrc_rig rig;
    ASSERT_TRUE(rig.source->initialize_component(rig.harness.table().context()));
    ASSERT_TRUE(rig.source->start_component());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.send(make_frame("x")));
    EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc not inited"), 1u)
        << testing::PrintToString(log.messages());
}

TEST(App_src, takes_its_caps_from_the_first_playing_message_that_has_a_codec)
{
    Appsrc_rig rig;
    rig.start();
    // Not playing yet: dropped without a word.
    keldo::test::Captured_log stdout_log_1;
    EXPECT_TRUE(rig.send(make_frame("early")));
    EXPECT_EQ(stdout_log_1.take(""), "");
    rig.run();
    Pad_watch& out = rig.watch_output();

    keldo::test::Captured_log stdout_log_2;
    auto no_data = std::make_shared<cmp::msg::Base_type_safe>(std::make_shared<cmp::msg::Base_type>());
    EXPECT_FALSE(rig.send(no_data));
    EXPECT_FALSE(rig.send(make_frame("no codec", false)));
    EXPECT_TRUE(rig.send(make_frame("first")));
    EXPECT_TRUE(rig.send(make_frame("second", false))); // caps are set once
    const std::string printed = stdout_log_2.take("");
    EXPECT_EQ(printed, "App_src::process_message_WP: Got no caps\nApp_src::process_message_WP: Got no caps\n"
                       "APPSRC CAPS: video/x-raw, width=(int)16, height=(int)16, framerate=(fraction)0/1, "
                       "format=(string)I420\n")
        << printed;
    // Once the caps are set, a message without a Data item is not pushed and holds nothing up.
    EXPECT_TRUE(rig.send(no_data));
    EXPECT_TRUE(rig.send(make_frame("third", false)));
    ASSERT_TRUE(wait_until([&] { return out.seen().size() == 3; }));
    EXPECT_EQ(out.seen(), (std::vector<std::string>{"first", "second", "third"}));

    // Anything else than a BaseType message is the engine's to log.
    Captured_log log;
    EXPECT_FALSE(rig.source->receive("sink", std::make_shared<Not_a_base_type>(), {}));
    EXPECT_TRUE(log.contains("Keldo appsrc 'feed': Exception while processing an input message: keldo: "
                             "Downcast failed."));
    GstCaps* caps = nullptr;
    g_object_get(rig.element(), "caps", &caps, nullptr);
    ASSERT_NE(caps, nullptr);
    gst_caps_unref(caps);
}

TEST(App_src, drops_the_oldest_queued_message_while_the_element_has_enough_data)
{
    Captured_log log;
    // Buffers of 100 bytes; the appsrc has enough with 150 queued.
    Appsrc_rig rig(Element_texts{{"queue_size", "3"}, {"max-bytes", "150"}});
    ASSERT_TRUE(rig.source->initialize_component(rig.harness.table().context()));
    ASSERT_TRUE(rig.source->start_component());
    ASSERT_TRUE(rig.harness.initialize());
    rig.run();
    Pad_watch& out = rig.watch_output();
    const auto frame = [](int i)
    { return make_frame("m" + std::to_string(i) + std::string(98 - (i > 9), '.')); };
    std::vector<std::string> names;
    for (int i = 0; i <= 11; ++i)
        names.push_back("m" + std::to_string(i) + std::string(98 - (i > 9), '.'));

    out.block();
    EXPECT_TRUE(rig.send(frame(0))); // sets the caps; the streaming thread then waits with it
    ASSERT_TRUE(wait_until([&] { return out.waiting(); }));
    for (int i = 1; i <= 3; ++i) // the third finds 200 bytes queued: enough data
        EXPECT_TRUE(rig.send(frame(i)));
    EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc :: Dropping frames, queue is full"), 0u);
    for (int i = 4; i <= 9; ++i) // six messages: the three newest stay
    {
        EXPECT_TRUE(rig.send(frame(i)));
        EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc :: Dropping frames, queue is full"),
                  i >= 7 ? 1u : 0u)
            << i;
    }
    out.release();
    ASSERT_TRUE(wait_until([&] { return out.seen().size() == 4; }));
    // The element asks for data once its own queue ran empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(rig.send(frame(10))); // still full: m7 goes, m8 is pushed
    EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc :: Queue caught up"), 0u);
    EXPECT_TRUE(rig.send(frame(11))); // caught up: m9 is pushed
    EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc :: Queue caught up"), 1u);
    EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc :: Dropping frames, queue is full"), 1u);
    ASSERT_TRUE(wait_until([&] { return out.seen().size() == 6; }));
    EXPECT_EQ(out.seen(),
              (std::vector<std::string>{names[0], names[1], names[2], names[3], names[8], names[9]}));
}

TEST(App_src, a_queue_size_of_0_appends_and_pushes_each_message)
{
    Captured_log log;
    Appsrc_rig rig(Element_texts{{"queue_size", "0"}});
    rig.start();
    rig.run();
    Pad_watch& out = rig.watch_output();
    keldo::test::Captured_log stdout_log_3;
    for (const char* text : {"a", "b", "c"})
        EXPECT_TRUE(rig.send(make_frame(text)));
    stdout_log_3.take("");
    ASSERT_TRUE(wait_until([&] { return out.seen().size() == 3; }));
    EXPECT_EQ(out.seen(), (std::vector<std::string>{"a", "b", "c"}));
    // Even the empty queue is full: the state is entered once.
    EXPECT_EQ(count_messages(log, "Keldo appsrc 'feed': Appsrc :: Dropping frames, queue is full"), 1u);
}

TEST(App_src, a_buffer_holds_its_message_until_gstreamer_lets_go_even_after_the_component_went)
{
    Appsrc_rig rig;
    rig.start();
    rig.run();
    Pad_watch& out = rig.watch_output();
    out.hold();
    std::vector<std::weak_ptr<cmp::msg::Base_type_safe>> sent;
    keldo::test::Captured_log stdout_log_4;
    for (int i = 0; i < 5; ++i)
    {
        auto frame = make_frame("frame " + std::to_string(i));
        sent.push_back(frame);
        EXPECT_TRUE(rig.send(frame));
    }
    stdout_log_4.take("");
    ASSERT_TRUE(wait_until([&] { return out.seen().size() == 5; }));
    // The component goes; the buffers the test holds still read their messages.
    rig.source->stop_component();
    rig.harness.table().remove(rig.source);
    rig.source.reset();
    std::vector<GstBuffer*> held = out.take_held();
    ASSERT_EQ(held.size(), 5u);
    for (std::size_t i = 0; i < held.size(); ++i)
    {
        EXPECT_FALSE(sent[i].expired());
        GstMemory* memory = gst_buffer_peek_memory(held[i], 0);
        EXPECT_TRUE(GST_MEMORY_IS_READONLY(memory));
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(held[i], &map, GST_MAP_READ));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(map.data), map.size),
                  "frame " + std::to_string(i));
        // No copy: the memory is the message's own bytes.
        EXPECT_EQ(reinterpret_cast<const char*>(map.data), sent[i].lock()->read()->data(0).buffer().data());
        gst_buffer_unmap(held[i], &map);
    }
    // Released out of order, each once its last holder lets go.
    for (std::size_t i : {3u, 0u, 4u, 1u, 2u})
    {
        gst_buffer_unref(held[i]);
        EXPECT_TRUE(wait_until([&] { return sent[i].expired(); })) << i;
    }
}

TEST(App_src, buffers_held_back_on_one_branch_of_a_tee_keep_their_messages_until_that_branch_lets_go)
{
    // feed -> tee, one branch behind a queue to a sink that the test holds
    // up, the other straight on: each buffer is let go of twice, in an order
    // that the branches decide.
    Gst_pipeline_harness harness;
    const auto values = element_values("feed", "", {});
    auto source = create_gst_plugin(appsrc_plugin, "feed", &values);
    auto split = std::make_shared<Gst_spy>("split");
    harness.below(source);
    harness.below(split, source);
    split->on_set_up = [&](gst_core::Gst_pipeline_config& config)
    {
        Definition_builder build(config);
        build.element("split", "feed", "coreelements/tee");
        build.pad("split_a", "split", "split", "coreelements/tee/src_%u", "src_%u", GST_PAD_REQUEST,
                  GST_PAD_SRC, true);
        build.pad("slow_in", "split_a", "slow", "coreelements/fakesink/sink", "sink", GST_PAD_ALWAYS,
                  GST_PAD_SINK);
        build.pad("split_b", "split", "split", "coreelements/tee/src_%u", "src_%u", GST_PAD_REQUEST,
                  GST_PAD_SRC);
        build.pad("fast_in", "split_b", "fast", "coreelements/fakesink/sink", "sink", GST_PAD_ALWAYS,
                  GST_PAD_SINK);
        for (const char* name : {"slow", "fast"})
            g_object_set(build.element(name, std::string(name) + "_in", "coreelements/fakesink"), "sync",
                         FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
        return true;
    };
    ASSERT_TRUE(source->initialize_component(harness.table().context()));
    ASSERT_TRUE(source->start_component());
    ASSERT_TRUE(harness.run());
    const auto config = split->link.config();
    ASSERT_TRUE(config->definition.errors.empty()) << config->definition.errors.front();
    GstElement* element = config->definition.find_element("feed")->element();
    ASSERT_TRUE(wait_until([&] { return GST_STATE(element) == GST_STATE_PLAYING; }));
    Pad_watch slow(gst_element_get_static_pad(config->definition.find_element("slow")->element(), "sink"));
    Pad_watch fast(gst_element_get_static_pad(config->definition.find_element("fast")->element(), "sink"));
    slow.block();

    std::vector<std::weak_ptr<cmp::msg::Base_type_safe>> sent;
    keldo::test::Captured_log stdout_log_5;
    for (int i = 0; i < 4; ++i)
    {
        auto frame = make_frame("frame " + std::to_string(i));
        sent.push_back(frame);
        EXPECT_TRUE(source->receive("sink", as_message(frame), {}));
    }
    stdout_log_5.take("");
    ASSERT_TRUE(wait_until([&] { return fast.seen().size() == 4 && slow.waiting(); }));
    // The fast branch is done with all four; the slow one holds them still.
    for (const auto& message : sent)
        EXPECT_FALSE(message.expired());
    source->stop_component();
    harness.table().remove(source);
    source.reset();
    slow.release();
    ASSERT_TRUE(wait_until([&] { return slow.seen().size() == 4; }));
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(wait_until([&] { return sent[i].expired(); })) << i;
    EXPECT_EQ(slow.seen(), fast.seen());
}

} // namespace
} // namespace keldo::test

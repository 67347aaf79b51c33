// Keldo identity in a real shared pipeline: buffers without time stamps get
// the last one plus 1/24 s after the element, while a branch beside it (a
// tee before identity) sees its buffers unchanged.
#include "gst_plugins.h"

#include "core/definition_builder.h"

#include "support/captured_log.h"

#include <mutex>

namespace keldo::test
{
namespace
{

TEST(Identity, describes_itself_and_needs_no_path)
{
    const auto identity = create_gst_plugin(identity_plugin, "ident");
    const auto& info = identity->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::gst::identity::Identity");
    EXPECT_EQ(info.display_name().str(), "Keldo identity");
    EXPECT_EQ(info.input_pipes().at("sink").description().str(), "ctx");
    EXPECT_EQ(info.output_pipes().at("src").type_set().type_names(),
              std::unordered_set<std::string>{"gst_element_pad"});

    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    harness.below(spy);
    harness.below(identity);
    ASSERT_TRUE(harness.initialize());
    const auto* element = spy->link.config()->definition.find_element("ident");
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(element->element())), "identity");
    EXPECT_EQ(spy->link.config()->definition.find_node("ident")->gst_path, "");
    // No RPC: a request gets no answer at all.
    auto request = rpc_call("get_capabilities");
    identity->process_control_message(request);
    EXPECT_FALSE(request.has_response());
}

// The presentation time stamps that reach a pad.
class Stamps
{
  public:
    explicit Stamps(GstElement* element)
    {
        pad_ = gst_element_get_static_pad(element, "sink");
        probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, &Stamps::seen, this, nullptr);
    }
    ~Stamps()
    {
        gst_pad_remove_probe(pad_, probe_);
        gst_object_unref(pad_);
    }
    std::vector<GstClockTime> get() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stamps_;
    }

  private:
    static GstPadProbeReturn seen(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        auto& stamps = *static_cast<Stamps*>(self);
        const std::lock_guard<std::mutex> lock(stamps.mutex_);
        stamps.stamps_.push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
        return GST_PAD_PROBE_OK;
    }

    GstPad* pad_;
    gulong probe_;
    mutable std::mutex mutex_;
    std::vector<GstClockTime> stamps_;
};

TEST(Identity, continues_missing_stamps_in_steps_of_a_24th_second_and_leaves_a_shared_buffer_alone)
{
    // appsrc -> tee, whose one branch goes through the identity component to
    // a fakesink component and whose other branch ends in a fakesink. The
    // spy stands in for the pad components: it declares the elements before
    // identity and the tee's pads, and hands the context on as "ident_in".
    Gst_pipeline_harness harness;
    auto pads = std::make_shared<Gst_spy>("ident_in");
    auto identity = create_gst_plugin(identity_plugin, "ident");
    auto sink = create_element("sink", "coreelements/fakesink", {{"sync", "False"}});
    harness.below(pads);
    harness.below(identity, pads);
    harness.below(sink, identity);
    pads->on_set_up = [&](gst_core::Gst_pipeline_config& config)
    {
        Definition_builder build(config);
        GstElement* source = build.element("src", "ctx", "app/appsrc");
        GstCaps* caps = gst_caps_from_string("application/x-keldo-test");
        g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", TRUE, nullptr);
        gst_caps_unref(caps);
        build.element("split", "src", "coreelements/tee");
        // Each branch behind a queue, so that one prerolling sink does not hold the other's buffers.
        build.pad("split_a", "split", "split", "coreelements/tee/src_%u", "src_%u", GST_PAD_REQUEST,
                  GST_PAD_SRC, true);
        build.pad("ident_in", "split_a", "ident", "coreelements/identity/sink", "sink", GST_PAD_ALWAYS,
                  GST_PAD_SINK);
        build.pad("split_b", "split", "split", "coreelements/tee/src_%u", "src_%u", GST_PAD_REQUEST,
                  GST_PAD_SRC, true);
        build.pad("other_in", "split_b", "other", "coreelements/fakesink/sink", "sink", GST_PAD_ALWAYS,
                  GST_PAD_SINK);
        GstElement* other = build.element("other", "other_in", "coreelements/fakesink");
        g_object_set(other, "sync", FALSE, nullptr);
        gst_core::deliver_control_message(config, "ident_in", *pads->link.stored_message()->read());
        return true;
    };
    ASSERT_TRUE(harness.run());
    const auto config = pads->link.config();
    ASSERT_TRUE(config->definition.errors.empty()) << config->definition.errors.front();
    Stamps after_identity(config->definition.find_element("sink")->element());
    Stamps beside(config->definition.find_element("other")->element());
    // A live pipeline completes its way to PLAYING with the first buffer;
    // the source takes buffers once it runs.
    GstElement* source = config->definition.find_element("src")->element();
    ASSERT_TRUE(wait_until([&] { return GST_STATE(source) >= GST_STATE_PAUSED; }));

    keldo::test::Captured_log stdout_log_1;
    const std::vector<GstClockTime> pushed = {GST_SECOND, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE,
                                              GST_CLOCK_TIME_NONE};
    // The test keeps a reference of its own to every buffer: each is shared
    // all the way, and none may change under its holders.
    std::vector<GstBuffer*> held;
    for (const GstClockTime pts : pushed)
    {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 16, nullptr);
        GST_BUFFER_PTS(buffer) = pts;
        GstFlowReturn result = GST_FLOW_OK;
        g_signal_emit_by_name(source, "push-buffer", buffer, &result);
        held.push_back(buffer);
        EXPECT_EQ(result, GST_FLOW_OK);
    }
    EXPECT_TRUE(wait_until([&] { return after_identity.get().size() == 4 && beside.get().size() == 4; }));
    const std::string printed = stdout_log_1.take("");
    EXPECT_TRUE(pads->reaches(GST_STATE_PLAYING));

    const GstClockTime step = 41666666;
    EXPECT_EQ(after_identity.get(),
              (std::vector<GstClockTime>{GST_SECOND, GST_SECOND + step, GST_SECOND + 2 * step,
                                         GST_SECOND + 3 * step}));
    EXPECT_EQ(beside.get(), pushed);
    for (std::size_t i = 0; i < held.size(); ++i)
    {
        EXPECT_EQ(GST_BUFFER_PTS(held[i]), pushed[i]) << i;
        gst_buffer_unref(held[i]);
    }
    std::size_t fixes = 0;
    for (std::size_t at = printed.find("Identity::handoff_callback: FIX PTS\n"); at != std::string::npos;
         at = printed.find("Identity::handoff_callback: FIX PTS\n", at + 1))
        ++fixes;
    EXPECT_EQ(fixes, 3u);
    EXPECT_TRUE(harness.stop());
}

} // namespace
} // namespace keldo::test

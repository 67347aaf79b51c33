// The Gst context: its description, its set-up with the texts that fail it,
// the pipeline it builds and plays, its restarts by "retries", a start after
// a stop with a new hand-over, and its throttled pipeline reports.
#include "gst_plugins.h"

#include "keldo/ext/gst/impl/restart_delay_seam.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"

#include <algorithm>
#include <stdexcept>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;

TEST(Gst_context, describes_itself_and_its_retries)
{
    const auto context = create_gst_plugin(context_plugin, "ctx");
    const auto& info = context->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::gst::Gst_context");
    EXPECT_EQ(info.display_name().str(), "Gstreamer context");
    EXPECT_EQ(info.description().str(), "Gstreamer context.");
    EXPECT_EQ(info.processing_policy(), 2);
    EXPECT_TRUE(info.input_pipes().empty());
    ASSERT_EQ(info.output_pipes().count("src"), 1u);
    EXPECT_EQ(info.output_pipes().at("src").type_set().type_names(),
              std::unordered_set<std::string>{"gst_pad_element"});
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_EQ(info.keywords()[0].id(), "gstreamer");
    const auto retries = context->properties().get_property("retries");
    // std::get throws when the property holds another alternative, so this pins the stored type
    // along with the default of 5.
    EXPECT_EQ(std::get<std::int32_t>(retries->get_value()), 5);
    EXPECT_EQ(retries->display_name().str(), "Max retries");
    EXPECT_EQ(
        retries->description().str(),
        "Maximum number of retries when an error occurs in the pipeline. Set to -1 for infinite retries");
}

TEST(Gst_context, with_nothing_that_adds_to_it_plays_an_empty_pipeline)
{
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    harness.below(spy);
    ASSERT_TRUE(harness.run());
    EXPECT_TRUE(spy->reaches(GST_STATE_PLAYING));
    {
        // The inner block ends config before stop() is called, so the test itself holds nothing of
        // the configuration when it then expects the link to give null.
        const auto config = spy->link.config();
        ASSERT_TRUE(config);
        // The spy hangs below the context but adds no node of its own, which leaves the root alone
        // in the definition.
        EXPECT_EQ(config->definition.nodes.size(), 1u);
        EXPECT_EQ(config->definition.find_node("ctx")->kind, gst_core::Node_kind::root);
        EXPECT_EQ(config->definition.find_node("ctx")->name, "ctx");
    }
    EXPECT_TRUE(harness.stop());
    EXPECT_EQ(spy->link.config(), nullptr);
    EXPECT_EQ(spy->link.context(), nullptr);
}

// What fails the set-up is the text left behind and not the receiver's result: the warning and the
// error case both return true and still fail, while a receiver that returns false without a text
// passes in a_receiver_that_clears_propagate_ends_the_delivery.
TEST(Gst_context, fails_its_set_up_for_every_text_a_receiver_leaves_and_logs_each)
{
    struct Case
    {
        const char* name;
        std::function<bool(gst_core::Gst_pipeline_config&)> set_up;
        std::string line;
    };
    const std::string prefix = "Gstreamer context 'ctx': Could not setup gstreamer-pipeline 'ctx': ";
    const std::vector<Case> cases = {
        {"warning",
         [](gst_core::Gst_pipeline_config& c)
         {
             c.definition.warnings.push_back("odd property");
             return true;
         },
         prefix + "odd property"},
        {"error",
         [](gst_core::Gst_pipeline_config& c)
         {
             c.definition.errors.push_back("no element");
             return true;
         },
         prefix + "no element"},
        {"exception", [](gst_core::Gst_pipeline_config&) -> bool { throw std::runtime_error("boom"); },
         prefix + "Gst_context::initialize_W: boom"},
    };
    for (const Case& c : cases)
    {
        Captured_log log;
        Gst_pipeline_harness harness;
        auto spy = std::make_shared<Gst_spy>();
        spy->on_set_up = c.set_up;
        harness.below(spy);
        EXPECT_FALSE(harness.initialize()) << c.name;
        EXPECT_EQ(count_messages(log, c.line), 1u) << c.name;
        const bool warning = std::string(c.name) == "warning";
        bool at_severity = false;
        // Text and severity must be found in the same line; two separate searches would also pass
        // when some other line carried the tag.
        for (const auto& line : log.lines())
            at_severity |= line.find(c.line) != std::string::npos &&
                           line.find(warning ? "[Warning]" : "[Error]") != std::string::npos;
        EXPECT_TRUE(at_severity) << c.name;
    }
}

TEST(Gst_context, a_receiver_that_clears_propagate_ends_the_delivery)
{
    Gst_pipeline_harness harness;
    std::vector<std::shared_ptr<Gst_spy>> spies = {std::make_shared<Gst_spy>("a"),
                                                   std::make_shared<Gst_spy>("b")};
    for (const auto& spy : spies)
        harness.below(spy);
    // The connection information gives the receivers ordered by address.
    std::sort(spies.begin(), spies.end());
    // Set only after the sort, so that spies[0] is the receiver served first, whether it was
    // created as "a" or "b".
    spies[0]->on_set_up = [](gst_core::Gst_pipeline_config&) { return false; };
    EXPECT_TRUE(harness.initialize());
    EXPECT_EQ(spies[0]->configs.size(), 1u);
    EXPECT_TRUE(spies[1]->configs.empty());
}

TEST(Gst_context, builds_and_plays_its_elements_and_hands_itself_over_anew_after_a_stop)
{
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    auto source = create_element("src", "videotestsrc/videotestsrc", {{"is-live", "True"}});
    auto sink = create_element("sink", "coreelements/fakesink");
    harness.below(spy);
    harness.below(source);
    // Passing source as the parent chains the sink behind it; spy and source, given without one,
    // hang directly below the context.
    harness.below(sink, source);
    ASSERT_TRUE(harness.run());
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
    {
        const auto first = spy->link.config();
        ASSERT_TRUE(first);
        // The element-link pass put the pads between the two.
        EXPECT_EQ(first->definition.find_node("sink")->upstream, "sink_sink_pad0");
        EXPECT_EQ(first->definition.find_node("src")->gst_path, "videotestsrc/videotestsrc");
        const auto* element = first->definition.find_element("src");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(GST_ELEMENT_PARENT(element->element()), GST_ELEMENT(spy->pipeline()->pipeline()));
        GstState state = GST_STATE_NULL;
        // Waits up to one second for a state change still in progress. The result is not looked
        // at, because state starts as GST_STATE_NULL and the comparison below fails unless PLAYING
        // was really reached.
        gst_element_get_state(element->element(), &state, nullptr, GST_SECOND);
        EXPECT_EQ(state, GST_STATE_PLAYING);
    }
    // Bare addresses, kept only to be compared after the second start. They keep nothing alive and
    // must not be followed once the context has stopped.
    const void* first_context = spy->contexts.back();
    const void* first_config = spy->configs.back();

    ASSERT_TRUE(harness.stop());
    EXPECT_EQ(spy->link.config(), nullptr);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
    ASSERT_EQ(spy->contexts.size(), 2u);
    EXPECT_NE(spy->contexts.back(), first_context);
    EXPECT_NE(spy->configs.back(), first_config);
    EXPECT_EQ(std::count(spy->states.begin(), spy->states.end(), contracts::Context_state::Started), 2);
    EXPECT_TRUE(harness.stop());
}

TEST(Gst_context, a_missing_feature_fails_the_set_up_with_the_factory_text)
{
    Captured_log log;
    Gst_pipeline_harness harness;
    // The plugin coreelements exists and only the feature does not, so the lookup gets past the
    // plugin step; an unknown plugin gives another text, "could not find plugin".
    harness.below(create_element("e1", "coreelements/nosuch"));
    EXPECT_FALSE(harness.initialize());
    EXPECT_TRUE(
        log.contains("Gstreamer context 'ctx': Could not setup gstreamer-pipeline 'ctx': Factory: could "
                     "not find feature: nosuch"));
}

// The restarts of a live source that ends after a few buffers, by "retries",
// with a short restart delay.
TEST(Gst_context, restarts_its_pipeline_as_retries_allows)
{
    // The endless cases wait for three restarts within 20 s, which the real delay of 20 s per
    // restart would not allow.
    keldo::ext::gst::impl::set_restart_delay_for_tests(30ms);
    struct Case
    {
        int retries;
        int restarts; // -1: without end (at least three seen)
    };
    // The first run counts as a try: 1 allows no restart and 2 allows one. Both 0 and -1 mean no
    // limit.
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{0, -1}, Case{-1, -1}})
    {
        SCOPED_TRACE(c.retries);
        Captured_gst_debug debug("kld_base");
        Gst_pipeline_harness harness;
        harness.set_retries(c.retries);
        auto spy = std::make_shared<Gst_spy>();
        // After three buffers the source sends end of stream, and for this live pipeline that
        // counts as the error that triggers a restart; no element has to fail.
        auto source =
            create_element("src", "videotestsrc/videotestsrc", {{"is-live", "True"}, {"num-buffers", "3"}});
        harness.below(spy);
        harness.below(source);
        harness.below(create_element("sink", "coreelements/fakesink"), source);
        ASSERT_TRUE(harness.run());
        const std::string restart = "PIPELINE_BASE - Encountered error, restarting";
        if (c.restarts < 0)
        {
            EXPECT_TRUE(wait_until([&] { return debug.count(restart) >= 3; }, 20s));
        }
        else
        {
            // The stop text comes after the last restart, so waiting for it first makes the count
            // final. With retries 1 it is expected without any restart before it.
            EXPECT_TRUE(wait_until(
                [&] { return debug.contains("PIPELINE_BASE - Pipeline base wants to stop"); }, 20s));
            EXPECT_EQ(debug.count(restart), static_cast<std::size_t>(c.restarts));
        }
        EXPECT_TRUE(harness.stop());
    }
    keldo::ext::gst::impl::set_restart_delay_for_tests(-1ms);
}

// Warnings flood the pipeline's bus: one line, and the first after 10 s
// carries the count of all since.
TEST(Gst_context, throttles_the_pipelines_warnings_to_one_line_per_10_s)
{
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    harness.below(spy);
    ASSERT_TRUE(harness.run());
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
    GstElement* pipeline = spy->pipeline()->pipeline();
    const auto post = [&](int count)
    {
        GstBus* bus = gst_element_get_bus(pipeline);
        for (int i = 0; i < count; ++i)
        {
            GError* error = g_error_new_literal(GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "too slow");
            // gst_bus_post takes over the message, while the message holds its own copy of the
            // error; the GError therefore stays ours and is freed in each round.
            gst_bus_post(bus, gst_message_new_warning(GST_OBJECT(pipeline), error, "debug"));
            g_error_free(error);
        }
        gst_object_unref(bus);
    };
    Captured_log log;
    // Logged by the pipeline's base, as for every pipeline of ours.
    const std::string name = GST_OBJECT_NAME(pipeline);
    // The name appears twice, first for the pipeline and then for the object that sent the
    // message, which here is the pipeline itself. For a pipeline called p the text is "GStreamer
    // pipeline 'p': p: too slow (debug)".
    const std::string text = "GStreamer pipeline '" + name + "': " + name + ": too slow (debug)";
    // The first warning is logged at once and the other 999 are held back. The single one posted
    // after the window makes 1000, which is the "[1000x]" expected at the end.
    post(1000);
    ASSERT_TRUE(wait_until([&] { return count_messages(log, text) == 1; }));
    // The throttle's 10 s run from the first line, logged by now. The whole
    // flood must be taken off the bus within them, or its last warnings open
    // the next line themselves: under the sanitizers on a loaded machine the
    // bus is handled at about 500 warnings a second.
    const auto first_line = std::chrono::steady_clock::now();
    GstBus* bus = gst_element_get_bus(pipeline);
    // An empty queue tells that the last warning was taken, not that its handling is over; the 9 s
    // limit below leaves a second before the window ends.
    const bool drained = wait_until([&] { return !gst_bus_have_pending(bus); }, 30s);
    gst_object_unref(bus);
    ASSERT_TRUE(drained);
    ASSERT_TRUE(std::chrono::steady_clock::now() < first_line + 9s) << "the flood took too long to handle";
    // first_line was read after the line had been logged, so the throttle's window began earlier
    // and is over at this point; 200 ms are added on top.
    std::this_thread::sleep_until(first_line + 10s + 200ms);
    post(1);
    ASSERT_TRUE(wait_until([&] { return count_messages(log, text) == 2; }));
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
        if (line.find(text) != std::string::npos)
            lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[Warning]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[1000x]"), std::string::npos) << lines[1];
    EXPECT_TRUE(harness.stop());
}

TEST(Gst_context, refuses_a_hand_over_sent_to_it_and_otherwise_answers_nothing)
{
    Captured_log log;
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    harness.below(spy);
    ASSERT_TRUE(harness.initialize());
    // Held by value, so it is an object separate from the stored message the context handed out,
    // though with the same content.
    proto::MessageBase forged = spy->link.stored_message()->read().get();
    harness.context().process_control_message(forged);
    EXPECT_FALSE(forged.has_response());
    EXPECT_EQ(count_messages(log,
                             "Refused a GStreamer context hand-over that did not come from a live context of "
                             "this process."),
              1u);
}

} // namespace
} // namespace keldo::test

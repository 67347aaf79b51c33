// The source and sink pad components: what they declare in the shared model
// from their initial values, where their neighbours place them, the caps they
// ask for, and a real chain of elements joined by them.
#include "gst_plugins.h"

#include "core/definition_builder.h"
#include "support/captured_log.h"
#include "support/component/component_outputs.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

namespace keldo::test
{
namespace
{

using Texts = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Each entry replaces what the key held, so a text here overrides a base property and the last of
// two equal keys wins. A key with an empty list stays present without a value, which the pads
// treat differently from a key that is absent.
cmp::Property_id_to_value_map pad_values(const std::string& instance_id, const Texts& texts)
{
    cmp::Property_id_to_value_map values = base_values(instance_id);
    for (const auto& [key, entries] : texts)
        values[key].values = entries;
    return values;
}

// Makes the pad with initial values, which is where it takes its path, pad name and caps from.
// Tests that need a pad without them call create_gst_plugin directly.
std::shared_ptr<cmp::Component> create_pad(const std::string& plugin, const std::string& instance_id,
                                           const Texts& texts)
{
    const auto values = pad_values(instance_id, texts);
    return create_gst_plugin(plugin, instance_id, &values);
}

// The end of the error that the definition records when a pad lacks a value it needs. The cases
// below put "Exception @a::initialize_W: " or the same with b in front of it.
const std::string optional_text = "Attempted to access the value of an uninitialized optional object.";

TEST(Pads, describe_themselves)
{
    struct Case
    {
        std::string plugin, type_name, display_name, description, sink_type, src_type;
    };
    // The pipe types fix the order of a chain: the source pad takes "gst_element_pad" from an
    // element and gives "gst_pad_pad", which the sink pad takes, and the sink pad gives
    // "gst_pad_element" to the next element.
    const std::vector<Case> cases = {
        {srcpad_plugin, "keldo::cmp::plg::gst::pad::srcpad::Src_pad", "Gstreamer SrcPad", "Gstreamer srcpad.",
         "gst_element_pad", "gst_pad_pad"},
        {sinkpad_plugin, "keldo::cmp::plg::gst::pad::sinkpad::Sink_pad", "Gstreamer Sink Pad",
         "Gstreamer sinkpad.", "gst_pad_pad", "gst_pad_element"},
    };
    for (const auto& c : cases)
    {
        const auto pad = create_gst_plugin(c.plugin, "p");
        const auto& info = pad->get_component_info();
        EXPECT_EQ(info.type_name(), c.type_name);
        EXPECT_EQ(info.display_name().str(), c.display_name);
        EXPECT_EQ(info.description().str(), c.description);
        EXPECT_EQ(info.input_pipes().at("sink").type_set().type_names(),
                  std::unordered_set<std::string>{c.sink_type});
        EXPECT_EQ(info.output_pipes().at("src").type_set().type_names(),
                  std::unordered_set<std::string>{c.src_type});
        EXPECT_EQ(info.input_pipes().at("in").display_name().str(), "ctrl");
        EXPECT_EQ(info.output_pipes().at("out").display_name().str(), "ctrl");
        // An assertion, because the two lines below index into the list.
        ASSERT_EQ(info.keywords().size(), 2u);
        EXPECT_EQ(info.keywords()[0].id(), "discovery_only");
        EXPECT_EQ(info.keywords()[1].id(), "gstreamer");
    }
    // Only the source pad shows its two properties, and only when made from initial values.
    const auto with_values =
        create_pad(srcpad_plugin, "a", {{"gst_path", {"x/y/src"}}, {"add_queue_id", {"1"}}});
    EXPECT_NE(with_values->properties().get_property("gst_path"), nullptr);
    // The configured text "1" has become a bool by now; the variant would throw if it held another
    // type.
    EXPECT_EQ(std::get<bool>(with_values->properties().get_property("add_queue_id")->get_value()), true);
    // Absence is looked up with find_property, which answers null for a property that is not
    // there.
    EXPECT_EQ(create_gst_plugin(srcpad_plugin, "a")->properties().find_property("add_queue_id"), nullptr);
    const auto sink = create_pad(sinkpad_plugin, "b", {{"gst_path", {"x/y/sink"}}});
    EXPECT_EQ(sink->properties().find_property("gst_path"), nullptr);
}

// element e1 -> source pad a -> sink pad b -> element e2, below a spy that
// sees the shared model; the pads' initial values are the test's.
struct Chain
{
    // The spy hangs directly below the context, beside the chain, so it gets the hand-over itself
    // and not through the elements and pads under test.
    Chain(const std::string& first, const Texts& a_texts, const Texts& b_texts,
          const std::string& second = "coreelements/fakesink")
        : spy(std::make_shared<Gst_spy>()), e1(create_element("e1", first)),
          a(create_pad(srcpad_plugin, "a", a_texts)), b(create_pad(sinkpad_plugin, "b", b_texts)),
          e2(create_element("e2", second))
    {
        harness.below(spy);
        harness.below(e1);
        harness.below(a, e1);
        harness.below(b, a);
        harness.below(e2, b);
    }
    // Usable only after the harness has been initialised, since the spy's link has its
    // configuration from the context's hand-over. The reference points into that configuration and
    // does not keep it alive.
    const gst_core::Pipeline_definition& definition() const { return spy->link.config()->definition; }

    // Declared first, so that its base Gst_initialised and the context are constructed before the
    // element and pad components, whatever the order of the initialiser list.
    Gst_pipeline_harness harness;
    std::shared_ptr<Gst_spy> spy;
    std::shared_ptr<cmp::Component> e1, a, b, e2;
};

TEST(Pads, declare_their_pads_from_their_initial_values)
{
    // The fields from a_presence to add_queue describe the record of the source pad a. The sink
    // pad b shows in the errors and in the fixed checks of the error-free cases.
    struct Case
    {
        const char* label;
        Texts a, b;
        std::vector<std::string> errors;
        GstPadPresence a_presence;
        std::string a_name;
        bool add_queue;
        std::string log; // a line that construction logs
    };
    const Texts a_path = {{"gst_path", {"videotestsrc/videotestsrc/src"}}};
    // Takes the first list by value, so the shared a_path and b_ok stay as they are for the other
    // cases.
    const auto with = [](Texts texts, const Texts& more)
    {
        texts.insert(texts.end(), more.begin(), more.end());
        return texts;
    };
    // The least a sink pad needs to be declared without an error. It has no add-queue key, which
    // the source pad cannot do without.
    const Texts b_ok = {{"gst_path", {"coreelements/fakesink/sink"}}, {"gst_always_pads", {"sink"}}};
    // A source pad that lacks its path, its add-queue key or the name under its always-pad key
    // records an error, and its record keeps the defaults: always, empty name, no queue. Even a
    // given "src" is then not taken over. An unreadable add-queue text is milder: it is logged,
    // counts as false and leaves no error. An error of b does not touch the record of a, as "no
    // path on the sink pad" shows.
    const std::vector<Case> cases = {
        {"always pad, queue",
         with(a_path, {{"gst_always_pads", {"src"}}, {"add_queue_id", {"1"}}}),
         b_ok,
         {},
         GST_PAD_ALWAYS,
         "src",
         true,
         ""},
        {"stored false",
         with(a_path, {{"gst_always_pads", {"src"}}, {"add_queue_id", {"0"}}}),
         b_ok,
         {},
         GST_PAD_ALWAYS,
         "src",
         false,
         ""},
        {"an unreadable add-queue text is logged and stays false",
         with(a_path, {{"gst_always_pads", {"src"}}, {"add_queue_id", {"yes"}}}),
         b_ok,
         {},
         GST_PAD_ALWAYS,
         "src",
         false,
         "Could not get property values for 'keldo::ext::gst::core::properties::Add_queue_property': "},
        {"always wins over sometimes",
         with(a_path,
              {{"__gst_sometimes_pad__", {"other"}}, {"gst_always_pads", {"src"}}, {"add_queue_id", {"0"}}}),
         b_ok,
         {},
         GST_PAD_ALWAYS,
         "src",
         false,
         ""},
        {"the sink pad ignores an add-queue key",
         with(a_path, {{"gst_always_pads", {"src"}}, {"add_queue_id", {"0"}}}),
         with(b_ok, {{"add_queue_id", {"1"}}}),
         {},
         GST_PAD_ALWAYS,
         "src",
         false,
         ""},
        {"no add-queue key",
         with(a_path, {{"gst_always_pads", {"src"}}}),
         b_ok,
         {"Exception @a::initialize_W: " + optional_text},
         GST_PAD_ALWAYS,
         "",
         false,
         ""},
        {"no path",
         {{"gst_always_pads", {"src"}}, {"add_queue_id", {"0"}}},
         b_ok,
         {"Exception @a::initialize_W: " + optional_text},
         GST_PAD_ALWAYS,
         "",
         false,
         ""},
        {"no path on the sink pad",
         with(a_path, {{"gst_always_pads", {"src"}}, {"add_queue_id", {"0"}}}),
         {{"gst_always_pads", {"sink"}}},
         {"Exception @b::initialize_W: " + optional_text},
         GST_PAD_ALWAYS,
         "src",
         false,
         ""},
        {"an always-pad key without a name",
         with(a_path, {{"gst_always_pads", {}}, {"add_queue_id", {"0"}}}),
         b_ok,
         {"Exception @a::initialize_W: " + optional_text},
         GST_PAD_ALWAYS,
         "",
         false,
         "Could not get property values for 'keldo::ext::gst::core::properties::Always_pad_name': "},
        {"request pad",
         with(a_path, {{"__gst_on_request_pad__", {"src_%u"}}, {"add_queue_id", {"0"}}}),
         b_ok,
         {},
         GST_PAD_REQUEST,
         "src_%u",
         false,
         ""},
        {"sometimes pad",
         with(a_path, {{"__gst_sometimes_pad__", {"src_%u"}}, {"add_queue_id", {"0"}}}),
         b_ok,
         {},
         GST_PAD_SOMETIMES,
         "src_%u",
         false,
         ""},
        {"no pad key: always, with the empty name",
         with(a_path, {{"add_queue_id", {"0"}}}),
         b_ok,
         {},
         GST_PAD_ALWAYS,
         "",
         false,
         ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Must exist before the chain, because the log lines looked for are written while the pads
        // are being constructed.
        Captured_log log;
        Chain chain("videotestsrc/videotestsrc", c.a, c.b);
        // The result is not checked, since some cases are meant to record errors; the definition
        // tells what happened.
        chain.harness.initialize();
        const auto& definition = chain.definition();
        EXPECT_EQ(definition.errors, c.errors);
        if (!c.log.empty())
        {
            bool found = false;
            for (const auto& message : log.messages())
                found = found || message.rfind(c.log, 0) == 0;
            EXPECT_TRUE(found) << c.log;
        }
        const auto* a = definition.find_pad("a");
        // Holds in the failing cases too: the record of a exists even when its values could not be
        // read. The checks below dereference it.
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->presence, c.a_presence);
        EXPECT_EQ(a->pad_name, c.a_name);
        EXPECT_EQ(a->add_queue, c.add_queue);
        EXPECT_EQ(definition.find_node("a")->kind, gst_core::Node_kind::pad);
        EXPECT_EQ(definition.find_node("a")->upstream, "e1");
        // Where the pads are placed is checked only when both could be declared in full.
        if (c.errors.empty())
        {
            // A source pad belongs to the element above it and a sink pad to the one below, so a
            // goes to e1 and b to e2.
            EXPECT_EQ(a->element, "e1");
            EXPECT_EQ(a->direction, GST_PAD_SRC);
            EXPECT_EQ(a->path, "videotestsrc/videotestsrc/src");
            // The full path is the configured path with its last part replaced by the pad name:
            // ".../src" with the name "src_%u" gives "videotestsrc/videotestsrc/src_%u", and an
            // empty name leaves the path ending in a slash.
            EXPECT_EQ(a->full_path, "videotestsrc/videotestsrc/" + c.a_name);
            EXPECT_EQ(definition.find_pad("b")->element, "e2");
            EXPECT_EQ(definition.find_pad("b")->direction, GST_PAD_SINK);
            // Holds also for the case that gives b an add-queue key with "1".
            EXPECT_FALSE(definition.find_pad("b")->add_queue);
        }
    }
}

TEST(Pads, a_pad_without_a_pad_key_fails_where_the_pad_is_made)
{
    Captured_log log;
    // As the case without a pad key shows, this declaration records no error: the pad counts as an
    // always pad with an empty name. The mistake comes to light only when the real pad is looked
    // up.
    Chain chain("videotestsrc/videotestsrc",
                {{"gst_path", {"videotestsrc/videotestsrc/src"}}, {"add_queue_id", {"0"}}},
                {{"gst_path", {"coreelements/fakesink/sink"}}, {"gst_always_pads", {"sink"}}});
    chain.harness.run();
    // Waits for the message, so the test does not rely on it being logged by the time run()
    // returns.
    EXPECT_TRUE(wait_until(
        [&]
        {
            // The slash and the space before "for element" are the empty pad name at the end of
            // the full path.
            for (const auto& message : log.messages())
                if (message.find("Factory::create: Could not find pad with name: videotestsrc/videotestsrc/ "
                                 "for element: ?") != std::string::npos)
                    return true;
            return false;
        }))
        << [&]
    {
        // gtest evaluates what is streamed only when the expectation fails, so the whole log is
        // put together just for that report.
        std::string all;
        for (const auto& m : log.messages())
            all += m + "\n";
        return all;
    }();
}

TEST(Pads, a_record_that_names_a_pad_of_the_other_direction_is_misconfigured_and_still_gets_its_caps)
{
    // e1 videoconvert: a names its sink pad; e2 videoconvert: b names its src pad.
    Captured_log trace(keldo::log::Severity::Debug);
    Chain chain("videoconvertscale/videoconvert",
                {{"gst_path", {"videoconvertscale/videoconvert/sink"}},
                 {"gst_always_pads", {"sink"}},
                 {"add_queue_id", {"0"}},
                 {"Capability", {"video/x-raw"}},
                 {"width", {"640"}}},
                {{"gst_path", {"videoconvertscale/videoconvert/src"}},
                 {"gst_always_pads", {"src"}},
                 {"Capability", {"video/x-raw"}},
                 {"height", {"480"}}},
                "videoconvertscale/videoconvert");
    EXPECT_FALSE(chain.harness.initialize());
    const std::string out = trace.take("");
    const auto& definition = chain.definition();
    // The order is part of the check: the error of b comes before that of a. Each text joins the
    // kind of the component with the direction of the pad it names, so a, a source pad component
    // naming "sink", reads Src_pad_SINK.
    EXPECT_EQ(definition.errors, (std::vector<std::string>{
                                     "Pad_info: b has been missconfigured. The pad is a Sink_pad_SRC.",
                                     "Pad_info: a has been missconfigured. The pad is a Src_pad_SINK.",
                                 }));
    // The caps are kept by pad id and are there although both pads were found misconfigured and
    // the initialisation failed.
    ASSERT_EQ(definition.caps.count("a"), 1u);
    ASSERT_EQ(definition.caps.count("b"), 1u);
    // "Capability" gives the media type and the other keys become typed fields: the text "640"
    // under "width" turns into width=(int)640.
    EXPECT_NE(out.find("Src Pad: video/x-raw, width=(int)640\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Sink Pad: video/x-raw, height=(int)480\n"), std::string::npos) << out;
}

TEST(Pads, a_second_configuration_keeps_the_first_caps)
{
    // The spy stands in for the element before the pads and hands the context on twice.
    Gst_pipeline_harness harness;
    // Named "e1" because the hand-over below is sent on under that name, and the source pad is to
    // find the element e1 above it.
    auto spy = std::make_shared<Gst_spy>("e1");
    auto a = create_pad(srcpad_plugin, "a",
                        {{"gst_path", {"videotestsrc/videotestsrc/src"}},
                         {"gst_always_pads", {"src"}},
                         {"add_queue_id", {"0"}},
                         {"Capability", {"video/x-raw"}},
                         {"width", {"320"}}});
    auto b = create_pad(sinkpad_plugin, "b",
                        {{"gst_path", {"coreelements/fakesink/sink"}}, {"gst_always_pads", {"sink"}}});
    auto e2 = create_element("e2", "coreelements/fakesink");
    harness.below(spy);
    harness.below(a, spy);
    harness.below(b, a);
    harness.below(e2, b);
    // Plain pointers kept only for comparison; the list owns no reference to the caps.
    std::vector<GstCaps*> seen;
    spy->on_set_up = [&](gst_core::Gst_pipeline_config& config)
    {
        Definition_builder build(config);
        // The element has to be in the definition before the message goes down, since the pads
        // refer to it as their neighbour.
        build.element("e1", "ctx", "videotestsrc/videotestsrc");
        for (int i = 0; i < 2; ++i)
        {
            // Set in each round, so that both deliveries start from the same upstream name
            // whatever the first one left there.
            config.upstream_name = "e1";
            gst_core::deliver_control_message(config, "e1", *spy->link.stored_message()->read());
            // at() throws when the pad has declared no caps, so a round without caps cannot pass
            // unnoticed.
            seen.push_back(config.definition.caps.at("a"));
        }
        return true;
    };
    harness.initialize();
    // Two entries show that the function ran once and that both of its rounds got as far as the
    // caps.
    ASSERT_EQ(seen.size(), 2u);
    // Compares addresses, not contents: the second round must leave the very same caps object in
    // place, not an equal new one.
    EXPECT_EQ(seen[0], seen[1]);
    // One entry is right for two rounds, as b asks for no caps and a must not add its own a second
    // time.
    EXPECT_EQ(spy->link.config()->definition.kept_caps.size(), 1u);
    EXPECT_EQ(spy->link.config()->definition.nodes.count("a"), 1u);
}

TEST(Pads, a_sink_pad_right_below_the_context_fails)
{
    // The context logs each error of its definition. A spy beside the pad
    // would see the definition only when it comes first among the context's
    // receivers (they go in pointer order, and the pad's failure ends the
    // hand-over), so the log is what the test reads.
    Gst_pipeline_harness harness;
    auto b = create_pad(sinkpad_plugin, "b",
                        {{"gst_path", {"coreelements/fakesink/sink"}}, {"gst_always_pads", {"sink"}}});
    harness.below(b);
    // Gives the pad its element below, so that what it lacks is the source pad above.
    harness.below(create_element("e2", "coreelements/fakesink"), b);
    // Begins after the components are made and takes errors only, so the exact list below holds
    // what the initialisation reports.
    Captured_log log(log::Severity::Error);
    EXPECT_FALSE(harness.initialize());
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Gstreamer context 'ctx': Could not setup gstreamer-pipeline 'ctx': "
                                        "Pad: b failed @ config_upstream.",
                                        "Gstreamer context 'ctx': Unable to initialize."}));
}

namespace pbc = keldo::pb::container::v1;

TEST(Pads, join_a_real_chain_with_caps_and_a_queue)
{
    // videotestsrc -> [src pad, caps, queue] -> [sink pad] -> identity -> [src pad] -> [sink pad] -> appsink
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    auto source = create_element("source", "videotestsrc/videotestsrc", {{"is-live", "True"}});
    // The text "-- auto --" leaves its field out: the caps printed below have format, height and
    // width but no framerate. The add-queue "1" asks for the queue that the end of the test looks
    // for.
    auto p1 = create_pad(srcpad_plugin, "p1",
                         {{"gst_path", {"videotestsrc/videotestsrc/src"}},
                          {"gst_always_pads", {"src"}},
                          {"add_queue_id", {"1"}},
                          {"Capability", {"video/x-raw"}},
                          {"format", {"I420"}},
                          {"width", {"320"}},
                          {"height", {"240"}},
                          {"framerate", {"-- auto --"}}});
    auto p2 = create_pad(sinkpad_plugin, "p2",
                         {{"gst_path", {"coreelements/identity/sink"}}, {"gst_always_pads", {"sink"}}});
    auto identity = create_gst_plugin(identity_plugin, "ident");
    auto p3 = create_pad(
        srcpad_plugin, "p3",
        {{"gst_path", {"coreelements/identity/src"}}, {"gst_always_pads", {"src"}}, {"add_queue_id", {"0"}}});
    auto p4 =
        create_pad(sinkpad_plugin, "p4", {{"gst_path", {"app/appsink/sink"}}, {"gst_always_pads", {"sink"}}});
    // An empty path adds no "gst_path" key, so the appsink component gets the base properties
    // alone.
    const auto sink_values = element_values("sink", "");
    auto sink = create_gst_plugin(appsink_plugin, "sink", &sink_values);
    harness.below(spy);
    harness.below(source);
    harness.below(p1, source);
    harness.below(p2, p1);
    harness.below(identity, p2);
    harness.below(p3, identity);
    harness.below(p4, p3);
    harness.below(sink, p4);
    // The harness initialises and starts only the context, so the appsink component is brought up
    // here and stopped by hand at the end.
    ASSERT_TRUE(sink->initialize_component(harness.table().context()));
    ASSERT_TRUE(sink->start_component());
    // Attached before the pipeline runs, so that the first samples are recorded too.
    Component_outputs outputs(*sink);
    Captured_log trace(keldo::log::Severity::Debug);
    ASSERT_TRUE(harness.run());
    const std::string out = trace.take("");
    EXPECT_NE(out.find("Src Pad: video/x-raw, format=(string)I420, height=(int)240, width=(int)320\n"),
              std::string::npos)
        << out;
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));
    // Several samples show that data keeps flowing through the joined pads, not just that one
    // buffer got through.
    ASSERT_TRUE(wait_until([&] { return outputs.on("src").size() >= 3; }));

    // Declared as a value and not as a reference, so the message is a copy that outlives the
    // temporary read handle it is taken from.
    const auto message = cmp::message_cast<cmp::msg::Base_type_safe_message>(outputs.on("src").back())
                             ->get_base_type_safe()
                             ->read()
                             .get();
    ASSERT_EQ(message.data_size(), 1);
    // I420 has a full luma plane and two chroma planes of a quarter of its size: 76800 + 2 * 19200
    // = 115200 bytes for 320 x 240.
    EXPECT_EQ(message.data(0).buffer().size(), 320u * 240 * 3 / 2);
    const auto& media = message.data(0).metadata().codec().properties().GetExtension(
        pbc::data::MediaCodecProperties::MediaProperties);
    const auto& video = media.GetExtension(pbc::data::VideoCodecProperties::VideoProperties);
    EXPECT_EQ(video.width(), 320u);
    EXPECT_EQ(video.height(), 240u);

    // The element after the source is the capsfilter with those caps, then the queue.
    GstElement* source_element = spy->link.config()->definition.find_element("source")->element();
    // From here the test follows the real links, from pad to peer to the peer's parent element.
    // Each of these calls returns a reference that the caller has to give back.
    GstPad* source_pad = gst_element_get_static_pad(source_element, "src");
    GstPad* peer = gst_pad_get_peer(source_pad);
    ASSERT_NE(peer, nullptr);
    GstElement* filter = gst_pad_get_parent_element(peer);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(filter)), "capsfilter");
    GstPad* filter_src = gst_element_get_static_pad(filter, "src");
    GstPad* after = gst_pad_get_peer(filter_src);
    ASSERT_NE(after, nullptr);
    GstElement* queue = gst_pad_get_parent_element(after);
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(queue)), "queue");
    // Gives back the references taken above. source_element is not among them, since it was only
    // borrowed from the definition.
    for (GstObject* object : {GST_OBJECT(source_pad), GST_OBJECT(peer), GST_OBJECT(filter),
                              GST_OBJECT(filter_src), GST_OBJECT(after), GST_OBJECT(queue)})
        gst_object_unref(object);
    // The context goes first, so the pipeline has stopped before the component that takes its
    // samples does.
    ASSERT_TRUE(harness.stop());
    sink->stop_component();
}

} // namespace
} // namespace keldo::test

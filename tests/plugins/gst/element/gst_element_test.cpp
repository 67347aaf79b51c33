// The Gstreamer Element: its element made from "gst_path" with the
// factory's failure texts, the configured values of its properties, the
// hand-on below it, its RPC methods and its sensors on "in".
#include "gst_plugins.h"

#include "core/properties/test_element.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <algorithm>

namespace keldo::test
{
namespace
{

using namespace std::chrono_literals;
// The context logs a set-up failure for whatever hangs below it, so texts raised by an element are
// also found behind this prefix.
const std::string setup_prefix = "Gstreamer context 'ctx': Could not setup gstreamer-pipeline 'ctx': ";

TEST(Gst_element, describes_itself)
{
    const auto element = create_element("e", "coreelements/identity");
    const auto& info = element->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::gst::element::Gst_element");
    EXPECT_EQ(info.display_name().str(), "Gstreamer Element");
    EXPECT_EQ(info.description().str(), "Gstreamer element.");
    EXPECT_EQ(info.processing_policy(), 1);
    std::vector<std::string> keywords;
    for (const auto& keyword : info.keywords())
        keywords.push_back(keyword.id());
    EXPECT_EQ(keywords, (std::vector<std::string>{"discovery_only", "rpc", "gstreamer"}));
    EXPECT_EQ(info.input_pipes().at("in").display_name().str(), "ctrl");
    EXPECT_EQ(info.output_pipes().at("src").type_set().type_names().size(), 2u);
    EXPECT_EQ(info.output_pipes().at("out").type_set().type_names(),
              std::unordered_set<std::string>{"base_type_safe"});
}

TEST(Gst_element, fails_the_set_up_with_the_text_of_each_path_it_cannot_make)
{
    // Needed before the cases run: keldotest/keldotestprops has to get past the plugin and the
    // feature lookup to reach its own text, "failed to create element".
    register_test_plugin();
    struct Case
    {
        const char* path; // null: no gst_path among the configured values
        std::string text;
    };
    // The order follows the lookup: a path needs exactly one slash, so "coreelements" and "a/b/c"
    // are refused as such; then come the plugin, the feature, its being an element factory, and
    // the creation of the element. The last case has values but no path, and the exception from
    // the empty optional becomes the text.
    const std::vector<Case> cases = {
        {"coreelements", "Factory::create: element has invalid path: coreelements"},
        {"a/b/c", "Factory::create: element has invalid path: a/b/c"},
        {"nosuchplugin/x", "Factory::create: could not find plugin: nosuchplugin"},
        {"coreelements/nosuch", "Factory: could not find feature: nosuch"},
        {"coretracers/latency", "Factory: feature latency is not an element factory."},
        {"keldotest/keldotestprops", "Factory: failed to create element(e1) from factory."},
        {nullptr, "Gst_element::initialize_W: bad optional access"},
    };
    for (const Case& c : cases)
    {
        Captured_log log;
        Gst_pipeline_harness harness;
        auto values = element_values("e1", c.path ? c.path : "");
        harness.below(create_gst_plugin(element_plugin, "e1", &values));
        EXPECT_FALSE(harness.initialize()) << c.text;
        EXPECT_TRUE(log.contains(setup_prefix + c.text)) << c.text;
    }
    // Without any configured values the path is empty.
    Captured_log log;
    Gst_pipeline_harness harness;
    harness.below(create_gst_plugin(element_plugin, "e1"));
    EXPECT_FALSE(harness.initialize());
    EXPECT_TRUE(log.contains(setup_prefix + "Factory::create: element has invalid path: "));
}

TEST(Gst_element, makes_its_element_named_after_it_and_applies_the_configured_values)
{
    Captured_log log;
    Gst_pipeline_harness harness;
    auto spy = std::make_shared<Gst_spy>();
    harness.below(spy);
    // A feature text found only in an element factory's long name picks that factory.
    harness.below(create_element("id", "coreelements/Identity"));
    // One value of each kind: the nick "snow" is turned into its enum number, "-- auto --" leaves
    // the property at its default, and "True" becomes a boolean.
    harness.below(
        create_element("src", "videotestsrc/videotestsrc",
                       {{"pattern", "snow"}, {"horizontal-speed", "-- auto --"}, {"is-live", "True"}}));
    ASSERT_TRUE(harness.initialize());
    const auto config = spy->link.config();
    ASSERT_TRUE(config);
    GstElement* identity = config->definition.find_element("id")->element();
    EXPECT_STREQ(GST_OBJECT_NAME(identity), "id");
    EXPECT_STREQ(GST_OBJECT_NAME(gst_element_get_factory(identity)), "identity");
    const auto* node = config->definition.find_node("src");
    EXPECT_EQ(node->kind, gst_core::Node_kind::element);
    EXPECT_EQ(node->upstream, "ctx");
    GstElement* source = config->definition.find_element("src")->element();
    gint pattern = -1;
    gint speed = -1;
    gboolean live = FALSE;
    // The call reads untyped pointers up to the closing nullptr, so each variable must match its
    // property's type; the enum pattern is read into a gint.
    g_object_get(source, "pattern", &pattern, "horizontal-speed", &speed, "is-live", &live, nullptr);
    EXPECT_EQ(pattern, 1); // snow
    EXPECT_EQ(speed, 0);   // its own default
    EXPECT_TRUE(live);

    // A configured text that does not convert fails the set-up as a warning.
    Gst_pipeline_harness bad;
    bad.below(create_element("src", "videotestsrc/videotestsrc", {{"horizontal-speed", "fast"}}));
    EXPECT_FALSE(bad.initialize());
    EXPECT_TRUE(log.contains(setup_prefix + "Property_transform bad lexical cast: (horizontal-speed,fast)"));
}

TEST(Gst_element, hands_on_to_what_hangs_below_it_until_one_fails)
{
    Gst_pipeline_harness harness;
    auto element = create_element("e", "coreelements/identity");
    harness.below(element);
    std::vector<std::shared_ptr<Gst_spy>> spies = {std::make_shared<Gst_spy>("a"),
                                                   std::make_shared<Gst_spy>("b")};
    for (const auto& spy : spies)
        harness.below(spy, element);
    std::sort(spies.begin(), spies.end());
    spies[0]->on_set_up = [](gst_core::Gst_pipeline_config&) { return false; };
    // The element's own result stays true: no text, so the set-up succeeds.
    EXPECT_TRUE(harness.initialize());
    ASSERT_EQ(spies[0]->configs.size(), 1u);
    EXPECT_TRUE(spies[1]->configs.empty());
    // Read after the set-up: the flag is set although the first spy returned false, so the stop
    // stays below the element.
    EXPECT_TRUE(spies[0]->link.config()->propagate);
    // The upstream named now is the context and not "e", though the spy hangs below the element.
    EXPECT_EQ(spies[0]->link.config()->upstream_name, "ctx");
}

TEST(Gst_element, without_a_context_above_it_does_nothing_and_fails_nothing)
{
    Connection_table table;
    auto element = create_element("e", "coreelements/identity");
    table.add(element);
    EXPECT_TRUE(element->initialize_component(table.context()));
    EXPECT_TRUE(element->start_component());
    // The method is known, but without a context no element has been made, so the answer lists
    // nothing.
    EXPECT_TRUE(rpc(*element, "get_capabilities", {}).properties().empty());
    EXPECT_TRUE(element->stop_component());
}

std::vector<std::string> values_of(const proto::PipelineComponentPropertyDefinition& definition)
{
    return {definition.validvalues().begin(), definition.validvalues().end()};
}

// Gives the first match, or null for an unknown id. The pointer leads into response: where a call
// passes a temporary, the result must be used within the same expression, as in find(rpc(...),
// ...)->defaultvalue().
const proto::PipelineComponentPropertyDefinition* find(const proto::RPCResponse& response,
                                                       const std::string& id)
{
    for (const auto& definition : response.properties())
        if (definition.id() == id)
            return &definition;
    return nullptr;
}

TEST(Gst_element, answers_its_elements_writable_properties_and_sets_them_over_rpc)
{
    Gst_pipeline_harness harness;
    auto source = create_element("src", "videotestsrc/videotestsrc", {{"is-live", "True"}});
    auto sink = create_element("sink", "coreelements/fakesink");
    auto spy = std::make_shared<Gst_spy>();
    harness.below(spy);
    harness.below(source);
    harness.below(sink, source);
    EXPECT_TRUE(rpc(*source, "get_capabilities", {}).properties().empty());
    ASSERT_TRUE(harness.run());
    ASSERT_TRUE(spy->reaches(GST_STATE_PLAYING));

    const auto capabilities = rpc(*source, "get_capabilities", {});
    EXPECT_EQ(find(capabilities, "name"), nullptr); // the base classes' stay out
    const auto* live = find(capabilities, "is-live");
    ASSERT_NE(live, nullptr);
    // defaultvalue carries the value the element has now, not the one GStreamer declares: is-live
    // is false by default and was configured as True, and horizontal-speed reads 7 after the set
    // below.
    EXPECT_EQ(live->defaultvalue(), "True");
    EXPECT_EQ(values_of(*live), (std::vector<std::string>{"-- auto --", "False", "True"}));
    const auto* pattern = find(capabilities, "pattern");
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->defaultvalue(), "smpte");
    EXPECT_TRUE(std::is_sorted(pattern->validvalues().begin(), pattern->validvalues().end()));
    ASSERT_NE(find(capabilities, "horizontal-speed"), nullptr);
    EXPECT_EQ(find(capabilities, "horizontal-speed")->defaultvalue(), "0");
    EXPECT_EQ(capabilities.methoddescriptions_size(), 0); // the element's properties alone

    const auto set = rpc(*source, "set", {"horizontal-speed", "7"});
    EXPECT_TRUE(set.errors().empty());
    EXPECT_EQ(find(rpc(*source, "get_capabilities", {}), "horizontal-speed")->defaultvalue(), "7");
    // A text that does not parse is an error and changes nothing; unknown
    // names and a single argument are ignored.
    const auto bad = rpc(*source, "set", {"horizontal-speed", "seven"});
    ASSERT_EQ(bad.errors_size(), 1);
    EXPECT_NE(bad.errors(0).find("Gstreamer Element 'src': Exception in RPC method 'set': "),
              std::string::npos)
        << bad.errors(0);
    EXPECT_TRUE(rpc(*source, "set", {"no-such-property", "1"}).errors().empty());
    EXPECT_TRUE(rpc(*source, "set", {"horizontal-speed"}).errors().empty());
    // Covers the three calls before it together: the 7 has outlived the bad text, the unknown name
    // and the single argument.
    EXPECT_EQ(find(rpc(*source, "get_capabilities", {}), "horizontal-speed")->defaultvalue(), "7");

    // Once the context has stopped, the element is the released
    // configuration's: nothing answers and nothing is set.
    ASSERT_TRUE(harness.stop());
    EXPECT_TRUE(rpc(*source, "get_capabilities", {}).properties().empty());
    EXPECT_TRUE(rpc(*source, "set", {"horizontal-speed", "3"}).errors().empty());
}

// Without configured values the element does not take up "get_capabilities" at all and the call
// ends in an error, while one that has them but no element yet answers with an empty list.
TEST(Gst_element, built_without_configured_values_has_no_rpc_methods)
{
    const auto element = create_gst_plugin(element_plugin, "e");
    const auto response = rpc(*element, "get_capabilities", {});
    ASSERT_EQ(response.errors_size(), 1);
    EXPECT_EQ(response.errors(0),
              "Gstreamer Element 'e': Error in RPC method 'get_capabilities': Unhandled RPC method.");
}

namespace pbs = keldo::pb::container::v1::sensors;

// Packs the sensors the way "in" expects them: copied into a Base_type, wrapped in a
// Base_type_safe and then in the message. The copies let a caller change its sensor afterwards
// without touching a message already built, as the test below does with live.
std::shared_ptr<const cmp::Message> sensors_message(const std::vector<pbs::Sensor>& sensors)
{
    auto base_type = std::make_shared<cmp::msg::Base_type>();
    for (const auto& sensor : sensors)
        *base_type->add_sensors() = sensor;
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(std::move(base_type)));
}

// Reports the type name of a BaseType message without being one, so it gets past a check by name
// and fails only at the downcast.
class Not_a_base_type : public cmp::Message
{
  public:
    const std::string& get_type() const override { return cmp::message_type::base_type_safe(); }
};

TEST(Gst_element, sets_its_elements_properties_from_sensors_and_replies_on_out)
{
    Gst_pipeline_harness harness;
    auto tone = create_element("tone", "audiotestsrc/audiotestsrc");
    harness.below(tone);
    // The set-up through the context makes the element that the sensors act on. The harness is not
    // run, so the properties are set without the pipeline having been played.
    ASSERT_TRUE(harness.initialize());
    ASSERT_TRUE(tone->initialize_component(harness.table().context()));
    ASSERT_TRUE(tone->start_component());
    // Declared before connection, because the callback refers to it and locals are destroyed in
    // reverse order.
    std::vector<cmp::msg::Base_type> replies;
    const auto connection = tone->connect_output(
        "out",
        [&](const cmp::Component::Input_message& message, const std::string&)
        {
            replies.push_back(cmp::message_cast<cmp::msg::Base_type_safe_message>(message)
                                  ->get_base_type_safe()
                                  ->read()
                                  .get());
        });

    pbs::Sensor frequency;
    frequency.set_name("freq");
    frequency.set_data(pbs::Sensor::DOUBLE);
    frequency.add_doublevalue(880.0);
    pbs::Sensor live;
    live.set_name("is-live");
    live.set_data(pbs::Sensor::STRING);
    live.add_strvalue("TrUe");
    EXPECT_TRUE(tone->receive("in", sensors_message({frequency, live}), {}));
    // One message with two sensors gives two replies, one for each sensor in order. The reply for
    // freq holds the value and the dimension 1; the one for is-live holds no sensor, which is why
    // the boolean has to be checked another way.
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies)
        EXPECT_EQ(reply.sourceid(), "tone");
    ASSERT_EQ(replies[0].sensors_size(), 1);
    EXPECT_EQ(replies[0].sensors(0).name(), "freq");
    EXPECT_EQ(replies[0].sensors(0).doublevalue(0), 880.0);
    EXPECT_EQ(
        std::vector<int>(replies[0].sensors(0).dimension().begin(), replies[0].sensors(0).dimension().end()),
        std::vector<int>{1});
    EXPECT_EQ(replies[1].sensors_size(), 0);

    // The boolean is read back through RPC.
    EXPECT_EQ(find(rpc(*tone, "get_capabilities", {}), "is-live")->defaultvalue(), "True");
    // The text "yes" sets the boolean to False and is not an error, unlike the RPC set, where
    // "seven" for a number is refused. The property was True before, so the change proves that the
    // message was applied.
    live.set_strvalue(0, "yes");
    EXPECT_TRUE(tone->receive("in", sensors_message({live}), {}));
    EXPECT_EQ(find(rpc(*tone, "get_capabilities", {}), "is-live")->defaultvalue(), "False");

    // Something that is not a BaseType message on "in" is the engine's to log.
    Captured_log log;
    // The declared type lets the message in, and the cast inside the element throws; receive()
    // turns that into false and a log line instead of passing the exception on.
    EXPECT_FALSE(tone->receive("in", std::make_shared<Not_a_base_type>(), {}));
    EXPECT_TRUE(log.contains("Gstreamer Element 'tone': Exception while processing an input message: keldo: "
                             "Downcast failed."));
    EXPECT_TRUE(tone->stop_component());
}

} // namespace
} // namespace keldo::test

// The direction and element a pad component takes from its neighbours, and
// the caps its initial values ask for.
#include "definition_builder.h"

#include "keldo/ext/gst/core/pad_resolution.h"

#include <optional>

namespace keldo::test
{
namespace
{

// One row of a chain, where `upstream` is the name of the node directly above.
struct Node
{
    std::string name, upstream;
    gst_core::Node_kind kind;
};

// What a pad should look like afterwards. An unresolved pad has no element and an unknown
// direction, so a failed attempt must not leave half a result behind.
struct Placed
{
    std::string element;
    GstPadDirection direction;
    bool resolved;
};

// Only pads listed in `want` are configured and checked, which is why "a" can be left out of the
// case with two children. The errors are compared as a complete list in order, so an extra message
// fails a case too.
struct Chain_case
{
    const char* label;
    std::vector<Node> nodes;
    std::map<std::string, Placed> want; // per pad
    std::vector<std::string> errors;
};

constexpr auto element = gst_core::Node_kind::element;
constexpr auto pad = gst_core::Node_kind::pad;

TEST(Pad_resolution, places_each_pad_by_its_neighbours)
{
    // A pad is placed when exactly one neighbour is an element. In the first case "a" has e1 above
    // and a pad below, so it is a source pad of e1; "b" has a pad above and e2 below, so it is a
    // sink pad of e2. With elements on both sides the choice is open and fails. With two children
    // the first by name counts: "b1" comes before "b2" and is no element, so "b" fails although
    // "b2" would fit.
    const std::vector<Chain_case> cases = {
        {"element, pad, pad, element",
         {{"e1", "ctx", element}, {"a", "e1", pad}, {"b", "a", pad}, {"e2", "b", element}},
         {{"a", {"e1", GST_PAD_SRC, true}}, {"b", {"e2", GST_PAD_SINK, true}}},
         {}},
        {"three pads in a row",
         {{"e1", "ctx", element}, {"a", "e1", pad}, {"b", "a", pad}, {"c", "b", pad}},
         {{"a", {"e1", GST_PAD_SRC, true}},
          {"b", {"", GST_PAD_UNKNOWN, false}},
          {"c", {"", GST_PAD_UNKNOWN, false}}},
         {"To manny consecutive pads: a -> b -> c", "Pad: c failed @ config_upstream."}},
        {"element, pad, element",
         {{"e1", "ctx", element}, {"a", "e1", pad}, {"e2", "a", element}},
         {{"a", {"", GST_PAD_UNKNOWN, false}}},
         {"Pad: a failed @ config_upstream."}},
        {"two children, the first by name no element",
         {{"e1", "ctx", element},
          {"a", "e1", pad},
          {"b", "a", pad},
          {"b1", "b", gst_core::Node_kind::root},
          {"b2", "b", element}},
         {{"b", {"", GST_PAD_UNKNOWN, false}}},
         {"Pad: b failed @ config_upstream."}},
        {"a pad right below the context",
         {{"a", "ctx", pad}, {"e1", "a", element}},
         {{"a", {"", GST_PAD_UNKNOWN, false}}},
         {"Pad: a failed @ config_upstream."}},
    };
    gst_init_once();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        gst_core::Gst_pipeline_config config;
        auto& definition = config.definition;
        for (const Node& node : c.nodes)
        {
            // The node has to be added first, since modifying a name that is not there does
            // nothing.
            definition.add_node(node.name);
            definition.modify_node(node.name,
                                   [&](gst_core::Node_info& info)
                                   {
                                       info.upstream = node.upstream;
                                       info.kind = node.kind;
                                   });
            if (node.kind == pad)
                definition.add_pad(node.name);
        }
        // Records for which pads the callback ran. It must run once for a resolved pad and not at
        // all for the others.
        std::vector<std::string> configured;
        // The first loop enters all nodes before any pad is resolved here, because a pad also
        // looks at the node below it, which comes later in the list.
        for (const Node& node : c.nodes)
            if (node.kind == pad && c.want.count(node.name))
            {
                const bool resolved = gst_core::config_upstream(
                    config, node.name, [&] { configured.push_back(node.name); }, "prefix ");
                EXPECT_EQ(resolved, c.want.at(node.name).resolved) << node.name;
            }
        // Checked only after every pad has been tried, so a later call that disturbs an earlier
        // pad shows up as well.
        for (const auto& [name, want] : c.want)
        {
            EXPECT_EQ(definition.find_pad(name)->element, want.element) << name;
            EXPECT_EQ(definition.find_pad(name)->direction, want.direction) << name;
            EXPECT_EQ(std::count(configured.begin(), configured.end(), name), want.resolved ? 1 : 0) << name;
        }
        EXPECT_EQ(definition.errors, c.errors);
    }
}

// Pad "a" sits between an element and a pad and can be placed, so the callback is reached and
// throws. The exception ends inside the call and turns into false and one error: prefix, pad name
// and exception text joined without separators, which is why " broke" brings its own space.
TEST(Pad_resolution, an_exception_while_placing_becomes_the_prefixed_text)
{
    gst_init_once();
    gst_core::Gst_pipeline_config config;
    Definition_builder build(config);
    build.element("e1", "ctx", "coreelements/fakesink");
    build.pad("a", "e1", "", "", "", GST_PAD_ALWAYS, GST_PAD_UNKNOWN);
    build.pad("b", "a", "", "", "", GST_PAD_ALWAYS, GST_PAD_UNKNOWN);
    EXPECT_FALSE(gst_core::config_upstream(
        config, "a", [] { throw std::runtime_error(" broke"); }, "Src_pad upstream config error, Pad: "));
    EXPECT_EQ(config.definition.errors,
              std::vector<std::string>{"Src_pad upstream config error, Pad: a broke"});
}

// Assigning through the key creates an entry even when its list of texts is empty. The cases below
// need that difference between a property without values and one that is absent.
cmp::Property_id_to_value_map
values(const std::vector<std::pair<std::string, std::vector<std::string>>>& entries)
{
    cmp::Property_id_to_value_map result;
    for (const auto& [key, texts] : entries)
        result[key].values = texts;
    return result;
}

TEST(Pad_resolution, caps_come_from_the_chosen_template_structure_and_the_given_fields)
{
    gst_init_once();
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    ASSERT_NE(source, nullptr);
    // A new element has a floating reference; sinking it makes it one that the test owns and gives
    // back at the end. The static pad comes with a reference of its own.
    gst_object_ref_sink(source);
    GstPad* pad = gst_element_get_static_pad(source, "src");
    struct Case
    {
        const char* label;
        cmp::Property_id_to_value_map values;
        std::optional<std::string> caps; // none: no caps
    };
    // "Capability" selects the structure and the remaining entries become its fields. Without a
    // usable capability there are no caps, whatever the other fields say. A field that is on auto,
    // has no value or does not parse is dropped and the rest stays: "(int)wide" leaves plain
    // "video/x-raw". The split list is harsher and costs the whole caps.
    const std::vector<Case> cases = {
        {"the example",
         values({{"Capability", {"video/x-raw"}},
                 {"width", {"1920"}},
                 {"height", {"1080"}},
                 {"format", {"-- auto --"}}}),
         "video/x-raw, height=(int)1080, width=(int)1920"},
        {"the capability alone", values({{"Capability", {"video/x-raw"}}}), "video/x-raw"},
        {"a field without value, a text field",
         values({{"Capability", {"video/x-raw"}}, {"width", {}}, {"format", {"I420"}}}),
         "video/x-raw, format=(string)I420"},
        {"auto", values({{"Capability", {"-- auto --"}}, {"width", {"1920"}}}), std::nullopt},
        {"absent", values({{"width", {"1920"}}}), std::nullopt},
        {"no values", values({{"Capability", {}}}), std::nullopt},
        {"unknown", values({{"Capability", {"audio/x-raw"}}}), std::nullopt},
        {"a list that is cut apart",
         values({{"Capability", {"video/x-raw"}}, {"format", {"{ I420, NV12 }"}}}), std::nullopt},
        {"a field that does not parse is left out",
         values({{"Capability", {"video/x-raw"}}, {"width", {"(int)wide"}}}), "video/x-raw"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        GstCaps* caps = gst_core::caps_from_properties(pad, c.values);
        // This has to be an ASSERT: were caps returned where none are expected, the comparison
        // below would read an empty optional.
        ASSERT_EQ(caps != nullptr, c.caps.has_value());
        if (!caps)
            continue;
        // The text is newly allocated and the caps belong to the caller, so each round frees both.
        gchar* text = gst_caps_to_string(caps);
        EXPECT_EQ(text, *c.caps);
        g_free(text);
        gst_caps_unref(caps);
    }
    gst_object_unref(pad);
    gst_object_unref(source);
}

// Comparing the pointer shows that the very first object stays, not merely caps with equal
// content. The single kept entry shows that the second caps are not stored on the side either. The
// test gives back neither reference itself.
TEST(Pad_resolution, the_first_caps_entered_under_a_key_stay)
{
    gst_init_once();
    gst_core::Pipeline_definition definition;
    GstCaps* first = gst_caps_from_string("video/x-raw");
    gst_core::enter_caps(definition, "a", first);
    gst_core::enter_caps(definition, "a", gst_caps_from_string("audio/x-raw"));
    EXPECT_EQ(definition.caps.at("a"), first);
    EXPECT_EQ(definition.kept_caps.size(), 1u);
}

} // namespace
} // namespace keldo::test

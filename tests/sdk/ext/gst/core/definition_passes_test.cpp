#include "definition_builder.h"

#include "keldo/ext/gst/core/factory.h"
#include "keldo/ext/gst/core/pipeline_manipulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using namespace gst_core;
using keldo::ext::gst::Retain_ptr;

class Definition_passes_test : public Gst_initialised, public ::testing::Test
{
  protected:
    const Node_info& node(const std::string& name) const { return definition.nodes.at(name); }
    const Pad_info& pad(const std::string& key) const { return definition.pads.at(key); }
    std::string element_factory(const std::string& name) const
    {
        GstElementFactory* factory = gst_element_get_factory(definition.elements.at(name).element());
        return factory ? gst_plugin_feature_get_name(factory) : "";
    }

    Gst_pipeline_config config;
    Pipeline_definition& definition = config.definition;
    Definition_builder build{config};
};

TEST_F(Definition_passes_test, ElementLinkPassPutsPadNodesBetweenDirectlyRelatedElements)
{
    build.root("ctx");
    build.element("A", "ctx", "coreelements/queue");
    build.element("B", "A", "coreelements/identity");
    build.element("B2", "A", "coreelements/identity"); // a second child of A: not paired
    build.element("C", "ctx", "coreelements/queue");
    build.element("D", "C", "coreelements/identity");

    EXPECT_TRUE(Pipeline_manipulator::link_elements(definition, definition.errors));
    EXPECT_TRUE(definition.errors.empty());

    EXPECT_EQ(node("A_src_pad0").upstream, "A");
    EXPECT_EQ(node("A_src_pad0").kind, Node_kind::pad);
    EXPECT_EQ(node("B_sink_pad0").upstream, "A_src_pad0");
    EXPECT_EQ(node("B").upstream, "B_sink_pad0");
    EXPECT_EQ(node("B2").upstream, "A");
    EXPECT_EQ(node("D_sink_pad1").upstream, "C_src_pad1");
    EXPECT_EQ(node("D").upstream, "D_sink_pad1");

    const Pad_info& source = pad("A_src_pad0");
    EXPECT_EQ(source.key, "A_src_pad0");
    EXPECT_EQ(source.element, "A");
    EXPECT_EQ(source.pad_name, "src");
    EXPECT_EQ(source.path, "coreelements/queue/src");
    EXPECT_EQ(source.full_path, "coreelements/queue/src");
    EXPECT_EQ(source.direction, GST_PAD_SRC);
    EXPECT_EQ(source.presence, GST_PAD_ALWAYS);
    const Pad_info& sink = pad("B_sink_pad0");
    EXPECT_EQ(sink.element, "B");
    EXPECT_EQ(sink.path, "coreelements/identity/sink");
    EXPECT_EQ(sink.direction, GST_PAD_SINK);
    EXPECT_EQ(definition.pads.size(), 4u);
}

TEST_F(Definition_passes_test, ElementLinkPassTakesTheTemplatesOfTheElements)
{
    build.element("split", "", "coreelements/tee");
    build.element("q", "split", "coreelements/queue");
    build.element("demux", "", "flv/flvdemux");
    build.element("video", "demux", "coreelements/queue");

    EXPECT_TRUE(Pipeline_manipulator::link_elements(definition, definition.errors));
    // The tee's source template is a request template.
    EXPECT_EQ(pad("split_src_pad1").presence, GST_PAD_REQUEST);
    EXPECT_EQ(pad("split_src_pad1").pad_name, "src_%u");
    EXPECT_EQ(pad("split_src_pad1").full_path, "coreelements/tee/src_%u");
    // Of the demuxer's two source templates the second is used, with a text.
    EXPECT_EQ(pad("demux_src_pad0").pad_name, "video");
    EXPECT_EQ(pad("demux_src_pad0").presence, GST_PAD_SOMETIMES);
    EXPECT_EQ(definition.errors,
              std::vector<std::string>{"Element demux has more then one pad type, unable to auto resolve."});
}

TEST_F(Definition_passes_test, ElementLinkPassFailsWithoutMatchingTemplates)
{
    build.element("sink", "", "coreelements/fakesink");
    build.element("after", "sink", "coreelements/queue");
    EXPECT_FALSE(Pipeline_manipulator::link_elements(definition, definition.errors));
    EXPECT_EQ(definition.errors, std::vector<std::string>{"Could not resolve srcpad for sink"});

    definition.errors.clear();
    build.element("camera", "", "videotestsrc/videotestsrc");
    EXPECT_FALSE(Pipeline_manipulator::resolve_link(definition, "camera", "camera", 0, definition.errors));
    EXPECT_EQ(definition.errors, std::vector<std::string>{"Could not resolve sinkpad for camera"});
    // Nodes without elements are left alone.
    definition.errors.clear();
    definition.add_node("plain");
    EXPECT_TRUE(Pipeline_manipulator::resolve_link(definition, "plain", "camera", 3, definition.errors));
    EXPECT_TRUE(Pipeline_manipulator::resolve_link(definition, "missing", "camera", 3, definition.errors));
    EXPECT_TRUE(definition.errors.empty());
}

TEST_F(Definition_passes_test, CapsOnBothEndsOfALinkGiveOneCapsfilterAndAText)
{
    build.element("src", "", "videotestsrc/videotestsrc");
    build.element("sink", "src", "coreelements/fakesink");
    ASSERT_TRUE(Pipeline_manipulator::link_elements(definition, definition.errors));
    GstCaps* upstream_caps = gst_caps_from_string("video/x-raw, width=(int)320");
    GstCaps* downstream_caps = gst_caps_from_string("video/x-raw, height=(int)240");
    definition.caps["src_src_pad0"] = upstream_caps;
    definition.caps["sink_sink_pad0"] = downstream_caps;

    EXPECT_FALSE(Pipeline_manipulator::insert_caps_filters(definition, config, definition.errors));
    EXPECT_EQ(definition.errors, std::vector<std::string>{"Fix caps merge @ Pipeline_manipulator"});

    const std::string inserted = "src_src_pad0-coreelements_capsfilter-sink_sink_pad0";
    int elements = 0;
    for (const auto& [name, n] : definition.nodes)
        elements += n.kind == Node_kind::element;
    EXPECT_EQ(elements, 3);
    EXPECT_EQ(element_factory(inserted), "capsfilter");
    EXPECT_EQ(node(inserted).upstream, inserted + "-sink");
    EXPECT_EQ(node(inserted).gst_path, "");
    EXPECT_EQ(node(inserted + "-sink").upstream, "src_src_pad0");
    EXPECT_EQ(node(inserted + "-src").upstream, inserted);
    EXPECT_EQ(node("sink_sink_pad0").upstream, inserted + "-src");
    EXPECT_EQ(pad(inserted + "-sink").full_path, "coreelements/capsfilter/sink");
    EXPECT_EQ(pad(inserted + "-src").full_path, "coreelements/capsfilter/src");
    EXPECT_EQ(pad(inserted + "-src").element, inserted);

    GstCaps* applied = nullptr;
    g_object_get(definition.elements.at(inserted).element(), "caps", &applied, nullptr);
    EXPECT_TRUE(gst_caps_is_equal(applied, downstream_caps)); // the element keeps the downstream caps
    gst_caps_unref(applied);
    gst_caps_unref(upstream_caps);
    gst_caps_unref(downstream_caps);
}

TEST_F(Definition_passes_test, QueueGoesAfterTheCapsfilterThatTookTheFlag)
{
    build.element("src", "", "videotestsrc/videotestsrc");
    build.pad("out", "src", "src", "videotestsrc/videotestsrc/src", "src", GST_PAD_ALWAYS, GST_PAD_SRC, true);
    build.pad("in", "out", "sink", "coreelements/fakesink/sink", "sink", GST_PAD_ALWAYS, GST_PAD_SINK);
    build.element("sink", "in", "coreelements/fakesink");
    GstCaps* caps = gst_caps_from_string("video/x-raw, width=(int)320, height=(int)240");
    definition.caps["out"] = caps;

    Pipeline_manipulator::run_passes(config);
    EXPECT_TRUE(definition.errors.empty()) << definition.errors.front();

    const std::string filter = "out-coreelements_capsfilter-in";
    const std::string queue = filter + "-src-coreelements_queue-in";
    EXPECT_EQ(element_factory(filter), "capsfilter");
    EXPECT_EQ(element_factory(queue), "queue");
    // out -> filter -> queue -> in
    EXPECT_EQ(node(filter + "-sink").upstream, "out");
    EXPECT_EQ(node(queue + "-sink").upstream, filter + "-src");
    EXPECT_EQ(node("in").upstream, queue + "-src");
    EXPECT_FALSE(pad("out").add_queue);
    EXPECT_FALSE(pad(filter + "-src").add_queue);
    EXPECT_TRUE(pad(queue + "-src").add_queue);
    gst_caps_unref(caps);
}

TEST_F(Definition_passes_test, CapsAndInsertionTexts)
{
    build.pad("sideways", "", "x", "a/b/c", "c", GST_PAD_ALWAYS, GST_PAD_UNKNOWN);
    GstCaps* caps = gst_caps_new_any();
    definition.caps["ghost"] = caps;
    definition.caps["sideways"] = caps;
    EXPECT_TRUE(Pipeline_manipulator::insert_caps_filters(definition, config, definition.errors));
    EXPECT_EQ(definition.errors,
              (std::vector<std::string>{"Pipeline_definition: Caps: ghost has no Pad_info",
                                        "Pipeline_definition: Caps: sideways has no valid PadDirection"}));

    definition.errors.clear();
    build.pad("u", "", "x", "a/b/src", "src", GST_PAD_ALWAYS, GST_PAD_SRC);
    build.pad("d", "elsewhere", "y", "a/b/sink", "sink", GST_PAD_ALWAYS, GST_PAD_SINK);
    EXPECT_FALSE(
        Pipeline_manipulator::insert_element(config, "coreelements/queue", "u", "d", definition.errors));
    EXPECT_EQ(definition.errors, std::vector<std::string>{"No relationship between: u : d"});

    // A failed creation keeps what was added before it.
    definition.errors.clear();
    definition.modify_node("d", [](Node_info& n) { n.upstream = "u"; });
    EXPECT_FALSE(
        Pipeline_manipulator::insert_element(config, "coreelements/nosuch", "u", "d", definition.errors));
    EXPECT_EQ(definition.errors, std::vector<std::string>{"Factory: could not find feature: nosuch"});
    EXPECT_EQ(node("d").upstream, "u-coreelements_nosuch-d-src");
    EXPECT_TRUE(definition.nodes.count("u-coreelements_nosuch-d"));
    EXPECT_FALSE(definition.elements.count("u-coreelements_nosuch-d"));
    gst_caps_unref(caps);
}

// A static plugin (no file) to tell the factory's last text apart.
gboolean register_static_elements(GstPlugin* plugin)
{
    return gst_element_register(plugin, "kldstaticbin", GST_RANK_NONE, GST_TYPE_BIN);
}

TEST_F(Definition_passes_test, FactoryTextsForEveryWayAPathFails)
{
    ASSERT_TRUE(gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "kldstatic", "Test elements",
                                           register_static_elements, "1.0", "LGPL", "keldo", "keldo",
                                           "keldo"));
    Gst_pipeline_config fresh; // sees the static plugin
    const struct
    {
        const char* path;
        const char* text;
    } rows[] = {
        {"coreelements", "Factory::create: element has invalid path: coreelements"},
        {"coreelements/queue/src", "Factory::create: element has invalid path: coreelements/queue/src"},
        {"coreelements/", "Factory::create: element has invalid path: coreelements/"},
        {"/queue", "Factory::create: element has invalid path: /queue"},
        {"nosuchplugin/queue", "Factory::create: could not find plugin: nosuchplugin"},
        {"coreelements/nosuch", "Factory: could not find feature: nosuch"},
        {"video4linux2/v4l2deviceprovider", "Factory: feature v4l2deviceprovider is not an element factory."},
        {"kldstatic/kldstaticbin", "Factory: failed to create element(made) from factory."},
    };
    for (const auto& row : rows)
    {
        std::vector<std::string> errors;
        Retain_ptr<GstElement> element;
        EXPECT_FALSE(Factory::create(fresh, "made", row.path, errors, element)) << row.path;
        EXPECT_FALSE(element);
        EXPECT_EQ(errors, std::vector<std::string>{row.text});
    }
}

TEST_F(Definition_passes_test, FactoryFindsFeaturesByNameOrByLongName)
{
    const std::pair<const char*, const char*> rows[] = {
        {"coreelements/queue", "queue"},
        {"coreelements/CapsFilter", "capsfilter"}, // only the long name holds it
        {"coreelements/Valve", "valve"},           // "Valve element"
        {"videotestsrc/videotestsrc", "videotestsrc"},
    };
    for (const auto& [path, factory] : rows)
    {
        std::vector<std::string> errors;
        Retain_ptr<GstElement> element;
        ASSERT_TRUE(Factory::create(config, "made", path, errors, element)) << path;
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(g_object_is_floating(element.get()));
        EXPECT_EQ(GST_OBJECT_REFCOUNT_VALUE(element.get()), 1);
        EXPECT_STREQ(GST_OBJECT_NAME(element.get()), "made");
        EXPECT_STREQ(gst_plugin_feature_get_name(gst_element_get_factory(element.get())), factory);
    }
}

TEST_F(Definition_passes_test, FactoryFindsPadsByTheLastPartOfTheirPath)
{
    GstElement* queue = build.element("q", "", "coreelements/queue");
    const Element_info& info = definition.elements.at("q");
    GstPad* pad = nullptr;
    std::vector<std::string> errors;
    EXPECT_TRUE(Factory::find_pad(info, "coreelements/queue/src", errors, pad));
    EXPECT_EQ(pad, gst_element_get_static_pad(queue, "src"));
    gst_object_unref(pad);
    EXPECT_FALSE(Factory::find_pad(info, "coreelements/queue/nosuch", errors, pad));
    EXPECT_EQ(errors,
              std::vector<std::string>{
                  "Factory::create: Could not find pad with name: coreelements/queue/nosuch for element: ?"});
}

} // namespace
} // namespace keldo::test

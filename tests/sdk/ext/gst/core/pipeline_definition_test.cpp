/*
 * Checks the records that describe a pipeline before it is built, and the helpers that read
 * templates, pads and properties from real GStreamer elements. The first tests work on a bare
 * definition: records are added under a name and then changed through a callback, in that order,
 * as changing a missing one has no effect. The later tests need GStreamer initialised and its
 * plugins installed, because they look up real factories and compare their templates. Problems in
 * resolving are reported as texts in the definition's error list, so the tests compare that list
 * along with the results.
 */
#include "definition_builder.h"

#include "keldo/ext/gst/core/element_info.h"
#include "keldo/ext/gst/core/pipeline_definition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using namespace gst_core;

TEST(Pipeline_definition_test, AddingKeepsTheFirstRecordAndModifyingMissingOnesDoesNothing)
{
    Pipeline_definition definition;
    definition.add_node("a");
    definition.modify_node("a",
                           [](Node_info& node)
                           {
                               node.upstream = "root";
                               node.gst_path = "coreelements/queue";
                               node.kind = Node_kind::element;
                           });
    // Adding the name again must not reset the three fields just set, so a component can add its
    // node without asking whether it exists.
    definition.add_node("a");
    ASSERT_EQ(definition.nodes.size(), 1u);
    const Node_info& node = definition.nodes.at("a");
    EXPECT_EQ(node.name, "a");
    EXPECT_EQ(node.upstream, "root");
    EXPECT_EQ(node.gst_path, "coreelements/queue");
    EXPECT_EQ(node.kind, Node_kind::element);

    definition.add_pad("p");
    // The defaults matter to later steps: an unknown direction marks a pad that has not been
    // placed yet.
    const Pad_info& fresh = definition.pads.at("p");
    EXPECT_EQ(fresh.key, "p");
    EXPECT_EQ(fresh.presence, GST_PAD_ALWAYS);
    EXPECT_EQ(fresh.direction, GST_PAD_UNKNOWN);
    EXPECT_FALSE(fresh.add_queue);
    definition.modify_pad("p",
                          [](Pad_info& pad)
                          {
                              pad.direction = GST_PAD_SRC;
                              pad.pad_name = "src";
                              pad.add_queue = true;
                          });
    definition.add_pad("p");
    const Pad_info& again = definition.pads.at("p");
    // Pads differ from nodes here: adding one again sets the direction back to unknown, while the
    // name and the queue flag stay. The pad has to be placed anew, but its settings are not lost.
    EXPECT_EQ(again.direction, GST_PAD_UNKNOWN);
    EXPECT_EQ(again.pad_name, "src");
    EXPECT_TRUE(again.add_queue);

    // A missing key is neither created nor reported; the sizes and the two empty lists below
    // confirm both.
    definition.modify_pad("missing", [](Pad_info& pad) { pad.pad_name = "x"; });
    definition.modify_node("missing", [](Node_info& node) { node.upstream = "x"; });
    EXPECT_EQ(definition.pads.size(), 1u);
    EXPECT_EQ(definition.nodes.size(), 1u);
    EXPECT_TRUE(definition.errors.empty());
    EXPECT_TRUE(definition.warnings.empty());
}

TEST(Pipeline_definition_test, UpdatePathNamesThePadInThreePartPathsOnly)
{
    // Only a path of exactly three parts has its last part replaced by the pad name, so "src_%u"
    // becomes "src_0". With two or four parts the path is copied as it stands and the pad name is
    // ignored.
    const struct
    {
        const char* path;
        const char* pad_name;
        const char* full_path;
    } rows[] = {
        {"coreelements/tee/src_%u", "src_0", "coreelements/tee/src_0"},
        {"coreelements/queue/src", "src", "coreelements/queue/src"},
        {"coreelements/queue", "src", "coreelements/queue"},
        {"a/b/c/d", "src", "a/b/c/d"},
        {"", "src", ""},
    };
    for (const auto& row : rows)
    {
        Pad_info pad;
        pad.path = row.path;
        pad.pad_name = row.pad_name;
        Pipeline_definition::update_path(pad);
        EXPECT_EQ(pad.full_path, row.full_path) << row.path;
    }
}

TEST(Pipeline_definition_test, KeysCompareByteWiseAndTheFirstNodeBelowAPadWins)
{
    Pipeline_definition definition;
    // All five hang off the same upstream and are added out of order, so the result can come only
    // from the sorting of the keys.
    for (const char* name : {"b", "a", "B", "_", "Z"})
    {
        definition.add_node(name);
        definition.modify_node(name, [](Node_info& node) { node.upstream = "pad"; });
    }
    std::vector<std::string> order;
    for (const auto& [name, node] : definition.nodes)
        order.push_back(name);
    // In ASCII the order is B (66), Z (90), _ (95), a (97), b (98). A comparison that ignores case
    // or follows a locale would change which node is found below a pad.
    EXPECT_EQ(order, (std::vector<std::string>{"B", "Z", "_", "a", "b"}));
    ASSERT_TRUE(definition.node_below("pad"));
    EXPECT_EQ(definition.node_below("pad")->name, "B");
    EXPECT_FALSE(definition.node_below("other"));
}

TEST(Pipeline_definition_test, UniqueTemplateOfTwoKeepsTheSecondAndSaysSo)
{
    gst_init_once();
    Gst_pipeline_config config;
    Definition_builder build(config);
    build.element("demux", "", "flv/flvdemux");
    build.element("queue", "", "coreelements/queue");
    Pipeline_definition& definition = config.definition;

    // The demuxer offers two source templates, so the choice is ambiguous. The call still returns
    // the later one, "video", and the error is the only sign that it was not unique.
    const Pad_template source = definition.unique_template("demux", GST_PAD_SRC);
    EXPECT_EQ(source.name_template(), "video");
    EXPECT_EQ(definition.errors,
              std::vector<std::string>{"Element demux has more then one pad type, unable to auto resolve."});
    // Cleared so that the check for an empty list further down speaks only for the calls after
    // this point.
    definition.errors.clear();
    EXPECT_EQ(definition.unique_template("queue", GST_PAD_SINK).name_template(), "sink");
    EXPECT_EQ(definition.unique_template("queue", GST_PAD_SINK).presence(), GST_PAD_ALWAYS);
    // An unknown element gives an empty template that tests as false, and no error. Callers have
    // to check the result themselves.
    EXPECT_FALSE(definition.unique_template("missing", GST_PAD_SRC));
    EXPECT_TRUE(definition.errors.empty());
    // Asking an empty template for its name is allowed and yields this fixed text, so it can go
    // straight into a message.
    EXPECT_EQ(Pad_template().name_template(), "Pad_template/GstPadTemplate* is null");
}

TEST(Element_info_test, HoldsTheElementItsTemplatesPadsAndProperties)
{
    gst_init_once();
    GstElement* raw = gst_element_factory_make("tee", "splitter");
    {
        // Adopting hands the reference over to the info object, so the test does not unref `raw`.
        // The inner block ends that ownership, and `raw` must not be used after it.
        Element_info info(keldo::ext::gst::Retain_ptr<GstElement>::adopt(raw));
        EXPECT_EQ(info.element(), raw);
        ASSERT_EQ(info.pad_templates().size(), 2u);
        // A tee starts with its sink pad alone, though it has two templates. Source pads exist
        // only once requested, hence no "src_0" yet.
        ASSERT_EQ(info.pads().size(), 1u);
        EXPECT_EQ(info.pad("sink"), info.pads()[0].get());
        EXPECT_FALSE(info.pad("src_0"));
        EXPECT_FALSE(info.properties().empty());

        GstPad* requested = gst_element_request_pad_simple(raw, "src_%u");
        ASSERT_TRUE(requested);
        // The result owns the template, while the wrappers below receive a plain pointer from it,
        // so it has to stay in scope as long as they are used.
        const auto found = keldo::ext::gst::core::pipeline::gst_pad_template_of(requested);
        EXPECT_EQ(Pad_template(found.get()).name_template(), "src_%u");
        EXPECT_EQ(Pad_template(found.get()).presence(), GST_PAD_REQUEST);
        const auto structures = template_caps_structures(found.get());
        EXPECT_TRUE(structures.empty()); // ANY caps
        // Releasing takes the pad off the tee, and the unref gives back the reference that the
        // request returned. Both are needed, and before the info object lets go of the element.
        gst_element_release_request_pad(raw, requested);
        gst_object_unref(requested);
    }

    GstElementFactory* factory = gst_element_factory_find("videoconvert");
    GstElement* convert = gst_element_factory_create(factory, nullptr);
    GstPad* sink = gst_element_get_static_pad(convert, "sink");
    // Unlike the tee, this element restricts its caps, so there are structures to look at: one for
    // plain system memory and one for any memory.
    const auto sink_template = gst_pad_template_of(sink);
    const auto structures = template_caps_structures(sink_template.get());
    // The sizes and the features are asserted, not merely expected, because the lines after them
    // index the list and use the pointer.
    ASSERT_EQ(structures.size(), 2u);
    EXPECT_STREQ(gst_structure_get_name(structures[0].structure.get()), "video/x-raw");
    EXPECT_FALSE(structures[0].features); // system memory
    ASSERT_TRUE(structures[1].features);  // video/x-raw(ANY)
    EXPECT_TRUE(gst_caps_features_is_any(structures[1].features.get()));
    gst_object_unref(sink);
    gst_object_unref(convert);
    gst_object_unref(factory);
}

} // namespace
} // namespace keldo::test

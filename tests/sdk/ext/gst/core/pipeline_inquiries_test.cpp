/*
 * Builds small pipeline definitions in memory and checks what Pipeline_inquiries::pad_edges
 * derives from them: a list of sink and source keys when the records fit together, or no edges and
 * a single text when they do not. pad_node writes the node record and the pad record under one
 * key, because an edge is found by going from a pad to its node and on to the node's upstream key.
 * pairs then reduces the edges to string pairs that gtest can compare and print.
 */
#include "keldo/ext/gst/core/pipeline_definition.h"
#include "keldo/ext/gst/core/pipeline_inquiries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using namespace keldo::ext::gst::core::pipeline;

// A pad node hanging off `upstream`, with a pad of the direction.
void pad_node(Pipeline_definition& definition, const std::string& key, const std::string& upstream,
              GstPadDirection direction, bool with_node = true)
{
    // Without the node the pad has a direction but no place in the tree, and upstream goes unused.
    if (with_node)
    {
        definition.add_node(key);
        definition.modify_node(key,
                               [&](Node_info& node)
                               {
                                   node.upstream = upstream;
                                   node.kind = Node_kind::pad;
                               });
    }
    definition.add_pad(key);
    definition.modify_pad(key, [&](Pad_info& pad) { pad.direction = direction; });
}

// Sink key first, source key second, in the order of the edges, so that a comparison also checks
// the order.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<Pad_edge>& edges)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const Pad_edge& edge : edges)
        result.emplace_back(edge.sink, edge.source);
    return result;
}

TEST(Pipeline_inquiries_test, EachSinkPadLinksToTheSourcePadAboveIt)
{
    Pipeline_definition definition;
    std::vector<std::string> errors;
    // An empty definition counts as consistent: no edges, but no text either.
    EXPECT_TRUE(Pipeline_inquiries::pad_edges(definition, errors).empty());
    EXPECT_TRUE(errors.empty());

    definition.add_node("element");
    pad_node(definition, "out", "element", GST_PAD_SRC);
    // in_b goes in before in_a, yet in_a is expected first: the edges follow the keys, not the
    // insertions. The pad out gets no edge as a sink, since it is a source pad.
    pad_node(definition, "in_b", "out", GST_PAD_SINK);
    pad_node(definition, "in_a", "out", GST_PAD_SINK);
    EXPECT_EQ(pairs(Pipeline_inquiries::pad_edges(definition, errors)),
              (std::vector<std::pair<std::string, std::string>>{{"in_a", "out"}, {"in_b", "out"}}));
    EXPECT_TRUE(errors.empty());
}

TEST(Pipeline_inquiries_test, TheFirstInconsistencyEndsWithNoEdgesAndOneText)
{
    // The rows share one sound definition and differ in the record they add under z_in, so the
    // text can be blamed on that record.
    const struct
    {
        const char* name;
        void (*add)(Pipeline_definition&);
        const char* text;
    } rows[] = {
        {"sink pad below an element",
         [](Pipeline_definition& d) { pad_node(d, "z_in", "element", GST_PAD_SINK); },
         "Pipeline_inquiries::pad_edges pad_info: element is not found."},
        {"sink pad below a sink pad",
         [](Pipeline_definition& d) { pad_node(d, "z_in", "in_a", GST_PAD_SINK); },
         "Pipeline_inquiries::pad_edges pad_info: in_a is not of type GST_PAD_SRC."},
        {"sink pad without node",
         [](Pipeline_definition& d) { pad_node(d, "z_in", "", GST_PAD_SINK, false); },
         "Pipeline_inquiries::pad_edges z_in does not have corresponding node_info."},
        {"sink pad below nothing", [](Pipeline_definition& d) { pad_node(d, "z_in", "gone", GST_PAD_SINK); },
         "Pipeline_inquiries::pad_edges node_info: z_in parent node_info: gone is not found."},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Pipeline_definition definition;
        definition.add_node("element");
        pad_node(definition, "out", "element", GST_PAD_SRC);
        pad_node(definition, "in_a", "out", GST_PAD_SINK);
        row.add(definition); // sorts last: the edge found before it is dropped too
        std::vector<std::string> errors;
        EXPECT_TRUE(Pipeline_inquiries::pad_edges(definition, errors).empty());
        // Comparing the whole vector also fails a row that reports a second text.
        EXPECT_EQ(errors, std::vector<std::string>{row.text});
    }
}

} // namespace
} // namespace keldo::test

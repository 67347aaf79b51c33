#include "keldo/ext/gst/core/pipeline_inquiries.h"

#include "keldo/ext/gst/core/pipeline_definition.h"

namespace keldo::ext::gst::core::pipeline
{

std::vector<Pad_edge> Pipeline_inquiries::pad_edges(const Pipeline_definition& definition,
                                                    std::vector<std::string>& errors)
{
    std::vector<Pad_edge> edges;
    for (const auto& [key, pad] : definition.pads)
    {
        if (pad.direction != GST_PAD_SINK)
            continue;
        const Node_info* node = definition.find_node(pad.key);
        if (!node)
        {
            errors.push_back("Pipeline_inquiries::pad_edges " + pad.key +
                             " does not have corresponding node_info.");
            return {};
        }
        const Node_info* parent = definition.parent_of(*node);
        if (!parent)
        {
            errors.push_back("Pipeline_inquiries::pad_edges node_info: " + pad.key +
                             " parent node_info: " + node->upstream + " is not found.");
            return {};
        }
        const Pad_info* source = definition.find_pad(parent->name);
        if (!source)
        {
            errors.push_back("Pipeline_inquiries::pad_edges pad_info: " + parent->name + " is not found.");
            return {};
        }
        if (source->direction != GST_PAD_SRC)
        {
            errors.push_back("Pipeline_inquiries::pad_edges pad_info: " + parent->name +
                             " is not of type GST_PAD_SRC.");
            return {};
        }
        edges.push_back({pad.key, source->key});
    }
    return edges;
}

} // namespace keldo::ext::gst::core::pipeline

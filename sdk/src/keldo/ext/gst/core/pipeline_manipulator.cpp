#include "keldo/ext/gst/core/pipeline_manipulator.h"

#include "keldo/ext/gst/core/factory.h"
#include "keldo/ext/gst/core/gst_pipeline_config.h"
#include "keldo/log/logger.h"

#include <map>
#include <utility>

namespace keldo::ext::gst::core::pipeline
{
namespace
{

std::string generated_element_name(const std::string& upstream_pad, const std::string& path,
                                   const std::string& downstream_pad)
{
    std::string flat = path;
    for (char& c : flat)
        if (c == '/')
            c = '_';
    return upstream_pad + "-" + flat + "-" + downstream_pad;
}

// A pad node and its pad, as the passes generate them.
struct Generated_pad
{
    std::string key;
    std::string upstream;
    std::string element;
    std::string pad_name;
    std::string path;
    GstPadPresence presence;
    GstPadDirection direction;
    bool add_queue = false;
};

void add_generated_pad(Pipeline_definition& definition, const Generated_pad& generated)
{
    definition.add_node(generated.key);
    definition.modify_node(generated.key,
                           [&](Node_info& node)
                           {
                               node.upstream = generated.upstream;
                               node.kind = Node_kind::pad;
                           });
    definition.add_pad(generated.key);
    definition.modify_pad(generated.key,
                          [&](Pad_info& pad)
                          {
                              pad.key = generated.key;
                              pad.pad_name = generated.pad_name;
                              pad.element = generated.element;
                              pad.presence = generated.presence;
                              pad.direction = generated.direction;
                              pad.path = generated.path;
                              pad.add_queue = generated.add_queue;
                              Pipeline_definition::update_path(pad);
                          });
}

// Writes the caps onto the capsfilter, and to the log at Debug.
void apply_caps(GstElement* element, const std::string& name, GstCaps* caps)
{
    if (!caps)
        return;
    gchar* text = gst_caps_to_string(caps);
    KELDO_LOG(Debug, "CAPS [ " + name + "]:" + (text ? text : ""));
    g_free(text);
    g_object_set(element, "caps", caps, nullptr);
}

} // namespace

bool Pipeline_manipulator::link_elements(Pipeline_definition& definition, std::vector<std::string>& errors)
{
    std::map<std::string, std::string> pairs; // parent -> first element child
    for (const auto& [name, node] : definition.nodes)
    {
        const Node_info* parent = definition.parent_of(node);
        if (parent && parent->kind == Node_kind::element && node.kind == Node_kind::element)
            pairs.try_emplace(parent->name, name);
    }
    int index = 0;
    for (const auto& [parent, child] : pairs)
        if (!resolve_link(definition, parent, child, index++, errors))
            return false;
    return true;
}

bool Pipeline_manipulator::resolve_link(Pipeline_definition& definition, const std::string& parent,
                                        const std::string& child, int index, std::vector<std::string>& errors)
{
    const Node_info* p = definition.find_node(parent);
    const Node_info* n = definition.find_node(child);
    if (!p || !n || !definition.find_element(parent) || !definition.find_element(child))
        return true;
    const std::string parent_path = p->gst_path;
    const std::string child_path = n->gst_path;

    const Pad_template source = definition.unique_template(parent, GST_PAD_SRC);
    const Pad_template sink = definition.unique_template(child, GST_PAD_SINK);
    if (!source)
    {
        errors.push_back("Could not resolve srcpad for " + parent);
        return false;
    }
    if (!sink)
    {
        errors.push_back("Could not resolve sinkpad for " + child);
        return false;
    }

    const std::string source_key = parent + "_src_pad" + std::to_string(index);
    add_generated_pad(definition, {source_key, parent, parent, source.name_template(), parent_path + "/src",
                                   source.presence(), GST_PAD_SRC});
    const std::string sink_key = child + "_sink_pad" + std::to_string(index);
    add_generated_pad(definition, {sink_key, source_key, child, sink.name_template(), child_path + "/sink",
                                   sink.presence(), GST_PAD_SINK});

    definition.modify_node(child, [&](Node_info& node) { node.upstream = sink_key; });
    return true;
}

bool Pipeline_manipulator::insert_caps_filters(Pipeline_definition& definition, Gst_pipeline_config& config,
                                               std::vector<std::string>& errors)
{
    std::map<std::string, std::string> links; // source pad -> sink pad
    for (const auto& [key, caps] : definition.caps)
    {
        const Pad_info* pad = definition.find_pad(key);
        if (!pad)
        {
            errors.push_back("Pipeline_definition: Caps: " + key + " has no Pad_info");
            continue;
        }
        if (pad->direction == GST_PAD_SRC)
        {
            const Node_info* below = definition.node_below(key);
            if (below && definition.find_pad(below->name))
                links.try_emplace(key, below->name);
        }
        else if (pad->direction == GST_PAD_SINK)
        {
            const Node_info* node = definition.find_node(key);
            if (node && definition.find_pad(node->upstream))
                links.try_emplace(node->upstream, key);
        }
        else
        {
            errors.push_back("Pipeline_definition: Caps: " + key + " has no valid PadDirection");
        }
    }
    for (const auto& [upstream, downstream] : links)
        if (!insert_element(config, "coreelements/capsfilter", upstream, downstream, errors))
            return false;
    return true;
}

bool Pipeline_manipulator::insert_queues(Pipeline_definition& definition, Gst_pipeline_config& config,
                                         std::vector<std::string>& errors)
{
    std::map<std::string, std::string> links;
    for (const auto& [key, pad] : definition.pads)
    {
        if (pad.direction != GST_PAD_SRC || !pad.add_queue)
            continue;
        const Node_info* below = definition.node_below(key);
        if (below && definition.find_pad(below->name))
            links.try_emplace(key, below->name);
    }
    for (const auto& [upstream, downstream] : links)
        if (!insert_element(config, "coreelements/queue", upstream, downstream, errors))
            return false;
    return true;
}

bool Pipeline_manipulator::insert_element(Gst_pipeline_config& config, const std::string& path,
                                          const std::string& upstream_pad, const std::string& downstream_pad,
                                          std::vector<std::string>& errors)
{
    Pipeline_definition& definition = config.definition;
    const Node_info* below = definition.find_node(downstream_pad);
    if (!below || below->upstream != upstream_pad)
    {
        errors.push_back("No relationship between: " + upstream_pad + " : " + downstream_pad);
        return false;
    }
    const std::string element_name = generated_element_name(upstream_pad, path, downstream_pad);
    const std::string sink_key = element_name + "-sink";
    const std::string source_key = element_name + "-src";

    definition.modify_node(downstream_pad, [&](Node_info& node) { node.upstream = source_key; });

    add_generated_pad(definition, {sink_key, upstream_pad, element_name, "sink", path + "/sink",
                                   GST_PAD_ALWAYS, GST_PAD_SINK});

    definition.add_node(element_name);
    definition.modify_node(element_name,
                           [&](Node_info& node)
                           {
                               node.upstream = sink_key;
                               node.kind = Node_kind::element;
                           });

    Retain_ptr<GstElement> made;
    if (!Factory::create(config, element_name, path, errors, made))
        return false;
    GstElement* element = made.get();
    definition.elements.insert_or_assign(element_name, Element_info(std::move(made)));

    // The source pad of the new element takes over the queue wish of U.
    bool add_queue = false;
    definition.modify_pad(upstream_pad,
                          [&](Pad_info& pad) { add_queue = std::exchange(pad.add_queue, false); });
    add_generated_pad(definition, {source_key, element_name, element_name, "src", path + "/src",
                                   GST_PAD_ALWAYS, GST_PAD_SRC, add_queue});

    if (path.find("capsfilter") != std::string::npos)
    {
        const auto upstream_caps = definition.caps.find(upstream_pad);
        const auto downstream_caps = definition.caps.find(downstream_pad);
        if (upstream_caps != definition.caps.end())
            apply_caps(element, element_name, upstream_caps->second);
        if (downstream_caps != definition.caps.end())
            apply_caps(element, element_name, downstream_caps->second);
        if (upstream_caps != definition.caps.end() && downstream_caps != definition.caps.end())
        {
            errors.push_back("Fix caps merge @ Pipeline_manipulator");
            return false;
        }
    }
    return true;
}

void Pipeline_manipulator::run_passes(Gst_pipeline_config& config)
{
    Pipeline_definition& definition = config.definition;
    link_elements(definition, definition.errors);
    insert_caps_filters(definition, config, definition.errors);
    insert_queues(definition, config, definition.errors);
}

} // namespace keldo::ext::gst::core::pipeline

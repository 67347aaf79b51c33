/*
 * Stores and looks up the nodes, pads and elements of one pipeline in maps that refer to each
 * other by name, not by pointer. A step along the tree is thus a fresh lookup that can come back
 * null, and changes go through the modify functions, which do nothing for an unknown name.
 */
#include "keldo/ext/gst/core/pipeline_definition.h"

#include "keldo/util/split_text.h"

namespace keldo::ext::gst::core::pipeline
{

std::vector<std::string> split_path(const std::string& path)
{
    return keldo::util::split_text(path, '/');
}

void Pipeline_definition::add_node(const std::string& name)
{
    // An existing node keeps its upstream, path and kind, so adding it twice is harmless.
    nodes.try_emplace(name).first->second.name = name;
}

void Pipeline_definition::modify_node(const std::string& name,
                                      const std::function<void(Node_info&)>& modifier)
{
    const auto found = nodes.find(name);
    // The modifier must leave the name alone, as it has to stay equal to the map key.
    if (found != nodes.end())
        modifier(found->second);
}

void Pipeline_definition::add_pad(const std::string& name)
{
    Pad_info& pad = pads.try_emplace(name).first->second;
    pad.key = name;
    // Also applies to a pad that exists already: it loses its resolved direction but keeps its
    // element, presence and names.
    pad.direction = GST_PAD_UNKNOWN;
}

void Pipeline_definition::modify_pad(const std::string& name, const std::function<void(Pad_info&)>& modifier)
{
    const auto found = pads.find(name);
    if (found != pads.end())
        modifier(found->second);
}

void Pipeline_definition::update_path(Pad_info& pad)
{
    std::vector<std::string> parts = split_path(pad.path);
    // With pad name "src", "a/b/x" becomes "a/b/src", while "a/b" and "a/b/c/d" come out
    // unchanged. Call this again after changing the path or the pad name, since nothing else here
    // refreshes full_path.
    if (parts.size() == 3)
        parts[2] = pad.pad_name;
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        if (i)
            joined += '/';
        joined += parts[i];
    }
    pad.full_path = joined;
}

Pad_template Pipeline_definition::unique_template(const std::string& element_name, GstPadDirection direction)
{
    const Element_info* info = find_element(element_name);
    if (!info)
        return {};
    Pad_template found;
    for (GstPadTemplate* candidate : info->pad_templates())
    {
        if (GST_PAD_TEMPLATE_DIRECTION(candidate) != direction)
            continue;
        // Three matching templates give two error texts, and the caller still receives the third
        // template.
        if (found)
            errors.push_back("Element " + element_name +
                             " has more then one pad type, unable to auto resolve.");
        found = Pad_template(candidate);
    }
    return found;
}

const Node_info* Pipeline_definition::find_node(const std::string& name) const
{
    const auto found = nodes.find(name);
    return found == nodes.end() ? nullptr : &found->second;
}

const Pad_info* Pipeline_definition::find_pad(const std::string& key) const
{
    const auto found = pads.find(key);
    return found == pads.end() ? nullptr : &found->second;
}

const Element_info* Pipeline_definition::find_element(const std::string& name) const
{
    const auto found = elements.find(name);
    return found == elements.end() ? nullptr : &found->second;
}

const Node_info* Pipeline_definition::parent_of(const Node_info& node) const
{
    return find_node(node.upstream);
}

const Node_info* Pipeline_definition::node_below(const std::string& pad_key) const
{
    // Searches all nodes, as a node knows only its upstream. An empty key would match the root,
    // whose upstream is empty.
    for (const auto& [name, node] : nodes)
        if (node.upstream == pad_key)
            return &node;
    return nullptr;
}

} // namespace keldo::ext::gst::core::pipeline

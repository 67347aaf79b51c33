/*
 * Works out where a pad component sits from the nodes directly above and below it in the shared
 * model, and writes the owning element and the direction into its pad record. config_upstream does
 * this and runs the caller's caps step last, so that step already sees the resolved record.
 * caps_from_properties builds caps from initial values and the pad's template, and enter_caps
 * passes their ownership to the definition.
 */
#include "keldo/ext/gst/core/pad_resolution.h"

#include "keldo/ext/gst/core/element_info.h"

#include <exception>
#include <set>

namespace keldo::ext::gst::core::pipeline
{

namespace
{

// As "Capability" this text means no caps at all; as the value of a field it leaves just that
// field out.
const std::string auto_value = "-- auto --";

// The first text of the key; none for a missing key or one without texts.
const std::string* first_text(const keldo::cmp::Property_id_to_value_map& values, const std::string& key)
{
    const auto found = values.find(key);
    if (found == values.end() || found->second.values.empty())
        return nullptr;
    // Points into the map's entry, so it must not be used after the values change.
    return &found->second.values.front();
}

std::string structure_name(const Caps_structure& structure)
{
    // The result is compared with the "Capability" text for equality, so its form matters:
    // "video/x-raw(memory:DMABuf)" with features, the bare "video/x-raw" without.
    std::string name = gst_structure_get_name(structure.structure.get());
    if (structure.features)
    {
        gchar* features = gst_caps_features_to_string(structure.features.get());
        name += std::string("(") + features + ")";
        g_free(features);
    }
    return name;
}

std::string caps_text(const GstCaps* caps)
{
    gchar* text = gst_caps_to_string(caps);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

} // namespace

const Pad_info* upstream_pad_record(const Pipeline_definition& definition, const std::string& id)
{
    const Pad_info* pad = definition.find_pad(id);
    if (!pad)
        return nullptr;
    const Node_info* node = definition.find_node(pad->key);
    // The upstream name is looked up among the pads, so an upstream node without a pad record,
    // such as an element, gives null.
    return node ? definition.find_pad(node->upstream) : nullptr;
}

const Pad_info* downstream_pad_record(const Pipeline_definition& definition, const std::string& id)
{
    const Pad_info* pad = definition.find_pad(id);
    if (!pad)
        return nullptr;
    const Node_info* below = definition.node_below(pad->key);
    return below ? definition.find_pad(below->name) : nullptr;
}

const Node_info* parent_node(const Pipeline_definition& definition, const std::string& id)
{
    const Node_info* node = definition.find_node(id);
    return node ? definition.parent_of(*node) : nullptr;
}

const Node_info* first_child_node(const Pipeline_definition& definition, const std::string& id)
{
    return definition.node_below(id);
}

bool config_upstream(Gst_pipeline_config& config, const std::string& id,
                     const std::function<void()>& config_gst_caps, const std::string& upstream_error_prefix)
{
    Pipeline_definition& definition = config.definition;
    try
    {
        const Pad_info* up = upstream_pad_record(definition, id);
        const Pad_info* down = downstream_pad_record(definition, id);
        // Tested before the two cases below, which can then rely on at most one pad neighbour
        // being present.
        if (up && down)
        {
            definition.errors.push_back("To manny consecutive pads: " + up->key + " -> " + id + " -> " +
                                        down->key);
            return false;
        }
        const auto place = [&](const std::string& element, GstPadDirection direction)
        {
            // Both uses below need a pad neighbour, which is found only if the id has a pad record
            // itself, so modify_pad has an entry to change. Should the caps step throw, the
            // element and direction written here remain.
            definition.modify_pad(id,
                                  [&](Pad_info& pad)
                                  {
                                      pad.element = element;
                                      pad.direction = direction;
                                  });
            config_gst_caps();
            return true;
        };
        // Take the chain element q, pad a, pad b, element s. Resolving a finds q above and pad b
        // below, so a is the source pad of q. Resolving b finds pad a above and s as its first
        // child, so b is the sink pad of s.
        const Node_info* parent = parent_node(definition, id);
        if (parent && parent->kind == Node_kind::element && down)
            return place(parent->name, GST_PAD_SRC);
        if (up)
            if (const Node_info* child = first_child_node(definition, id);
                child && child->kind == Node_kind::element)
                return place(child->name, GST_PAD_SINK);
        definition.errors.push_back("Pad: " + id + " failed @ config_upstream.");
        return false;
    }
    catch (const std::exception& e)
    {
        // The three parts are joined without separators, so the prefix has to bring its own.
        definition.errors.push_back(upstream_error_prefix + id + e.what());
        return false;
    }
}

GstCaps* caps_from_properties(GstPad* pad, const keldo::cmp::Property_id_to_value_map& values)
{
    const std::string* capability = first_text(values, "Capability");
    const std::string cap = capability ? *capability : std::string();
    if (cap == auto_value || !pad)
        return nullptr;
    const Retain_ptr<GstPadTemplate> pad_template = gst_pad_template_of(pad);
    if (!pad_template)
        return nullptr;
    const std::vector<Caps_structure> structures = template_caps_structures(pad_template.get());
    // Points into the vector above, which must therefore live until the fields have been read.
    const Caps_structure* chosen = nullptr;
    for (const Caps_structure& structure : structures)
        if (structure_name(structure) == cap)
        {
            chosen = &structure;
            break;
        }
    if (!chosen)
        return nullptr;

    std::set<std::string> pieces;
    const GstStructure* structure = chosen->structure.get();
    const gint fields = gst_structure_n_fields(structure);
    for (gint i = 0; i < fields; ++i)
    {
        const std::string name = gst_structure_nth_field_name(structure, static_cast<guint>(i));
        const std::string* value = first_text(values, name);
        if (name == "Capability" || !value || *value == auto_value)
            continue;
        // Each field is parsed on its own, so a value that GStreamer cannot read costs that one
        // field and not the whole caps.
        GstCaps* parsed = gst_caps_from_string((cap + "," + name + "=" + *value).c_str());
        if (!parsed)
            continue;
        // Printing gives GStreamer's typed form. A width of 640 comes back as "video/x-raw,
        // width=(int)640", which splits into "video/x-raw", dropped as equal to cap, and "
        // width=(int)640", kept with its leading space.
        const std::string printed = caps_text(parsed);
        gst_caps_unref(parsed);
        std::string::size_type start = 0;
        while (true)
        {
            const std::string::size_type comma = printed.find(',', start);
            const std::string piece =
                printed.substr(start, comma == std::string::npos ? comma : comma - start);
            if (piece != cap)
                pieces.insert(piece);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    // The set yields the pieces in byte order, whatever the order of the fields: height 480 and
    // width 640 give "video/x-raw, height=(int)480, width=(int)640". Without pieces the caps are
    // the bare structure name.
    std::string joined = cap;
    for (const std::string& piece : pieces)
        joined += "," + piece;
    return gst_caps_from_string(joined.c_str());
}

void enter_caps(Pipeline_definition& definition, const std::string& key, GstCaps* caps)
{
    if (!caps)
        return;
    // The first entry under a key wins. The map holds only a plain pointer, so the reference has
    // to go into kept_caps as well, or nothing would release it.
    if (!definition.caps.emplace(key, caps).second)
    {
        gst_caps_unref(caps);
        return;
    }
    definition.kept_caps.emplace_back(caps);
}

} // namespace keldo::ext::gst::core::pipeline

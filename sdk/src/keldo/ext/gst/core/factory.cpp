/*
 * Makes GStreamer elements from a two-part path and looks up pads on element records. For an
 * element the path is split into plugin and feature text, the plugin is sought in the
 * configuration's list, and its features in the registry are tried in order until one matches.
 * Each way to fail adds one text to errors and returns false, so a caller can gather several
 * problems before it gives up.
 */
#include "keldo/ext/gst/core/factory.h"

#include "keldo/ext/gst/core/gst_pipeline_config.h"
#include "keldo/ext/gst/core/views.h"

namespace keldo::ext::gst::core::pipeline
{
namespace
{

// Whether the feature is meant by the text: by name, or for an element
// factory by a long name that contains it.
bool feature_matches(GstPluginFeature* feature, const std::string& text)
{
    // Both tests are case-sensitive. With a long name of "Queue", the text "eue" matches, while
    // "queue" matches only as the feature's own name.
    if (text == gst_plugin_feature_get_name(feature))
        return true;
    if (!GST_IS_ELEMENT_FACTORY(feature))
        return false;
    const char* long_name =
        gst_element_factory_get_metadata(GST_ELEMENT_FACTORY(feature), GST_ELEMENT_METADATA_LONGNAME);
    return long_name && std::string(long_name).find(text) != std::string::npos;
}

} // namespace

bool Factory::create(const Gst_pipeline_config& config, const std::string& name, const std::string& path,
                     std::vector<std::string>& errors, Retain_ptr<GstElement>& element)
{
    const std::vector<std::string> parts = split_path(path);
    // An empty part would let the empty feature text match every long name.
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty())
    {
        errors.push_back("Factory::create: element has invalid path: " + path);
        return false;
    }
    const std::string& plugin_name = parts[0];
    const std::string& feature_text = parts[1];

    // The configuration's list dates from its construction, so a plugin registered later is
    // refused here even if the registry knows it by now.
    GstPlugin* plugin = nullptr;
    for (GstPlugin* candidate : config.plugins())
        if (plugin_name == gst_plugin_get_name(candidate))
        {
            plugin = candidate;
            break;
        }
    if (!plugin)
    {
        errors.push_back("Factory::create: could not find plugin: " + plugin_name);
        return false;
    }

    GList* features = gst_registry_get_feature_list_by_plugin(gst_registry_get(), plugin_name.c_str());
    GstPluginFeature* feature = nullptr;
    for (GList* f = features; f; f = f->next)
        if (feature_matches(static_cast<GstPluginFeature*>(f->data), feature_text))
        {
            // The list holds references to its features, so the match takes one of its own before
            // the list is freed below.
            feature = static_cast<GstPluginFeature*>(gst_object_ref(f->data));
            break;
        }
    gst_plugin_feature_list_free(features);
    if (!feature)
    {
        errors.push_back("Factory: could not find feature: " + feature_text);
        return false;
    }
    // Takes over that reference without adding another, so each return from here on drops it once.
    Retain_ptr<GstPluginFeature> held = Retain_ptr<GstPluginFeature>::adopt(feature);
    if (!GST_IS_ELEMENT_FACTORY(feature))
    {
        errors.push_back(std::string("Factory: feature ") + gst_plugin_feature_get_name(feature) +
                         " is not an element factory.");
        return false;
    }

    Retain_ptr<GstElement> made = create_element(GST_ELEMENT_FACTORY(feature), name);
    if (!made)
    {
        errors.push_back("Factory: failed to create element(" + name + ") from factory.");
        return false;
    }
    // Written last, so a failed call leaves the caller's element as it was.
    element = std::move(made);
    return true;
}

bool Factory::find_pad(const Element_info& element, const std::string& pad_path,
                       std::vector<std::string>& errors, GstPad*& pad)
{
    const std::vector<std::string> parts = split_path(pad_path);
    // Writes pad in both outcomes: a failed lookup leaves it null, not at its earlier value.
    pad = element.pad(parts.back());
    if (pad)
        return true;
    errors.push_back("Factory::create: Could not find pad with name: " + pad_path + " for element: ?");
    return false;
}

} // namespace keldo::ext::gst::core::pipeline

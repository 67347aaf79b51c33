#include "keldo/ext/gst/core/element_info.h"

#include <cstring>

namespace keldo::ext::gst::core::pipeline
{

GstPadDirection Pad_template::direction() const
{
    return template_ ? GST_PAD_TEMPLATE_DIRECTION(template_) : GST_PAD_UNKNOWN;
}

GstPadPresence Pad_template::presence() const
{
    return template_ ? GST_PAD_TEMPLATE_PRESENCE(template_) : GST_PAD_ALWAYS;
}

std::string Pad_template::name_template() const
{
    if (!template_)
        return "Pad_template/GstPadTemplate* is null";
    const char* name = GST_PAD_TEMPLATE_NAME_TEMPLATE(template_);
    return name ? name : "";
}

Element_info::Element_info(Retain_ptr<GstElement> element) : element_(std::move(element))
{
    GstElement* e = element_.get();
    if (!e)
        return;
    for (const GList* t = gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(e)); t; t = t->next)
        pad_templates_.push_back(static_cast<GstPadTemplate*>(t->data));
    GST_OBJECT_LOCK(e);
    for (const GList* p = e->pads; p; p = p->next)
        pads_.push_back(Retain_ptr<GstPad>::retain(static_cast<GstPad*>(p->data)));
    GST_OBJECT_UNLOCK(e);
    guint count = 0;
    property_array_.reset(g_object_class_list_properties(G_OBJECT_GET_CLASS(e), &count));
    properties_.assign(property_array_.get(), property_array_.get() + count);
}

GstPad* Element_info::pad(const std::string& name) const
{
    for (const auto& pad : pads_)
        if (GST_OBJECT_NAME(pad.get()) && name == GST_OBJECT_NAME(pad.get()))
            return pad.get();
    return nullptr;
}

Retain_ptr<GstPadTemplate> gst_pad_template_of(GstPad* pad)
{
    if (!pad)
        return {};
    if (GstPadTemplate* own = gst_pad_get_pad_template(pad))
        return Retain_ptr<GstPadTemplate>::adopt(own);
    GstElement* parent = gst_pad_get_parent_element(pad);
    if (!parent)
        return {};
    Retain_ptr<GstElement> held = Retain_ptr<GstElement>::adopt(parent);
    GstElementClass* element_class = GST_ELEMENT_GET_CLASS(parent);
    gchar* name = gst_pad_get_name(pad);
    GstPadTemplate* found = gst_element_class_get_pad_template(element_class, name);
    if (!found)
        for (const GList* t = gst_element_class_get_pad_template_list(element_class); t; t = t->next)
        {
            auto* candidate = static_cast<GstPadTemplate*>(t->data);
            const char* name_template = GST_PAD_TEMPLATE_NAME_TEMPLATE(candidate);
            if (name_template && name && std::strcmp(name_template, name) == 0)
            {
                found = candidate;
                break;
            }
        }
    g_free(name);
    return Retain_ptr<GstPadTemplate>::retain(found);
}

std::vector<Caps_structure> template_caps_structures(GstPadTemplate* pad_template)
{
    std::vector<Caps_structure> result;
    if (!pad_template)
        return result;
    GstCaps* caps = gst_pad_template_get_caps(pad_template);
    if (!caps)
        return result;
    if (!gst_caps_is_any(caps))
        for (guint i = 0; i < gst_caps_get_size(caps); ++i)
        {
            Caps_structure entry;
            entry.structure.reset(gst_structure_copy(gst_caps_get_structure(caps, i)));
            GstCapsFeatures* features = gst_caps_get_features(caps, i);
            if (features && (gst_caps_features_is_any(features) ||
                             !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)))
                entry.features.reset(gst_caps_features_copy(features));
            result.push_back(std::move(entry));
        }
    gst_caps_unref(caps);
    return result;
}

} // namespace keldo::ext::gst::core::pipeline

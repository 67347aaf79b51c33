/*
 * Wraps GStreamer registry, plugin, factory, caps and pad handles in views that mostly ask
 * GStreamer on first use and keep the answer. The const accessors fill optional members, so later
 * calls return the stored value, and references they return point into the view itself.
 * Plugin_list and Plugin keep the GLib lists they fetched until destruction, which keeps the
 * listed objects alive for the pointers taken from them. create_element and discovery_parameters
 * stand apart: one makes an element, the other selects the properties worth offering.
 */
#include "keldo/ext/gst/core/views.h"

namespace keldo::ext::gst::core
{
namespace
{
// GStreamer getters may return null for a missing text, and a std::string must not be built from
// null.
std::string text_of(const gchar* text)
{
    return text ? std::string(text) : std::string();
}
} // namespace

// The returned list carries a reference on each plugin, so the pointers collected here stay valid
// while this object lives.
Plugin_list::Plugin_list() : list_(gst_registry_get_plugin_list(gst_registry_get()))
{
    for (GList* p = list_; p; p = p->next)
        plugins_.push_back(static_cast<GstPlugin*>(p->data));
}

Plugin_list::~Plugin_list()
{
    // Releases both the list and its plugin references; a plugin pointer kept beyond this point
    // needs a reference of its own.
    gst_plugin_list_free(list_);
}

bool Plugin_feature::is_element_factory() const
{
    // The optional tells "not asked yet" from a stored false, so a negative answer is cached too.
    if (!is_factory_)
        is_factory_ = GST_IS_ELEMENT_FACTORY(feature_) != FALSE;
    return *is_factory_;
}

GstElementFactory* Plugin_feature::factory() const
{
    // The type test guards the cast: a feature that is not an element factory, such as a
    // typefinder, gives null.
    return is_element_factory() ? GST_ELEMENT_FACTORY(feature_) : nullptr;
}

const std::string& Plugin_feature::name() const
{
    if (!name_)
        name_ = text_of(GST_OBJECT_NAME(feature_));
    return *name_;
}

std::uint32_t Plugin_feature::rank() const
{
    // The rank is a snapshot from the first call; a later change in the registry does not show in
    // this view.
    if (!rank_)
        rank_ = gst_plugin_feature_get_rank(feature_);
    return *rank_;
}

GstPlugin* Plugin_feature::plugin() const
{
    // GStreamer returns a reference that the caller owns, so it is adopted. Taking another would
    // leak the plugin.
    if (!plugin_)
        plugin_ = Retain_ptr<GstPlugin>::adopt(gst_plugin_feature_get_plugin(feature_));
    return plugin_->get();
}

Plugin::Plugin(GstPlugin* plugin)
    : plugin_(plugin),
      feature_list_(gst_registry_get_feature_list_by_plugin(gst_registry_get(), gst_plugin_get_name(plugin)))
{
    // The feature views are built from pointers whose references belong to feature_list_, so that
    // list is freed only in the destructor.
    for (GList* f = feature_list_; f; f = f->next)
        features_.emplace_back(static_cast<GstPluginFeature*>(f->data));
}

Plugin::~Plugin()
{
    gst_plugin_feature_list_free(feature_list_);
}

// The slot and the getter must belong together, since the slot is filled once and never checked
// against the getter. A null answer is stored as empty text, as for a plugin without a release
// date, and is not asked for again.
const std::string& Plugin::fetch(std::optional<std::string>& slot, const gchar* (*getter)(GstPlugin*)) const
{
    if (!slot)
        slot = text_of(getter(plugin_));
    return *slot;
}

const std::string& Plugin::name() const
{
    return fetch(name_, &gst_plugin_get_name);
}
const std::string& Plugin::description() const
{
    return fetch(description_, &gst_plugin_get_description);
}
const std::string& Plugin::filename() const
{
    return fetch(filename_, &gst_plugin_get_filename);
}
const std::string& Plugin::version() const
{
    return fetch(version_, &gst_plugin_get_version);
}
const std::string& Plugin::license() const
{
    return fetch(license_, &gst_plugin_get_license);
}
const std::string& Plugin::source_module() const
{
    return fetch(source_, &gst_plugin_get_source);
}
const std::string& Plugin::release_date() const
{
    return fetch(release_date_, &gst_plugin_get_release_date_string);
}
const std::string& Plugin::package() const
{
    return fetch(package_, &gst_plugin_get_package);
}
const std::string& Plugin::origin() const
{
    return fetch(origin_, &gst_plugin_get_origin);
}

Retain_ptr<GstElement> create_element(GstElementFactory* factory, const std::string& name)
{
    if (!factory)
        return {};
    const gchar* plugin_name = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory));
    if (!plugin_name)
        return {};
    GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), plugin_name);
    if (!plugin)
        return {};
    // The registry lookup returned an owned reference; holding it here releases it on every way
    // out below.
    const Retain_ptr<GstPlugin> held = Retain_ptr<GstPlugin>::adopt(plugin);
    // A plugin that was not loaded from a file has no filename, so its factories yield an empty
    // handle instead of an element.
    if (!gst_plugin_get_filename(plugin))
        return {};
    return Retain_ptr<GstElement>::adopt(gst_element_factory_create(factory, name.c_str()));
}

const std::string& Element_factory::fetch(std::optional<std::string>& slot, const char* key) const
{
    if (!slot)
        slot = text_of(gst_element_factory_get_metadata(factory_, key));
    return *slot;
}

const std::string& Element_factory::long_name() const
{
    return fetch(long_name_, GST_ELEMENT_METADATA_LONGNAME);
}
const std::string& Element_factory::klass() const
{
    return fetch(klass_, GST_ELEMENT_METADATA_KLASS);
}
const std::string& Element_factory::description() const
{
    return fetch(description_, GST_ELEMENT_METADATA_DESCRIPTION);
}
const std::string& Element_factory::author() const
{
    return fetch(author_, GST_ELEMENT_METADATA_AUTHOR);
}

const std::string& Caps_field::name() const
{
    if (!name_)
        name_ = text_of(g_quark_to_string(id_));
    return *name_;
}

Caps_structure::Caps_structure(const GstStructure* structure, const GstCapsFeatures* features)
    : structure_(structure)
{
    // Features are kept only when they say more than plain system memory. A null features_
    // therefore covers both no features and the default, and display_name adds no suffix for it.
    if (features && (gst_caps_features_is_any(features) ||
                     !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)))
        features_ = features;
}

const std::string& Caps_structure::display_name() const
{
    if (!display_name_)
    {
        // A "video/x-raw" structure with the feature "memory:DMABuf" reads
        // "video/x-raw(memory:DMABuf)"; without kept features it stays "video/x-raw".
        std::string name = text_of(gst_structure_get_name(structure_));
        if (features_)
        {
            // This string is newly allocated, so it is copied into the name and then freed.
            gchar* text = gst_caps_features_to_string(features_);
            name += "(" + text_of(text) + ")";
            g_free(text);
        }
        display_name_ = std::move(name);
    }
    return *display_name_;
}

const std::vector<Caps_field>& Caps_structure::fields() const
{
    if (!fields_)
    {
        // The vector is created before the walk, so a structure without fields is cached as an
        // empty list and not walked again.
        fields_.emplace();
        // A lambda without captures converts to the C callback type, so the vector travels through
        // the user data pointer. Returning TRUE keeps the walk going to the last field.
        gst_structure_foreach(
            structure_,
            [](GQuark id, const GValue* value, gpointer fields) -> gboolean
            {
                static_cast<std::vector<Caps_field>*>(fields)->emplace_back(id, value);
                return TRUE;
            },
            &*fields_);
    }
    return *fields_;
}

const std::string& Pad_template::name() const
{
    if (!name_)
        name_ = template_.name_template();
    return *name_;
}

int Pad_template::direction() const
{
    if (!direction_)
        direction_ = static_cast<int>(template_.direction());
    return *direction_;
}

int Pad_template::presence() const
{
    if (!presence_)
        presence_ = static_cast<int>(template_.presence());
    return *presence_;
}

const std::vector<Caps_structure>& Pad_template::caps_structures() const
{
    if (!structures_)
    {
        // The structure views borrow from copies that this view keeps.
        owned_structures_ = pipeline::template_caps_structures(template_.get());
        // The views take raw pointers into owned_structures_, so that member must be filled first
        // and left unchanged as long as the views exist.
        structures_.emplace();
        for (const auto& entry : owned_structures_)
            structures_->emplace_back(entry.structure.get(), entry.features.get());
    }
    return *structures_;
}

const std::string& Pad::name() const
{
    if (!name_)
    {
        // gst_object_get_name returns a copy that the caller must free, unlike the GST_OBJECT_NAME
        // macro used for features.
        gchar* name = gst_object_get_name(GST_OBJECT(pad_));
        name_ = text_of(name);
        g_free(name);
    }
    return *name_;
}

int Pad::direction() const
{
    // Asked of the pad on each call, not cached like the name.
    return static_cast<int>(gst_pad_get_direction(pad_));
}

GstPadTemplate* Pad::pad_template() const
{
    if (!template_)
        template_ = pipeline::gst_pad_template_of(pad_);
    return template_->get();
}

std::vector<properties::Property_record> discovery_parameters(const pipeline::Element_info& element)
{
    std::vector<properties::Property_record> selected;
    selected.reserve(element.properties().size());
    for (GParamSpec* spec : element.properties())
    {
        // The tests are methods of the record, so it is built in place first and removed again if
        // the property is read-only or comes from a base class. The kept records stay in the
        // element's property order.
        selected.emplace_back(spec);
        if (!selected.back().writable() || selected.back().declared_by_base_class())
            selected.pop_back();
    }
    return selected;
}

} // namespace keldo::ext::gst::core

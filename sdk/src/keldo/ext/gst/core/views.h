// Read-only views of the GStreamer registry for the inspection printout and
// the element discoverer: plugins, their features, element factories, pad
// templates, pads and caps structures. Each view fetches a fact on first
// request and answers later requests from its copy; texts that GStreamer does
// not have are empty.
#pragma once

#include "keldo/ext/gst/core/element_info.h"
#include "keldo/ext/gst/core/properties/element_property.h"
#include "keldo/ext/gst/retain_ptr.h"

#include <gst/gst.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldo::ext::gst::core
{

// The default registry's plugins, in registry order, taken once.
class Plugin_list
{
  public:
    Plugin_list();
    ~Plugin_list();
    Plugin_list(const Plugin_list&) = delete;
    Plugin_list& operator=(const Plugin_list&) = delete;

    const std::vector<GstPlugin*>& plugins() const { return plugins_; }

  private:
    GList* list_ = nullptr;
    std::vector<GstPlugin*> plugins_;
};

class Plugin_feature
{
  public:
    explicit Plugin_feature(GstPluginFeature* feature) : feature_(feature) {}

    GstPluginFeature* get() const { return feature_; }
    bool is_element_factory() const;
    // Null for any other kind of feature.
    GstElementFactory* factory() const;
    const std::string& name() const;
    std::uint32_t rank() const;
    // The plugin that registered the feature; null when it is gone.
    GstPlugin* plugin() const;

  private:
    GstPluginFeature* feature_;
    mutable std::optional<bool> is_factory_;
    mutable std::optional<std::string> name_;
    mutable std::optional<std::uint32_t> rank_;
    mutable std::optional<Retain_ptr<GstPlugin>> plugin_;
};

class Plugin
{
  public:
    // Takes the plugin's features from the registry at once.
    explicit Plugin(GstPlugin* plugin);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    GstPlugin* get() const { return plugin_; }
    const std::string& name() const;
    const std::string& description() const;
    const std::string& filename() const;
    const std::string& version() const;
    const std::string& license() const;
    const std::string& source_module() const;
    const std::string& release_date() const;
    const std::string& package() const;
    const std::string& origin() const;
    const std::vector<Plugin_feature>& features() const { return features_; }

  private:
    const std::string& fetch(std::optional<std::string>& slot, const gchar* (*getter)(GstPlugin*)) const;

    GstPlugin* plugin_;
    GList* feature_list_ = nullptr;
    std::vector<Plugin_feature> features_;
    mutable std::optional<std::string> name_, description_, filename_, version_, license_, source_,
        release_date_, package_, origin_;
};

// The element an element factory makes, named as given, only when the
// factory's plugin is found in the registry by its name and has a file: a
// statically registered plugin yields none. Null when nothing is made.
Retain_ptr<GstElement> create_element(GstElementFactory* factory, const std::string& name);

class Element_factory
{
  public:
    explicit Element_factory(GstElementFactory* factory) : factory_(factory) {}

    GstElementFactory* get() const { return factory_; }
    const std::string& long_name() const;
    const std::string& klass() const;
    const std::string& description() const;
    const std::string& author() const;
    Retain_ptr<GstElement> create(const std::string& name) const { return create_element(factory_, name); }

  private:
    const std::string& fetch(std::optional<std::string>& slot, const char* key) const;

    GstElementFactory* factory_;
    mutable std::optional<std::string> long_name_, klass_, description_, author_;
};

// One field of a caps structure: its name and the structure's own value.
class Caps_field
{
  public:
    Caps_field(GQuark id, const GValue* value) : id_(id), value_(value) {}

    const std::string& name() const;
    const GValue* value() const { return value_; }

  private:
    GQuark id_;
    const GValue* value_;
    mutable std::optional<std::string> name_;
};

// One structure of a caps with its caps features, which are shown only when
// they are ANY or other than system memory. Borrows both.
class Caps_structure
{
  public:
    Caps_structure(const GstStructure* structure, const GstCapsFeatures* features);

    const GstStructure* get() const { return structure_; }
    // "video/x-raw", or with shown features "video/x-raw(memory:NVMM)".
    const std::string& display_name() const;
    // In the structure's own order.
    const std::vector<Caps_field>& fields() const;

  private:
    const GstStructure* structure_;
    const GstCapsFeatures* features_ = nullptr;
    mutable std::optional<std::string> display_name_;
    mutable std::optional<std::vector<Caps_field>> fields_;
};

class Pad_template
{
  public:
    static constexpr int unknown = 0, src = 1, sink = 2;
    static constexpr int always = 0, sometimes = 1, request = 2;

    explicit Pad_template(GstPadTemplate* pad_template) : template_(pad_template) {}

    GstPadTemplate* get() const { return template_.get(); }
    // A null template answers "Pad_template/GstPadTemplate* is null".
    const std::string& name() const;
    int direction() const;
    int presence() const;
    // None when the caps are missing, ANY or empty.
    const std::vector<Caps_structure>& caps_structures() const;

  private:
    pipeline::Pad_template template_;
    mutable std::optional<std::string> name_;
    mutable std::optional<int> direction_;
    mutable std::optional<int> presence_;
    mutable std::vector<pipeline::Caps_structure> owned_structures_;
    mutable std::optional<std::vector<Caps_structure>> structures_;
};

class Pad
{
  public:
    explicit Pad(GstPad* pad) : pad_(pad) {}

    GstPad* get() const { return pad_; }
    const std::string& name() const;
    int direction() const;
    // Its own template, else the template of its element's class whose name
    // template is the pad's name, else null. The pad is left as it is.
    GstPadTemplate* pad_template() const;

  private:
    GstPad* pad_;
    mutable std::optional<std::string> name_;
    mutable std::optional<Retain_ptr<GstPadTemplate>> template_;
};

// The properties of the element that a discovered component offers:
// writable ones that the element's own classes declare (not GObject,
// GstObject or GstPad), in class order, with their types' initial values.
std::vector<properties::Property_record> discovery_parameters(const pipeline::Element_info& element);

} // namespace keldo::ext::gst::core

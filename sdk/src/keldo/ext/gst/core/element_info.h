// The element record of the shared pipeline model and the pad-template helpers
// that the element, pad and context components share.
#pragma once

#include "keldo/ext/gst/retain_ptr.h"

#include <gst/gst.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

// A view of a GstPadTemplate: direction, presence and name template. A
// missing template answers the name "Pad_template/GstPadTemplate* is null",
// direction unknown and presence always.
class Pad_template
{
  public:
    Pad_template() = default;
    explicit Pad_template(GstPadTemplate* pad_template) : template_(pad_template) {}

    GstPadTemplate* get() const { return template_; }
    explicit operator bool() const { return template_ != nullptr; }

    GstPadDirection direction() const;
    GstPadPresence presence() const;
    std::string name_template() const;

  private:
    GstPadTemplate* template_ = nullptr;
};

// The record kept per element node: the element (one reference, released with
// the record), its class's pad templates and its pads at the time the record
// was made, in order, its param specs, and a cached text for
// whoever wants one.
class Element_info
{
  public:
    // Takes over the reference (a floating one is sunk).
    explicit Element_info(Retain_ptr<GstElement> element);

    Element_info(Element_info&&) = default;
    Element_info& operator=(Element_info&&) = default;

    GstElement* element() const { return element_.get(); }
    const std::vector<GstPadTemplate*>& pad_templates() const { return pad_templates_; }
    const std::vector<Retain_ptr<GstPad>>& pads() const { return pads_; }
    const std::vector<GParamSpec*>& properties() const { return properties_; }

    // The first pad, in order, whose name is exactly the given one; none: null.
    GstPad* pad(const std::string& name) const;

    std::optional<std::string> text;

  private:
    struct Free_specs
    {
        void operator()(GParamSpec** specs) const { g_free(specs); }
    };

    Retain_ptr<GstElement> element_;
    std::vector<GstPadTemplate*> pad_templates_;
    std::vector<Retain_ptr<GstPad>> pads_;
    std::unique_ptr<GParamSpec*, Free_specs> property_array_;
    std::vector<GParamSpec*> properties_;
};

// The template of a pad: its own, else GStreamer's lookup in its element's
// class, else the first template of that class whose name template equals the
// pad's name, else none. The reference returned is the caller's.
Retain_ptr<GstPadTemplate> gst_pad_template_of(GstPad* pad);

// One structure of a template's caps, with its caps features when they are
// ANY or anything else than system memory.
struct Caps_structure
{
    struct Free_structure
    {
        void operator()(GstStructure* s) const { gst_structure_free(s); }
    };
    struct Free_features
    {
        void operator()(GstCapsFeatures* f) const { gst_caps_features_free(f); }
    };

    std::unique_ptr<GstStructure, Free_structure> structure;
    std::unique_ptr<GstCapsFeatures, Free_features> features;
};

// Copies of the structures of the template's caps, in caps order; empty when
// the template or its caps are missing, ANY, or empty.
std::vector<Caps_structure> template_caps_structures(GstPadTemplate* pad_template);

} // namespace keldo::ext::gst::core::pipeline

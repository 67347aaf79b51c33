// Factory: GStreamer elements made from a path of plugin and feature name
// ("coreelements/queue"), and pads of elements found by path. Used by the
// element components, the definition passes and the pad creation.
#pragma once

#include "keldo/ext/gst/core/element_info.h"
#include "keldo/ext/gst/retain_ptr.h"

#include <gst/gst.h>

#include <string>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

class Gst_pipeline_config;

class Factory
{
  public:
    // An element named `name` from the feature of the path's plugin (among the
    // configuration's plugins) whose name equals the feature text or, for an
    // element factory, whose long name contains it; the first such in the
    // registry's order. False with a text in errors when the path does not
    // have exactly two non-empty parts or nothing is found or made.
    static bool create(const Gst_pipeline_config& config, const std::string& name, const std::string& path,
                       std::vector<std::string>& errors, Retain_ptr<GstElement>& element);

    // The element's first pad named as the last part of the pad path.
    static bool find_pad(const Element_info& element, const std::string& pad_path,
                         std::vector<std::string>& errors, GstPad*& pad);
};

} // namespace keldo::ext::gst::core::pipeline

// Human-readable descriptions of the process's GStreamer registry: the
// printout of the option gst-inspect, and the blocks from which the element
// discoverer builds the display texts of its devices.
#pragma once

#include "keldo/ext/gst/core/element_info.h"
#include "keldo/ext/gst/core/properties/element_property.h"
#include "keldo/ext/gst/core/views.h"

#include <ostream>
#include <string>
#include <vector>

namespace keldo::xtn::gstreamer
{

namespace core = keldo::ext::gst::core;

class Inspection_printer
{
  public:
    // No names: one line per feature of every plugin. Names: the first
    // feature that a name selects (by name, or by part of an element
    // factory's long name) with its details, and nothing more; with no such
    // feature, every plugin of such a name with its element list.
    static void print_registry(std::ostream& out, const std::vector<std::string>& names);

    // The factory block (element factories only), the plugin block of the
    // feature's plugin, one line end.
    static void print_feature_details(std::ostream& out, const core::Plugin_feature& feature);
    static void print_plugin_details(std::ostream& out, const core::Plugin& plugin);
    // Pad templates, pads and readable properties of a live element.
    static void print_element_block(std::ostream& out, const core::pipeline::Element_info& element);
    // Creates one element of the factory, prints its block and releases it;
    // prints nothing when none can be made.
    static void print_element_details(std::ostream& out, const core::Element_factory& factory);
    static void print_pad_template(std::ostream& out, const core::Pad_template& pad_template);
    static void print_property(std::ostream& out, const core::properties::Property_record& property);
};

} // namespace keldo::xtn::gstreamer

// Linking two elements, with a Warning on the SDK's log when GStreamer refuses.
#pragma once

#include <gst/gst.h>

namespace keldo::ext::gst
{

// gst_element_link of the two; on failure the Warning "Failed to link sink %s
// and source %s." (downstream name, then upstream name; empty for a missing
// element or name) and false. Throws nothing.
bool link_elements(GstElement* upstream, GstElement* downstream) noexcept;

// The same through gst_element_link_filtered with the filter caps (none: no filter).
bool link_elements_filtered(GstElement* upstream, GstElement* downstream, GstCaps* caps) noexcept;

} // namespace keldo::ext::gst

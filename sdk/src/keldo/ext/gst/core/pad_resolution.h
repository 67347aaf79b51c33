// How a pad component finds its place: its direction and element from its
// neighbours in the shared model, and the caps it asks for from its initial
// values. One implementation for the source and the sink pad.
#pragma once

#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/ext/gst/core/gst_pipeline_config.h"

#include <gst/gst.h>

#include <functional>
#include <string>

namespace keldo::ext::gst::core::pipeline
{

// The pad record of the node that the pad id hangs off; null when any step
// of the way is missing.
const Pad_info* upstream_pad_record(const Pipeline_definition& definition, const std::string& id);
// The pad record of the first node (in key order) that hangs off the pad id.
const Pad_info* downstream_pad_record(const Pipeline_definition& definition, const std::string& id);
// The node that the id's node hangs off.
const Node_info* parent_node(const Pipeline_definition& definition, const std::string& id);
// The first node, in key order, hanging off the id.
const Node_info* first_child_node(const Pipeline_definition& definition, const std::string& id);

// Resolves the pad id: with a pad below it and an element above it, the
// source pad of that element; else, with a pad above it and an element as
// its first child, the sink pad of that element; then runs config_gst_caps
// and gives true. Anything else is a text in the definition's errors and
// false: three pads in a row ("To manny consecutive pads: up -> id ->
// down"), no resolvable place ("Pad: id failed @ config_upstream."), or a
// standard exception (upstream_error_prefix + id + its text).
bool config_upstream(Gst_pipeline_config& config, const std::string& id,
                     const std::function<void()>& config_gst_caps, const std::string& upstream_error_prefix);

// The caps that the initial values ask of the pad: the structure of the pad
// template named by "Capability" (with its caps features in brackets), with
// each of its fields that the values give (not "-- auto --"); the caller
// owns them. Null when "Capability" is "-- auto --", absent or names no
// structure of the template, when the pad has no template, or when the
// result does not parse. Never throws for any text.
GstCaps* caps_from_properties(GstPad* pad, const keldo::cmp::Property_id_to_value_map& values);

// Enters the caps under the key unless the key has caps already; the
// definition keeps what it takes (released with it), the rest is released.
void enter_caps(Pipeline_definition& definition, const std::string& key, GstCaps* caps);

} // namespace keldo::ext::gst::core::pipeline

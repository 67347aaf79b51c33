// Pad_manipulator: the GStreamer pads of a definition made, found and linked
// as its pad edges demand; sometimes pads are linked when GStreamer adds them.
// Every text goes to the definition's errors.
#pragma once

#include <gst/gst.h>

namespace keldo::ext::gst::core::pipeline
{

class Pipeline_definition;
struct Sometimes_pad;

class Pad_manipulator
{
  public:
    // For every pad of the presence, in key order: always pads are found on
    // their element and kept in created_pads, sometimes pads get a
    // Sometimes_pad record, request pads are requested from their element's
    // template of the pad's name. False at the first pad that fails.
    static bool create_pads(Pipeline_definition& definition, GstPadPresence presence);

    // Links every demanded edge whose two pads are made. True when the links
    // made and the sometimes pads still to come add up to the demanded ones.
    static bool link_pads(Pipeline_definition& definition);

    // The "pad-added" handler of an element with a sometimes pad, called on
    // a streaming thread: links the new pad when it is the record's pad
    // (by name or by template name). Texts are only collected.
    static void pad_added_handler(GstElement* element, GstPad* pad, Sometimes_pad* record);
};

} // namespace keldo::ext::gst::core::pipeline

/*
 * Builds the detector's component description once, on the first call, and returns a reference to
 * that same object each time; its one input and one output pipe both carry base_type_safe
 * messages.
 */
#include "object_detector_info.h"

#include "keldo/cmp/component_icon.h"

namespace keldo::cmp::plg::detector::object
{

const Component_info& object_detector_component_info()
{
    static const Component_info info(
        "keldo::cmp::plg::detector::object::Object_detector_plugin",
        {{"input", Component_pipe(Message_type_set({"base_type_safe"}), "input", "input")}},
        {{"output", Component_pipe(Message_type_set({"base_type_safe"}), "output", "output")}},
        message_processing_policy::Exclusive, "Object detector", "Object detector.",
        {Component_keyword("video", "Video")}, generate_component_icon("Object detector"));
    return info;
}

} // namespace keldo::cmp::plg::detector::object

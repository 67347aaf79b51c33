// GStreamer components of pipelines written as protobuf text (see
// pipeline_text.h), as the GStreamer discoverer describes them.
#pragma once

#include "support/component/pipeline_text.h"

#include <string>

namespace keldo::test
{

inline const std::string gst_context_type = "keldo::cmp::plg::gst::Gst_context";
inline const std::string gst_element_type = "keldo::cmp::plg::gst::element::Gst_element";
inline const std::string gst_srcpad_type = "keldo::cmp::plg::gst::pad::srcpad::Src_pad";
inline const std::string gst_sinkpad_type = "keldo::cmp::plg::gst::pad::sinkpad::Sink_pad";
inline const std::string gst_appsink_type = "keldo::cmp::plg::gst::appsink::App_sink";

// A component as the GStreamer discoverer describes it: a device, whose
// values its factory sees at once.
inline std::string discovered(int id, const std::string& name, const std::string& type,
                              const std::string& values)
{
    return component(id, name, type,
                     property("component_start_failure_handling", "Abort_starting_pipeline") +
                         property("user_data", "") + values + " DeviceId: \"" + name +
                         "\" DiscovererId: \"gst\"");
}

inline std::string gst_pad(int id, const std::string& name, const std::string& type, const std::string& path,
                           const std::string& pad_key, const std::string& pad_name,
                           const std::string& more = "")
{
    return discovered(id, name, type, property("gst_path", path) + property(pad_key, pad_name) + more);
}

inline std::string gst_element(int id, const std::string& name, const std::string& path,
                               const std::string& more = "")
{
    return discovered(id, name, gst_element_type, property("gst_path", path) + more);
}

} // namespace keldo::test

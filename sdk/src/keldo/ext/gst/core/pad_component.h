// Pad_component: the frame of the source and sink pad components. A pad
// component carries no media: on the Gst context's hand-over it writes one pad
// node and one pad record into the shared model (element, pad name and
// presence, direction, caps, for a source pad whether a queue follows),
// hands the context on to the components below it, and then resolves its
// own direction and caps (pad_resolution.h). Messages on its pipes are
// accepted and dropped.
#pragma once

#include "keldo/cmp/plg/plugin_component_implementation.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/ext/gst/core/hand_over.h"
#include "keldo/ext/gst/core/properties/gst_path.h"
#include "keldo/ext/gst/core/properties/pad_properties.h"

#include <boost/config.hpp>

#include <cstdint>
#include <string>

namespace keldo::ext::gst::core
{

// What tells the two pads apart.
struct Pad_kind
{
    std::string class_name;      // "Src_pad": the misconfiguration texts end " The pad is a Src_pad_SRC."
    std::string trace;           // the log line's text before the caps: "Src Pad: "
    std::string upstream_prefix; // "Src_pad upstream config error, Pad: "
    // A source pad: it has the add-queue setting, declares its properties and
    // turns an exception of its caps step into "Src_pad config_gst_caps, Src
    // Pad: " + id + text; a sink pad lets it reach config_upstream.
    bool source = false;
};

class BOOST_SYMBOL_VISIBLE Pad_component : public keldo::cmp::plg::Plugin_component_implementation
{
  public:
    // With initial values: the path, the add-queue setting (source pads), the
    // presence and the pad's name are read from them (failures logged) and
    // a copy is kept for the caps. Without: an empty path, no queue, presence
    // always with the empty name.
    Pad_component(const keldo::cmp::plg::Plugin_callback_data& callbacks,
                  const keldo::cmp::Property_id_to_value_map* values, Pad_kind kind);
    ~Pad_component() override;

    bool stop() override;
    bool process_message_exclusive(const std::string& input_pipe_id,
                                   const keldo::cmp::Component::Input_message& message,
                                   const keldo::cmp::Delivery_record& record) override;
    void process_control_message(keldo::pb::controlmessages::v1::MessageBase& message) override;

    // GStreamer's numbering: 0 always, 1 sometimes, 2 request.
    std::int32_t presence() const { return presence_; }

  private:
    bool initialize_W();
    void declare_in_pipeline(pipeline::Gst_pipeline_config& config, const std::string& id);
    void config_gst_caps(pipeline::Gst_pipeline_config& config, const std::string& id);

    Pad_kind kind_;
    properties::Gst_path gst_path_;
    properties::Add_queue_property add_queue_;
    properties::Always_pad_name always_pad_name_;
    // No pad key among the initial values (or none given): always, so that
    // the pad fails visibly where it is made.
    std::int32_t presence_ = GST_PAD_ALWAYS;
    std::string sometimes_pad_name_;
    std::string request_pad_name_;
    keldo::cmp::Property_id_to_value_map initial_values_;
    pipeline::Gst_context_link link_;
};

} // namespace keldo::ext::gst::core

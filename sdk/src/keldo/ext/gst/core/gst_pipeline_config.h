// Gst_pipeline_config: one set-up of a shared GStreamer pipeline, owned by the
// context component and reached by every contributor through its address.
#pragma once

#include "keldo/cmp/component_context.h"
#include "keldo/ext/gst/core/pipeline_definition.h"
#include "keldo/reader_writer_safe.h"

#include <gst/gst.h>

#include <string>
#include <vector>

namespace keldo::ext::gst::core::pipeline
{

// No lock of its own: contributors write one after another during the
// delivery of the context's control message, the passes and the build follow.
class Gst_pipeline_config
{
  public:
    // Takes the GStreamer registry's plugin list and a copy of the context
    // component's initialisation context.
    explicit Gst_pipeline_config(
        const keldo::cmp::Component_context& context = keldo::cmp::Component_context());
    ~Gst_pipeline_config();
    Gst_pipeline_config(const Gst_pipeline_config&) = delete;
    Gst_pipeline_config& operator=(const Gst_pipeline_config&) = delete;

    // The registry's plugins when the configuration was made, in its order.
    const std::vector<GstPlugin*>& plugins() const { return plugins_; }

    Pipeline_definition definition;
    // Lets contributors reach "connection_information" to pass the message on.
    keldo::Reader_writer_safe<keldo::cmp::Component_context> component_context;
    // The instance id of the component delivering the message to the current receiver.
    std::string upstream_name;
    // The delivery goes on while this is set.
    bool propagate = true;

  private:
    GList* plugin_list_ = nullptr;
    std::vector<GstPlugin*> plugins_;
};

} // namespace keldo::ext::gst::core::pipeline

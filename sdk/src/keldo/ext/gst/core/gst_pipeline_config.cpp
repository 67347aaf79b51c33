#include "keldo/ext/gst/core/gst_pipeline_config.h"

#include <utility>

namespace keldo::ext::gst::core::pipeline
{

Gst_pipeline_config::Gst_pipeline_config(const keldo::cmp::Component_context& context)
    : component_context(std::in_place, context),
      plugin_list_(gst_registry_get_plugin_list(gst_registry_get()))
{
    for (GList* p = plugin_list_; p; p = p->next)
        plugins_.push_back(static_cast<GstPlugin*>(p->data));
}

Gst_pipeline_config::~Gst_pipeline_config()
{
    // Element records first: they may still hold elements of these plugins.
    definition.elements.clear();
    gst_plugin_list_free(plugin_list_);
}

} // namespace keldo::ext::gst::core::pipeline

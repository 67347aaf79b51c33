// The GStreamer plugin of the interpipe stand-in: interpipesink and
// interpipesrc, which carry buffers between pipelines of one process.
#include "interpipe_elements.h"

GST_DEBUG_CATEGORY(keldo_interpipe_debug);

static gboolean plugin_init(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(keldo_interpipe_debug, "keldointerpipe", 0, "Keldo interpipe stand-in");
    return gst_element_register(plugin, "interpipesink", GST_RANK_NONE, interpipe_sink_get_type()) &&
           gst_element_register(plugin, "interpipesrc", GST_RANK_NONE, interpipe_src_get_type());
}

#define PACKAGE "keldo"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, keldointerpipe,
                  "Buffers between the pipelines of one process", plugin_init, "0.1", "unknown", "Keldo",
                  "https://keldo.invalid/")

#include "gst_qt_plugin.h"

#include "keldo/log/logger.h"

#include <gst/gst.h>

#include <mutex>

namespace keldo::gui::app
{

namespace
{
std::once_flag registered;

void load_plugin()
{
    GstElementFactory* factory = gst_element_factory_find("qmlglsink");
    if (!factory)
    {
        // Not yet known to the registry: the plugin's own name in GStreamer 1.22.
        if (GstPlugin* plugin = gst_plugin_load_by_name("qmlgl"))
            gst_object_unref(plugin);
        factory = gst_element_factory_find("qmlglsink");
    }
    if (!factory)
    {
        KELDO_LOG(Warning, Message_text("The GStreamer Qt plugin (qmlglsink) is not installed."));
        return;
    }
    // Making the element loads the module, whose start registers GstGLVideoItem.
    if (GstElement* element = gst_element_factory_create(factory, nullptr))
        gst_object_unref(element);
    gst_object_unref(factory);
}
} // namespace

void register_gst_qt_plugin()
{
    std::call_once(registered, load_plugin);
}

} // namespace keldo::gui::app

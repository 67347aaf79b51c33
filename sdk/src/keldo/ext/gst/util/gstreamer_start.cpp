/*
 * GStreamer is initialised before the plugin folder is scanned, since gst_init must run before the
 * registry is used; gst_init may also shorten argc and move argv.
 */
#include "keldo/ext/gst/util/gstreamer_start.h"

#include <gst/gst.h>

#include <string>

namespace keldo::app
{

std::filesystem::path gstreamer_plugin_folder(const std::filesystem::path& program)
{
    return std::filesystem::absolute(program).parent_path() / "gst_plugins";
}

void initialise_gstreamer(int& argc, char**& argv)
{
    gst_init(&argc, &argv);
    GstRegistry* registry = gst_registry_get();
    const std::string folder = gstreamer_plugin_folder(argc > 0 ? argv[0] : "").string();
    gst_registry_scan_path(registry, folder.c_str());
}

} // namespace keldo::app

// The Media Foundation Grabber plugin: its description, and its component and
// discoverer made by the back-end, which alone needs the Media Foundation
// layer and FFmpeg.
#include "wmf_grabber_info.h"
#include "wmf_grabber_properties.h"

#include "keldo/cmp/plg/plugin_backend_export.h"

KELDO_COMPONENT_PLUGIN_WITH_BACKEND(keldo::cmp::plg::wmf::wmf_grabber_component_info)
KELDO_COMPONENT_PLUGIN_BACKEND_DISCOVERER(keldo::cmp::plg::wmf::wmf_grabber_discoverer_name)

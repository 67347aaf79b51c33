// The Object detector plugin: its description, and its component made by the
// back-end, which alone needs Darknet, OpenCV and the GPU layer.
#include "object_detector_info.h"

#include "keldo/cmp/plg/plugin_backend_export.h"
#include "keldo/ext/cuda/optimus_enablement.h"

// The plugin is the library that the service loads: it asks for the NVIDIA
// GPU as its back-end does.
KELDO_CUDA_OPTIMUS_ENABLEMENT

KELDO_COMPONENT_PLUGIN_WITH_BACKEND(keldo::cmp::plg::detector::object::object_detector_component_info)

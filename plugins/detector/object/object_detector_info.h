// The Object detector's description, built from the SDK alone: the plugin
// offers it without opening its back-end (Darknet, OpenCV, the GPU layer).
#pragma once

#include "keldo/cmp/component_info.h"

namespace keldo::cmp::plg::detector::object
{

const Component_info& object_detector_component_info();

} // namespace keldo::cmp::plg::detector::object

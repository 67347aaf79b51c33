// The Media Foundation Grabber's description, built from the SDK alone: the
// plugin offers it without opening its back-end.
#pragma once

#include "keldo/cmp/component_info.h"

namespace keldo::cmp::plg::wmf
{

const Component_info& wmf_grabber_component_info();

} // namespace keldo::cmp::plg::wmf

// The engine's name for the connection information that it hands every
// component (keldo/cmp/connection_information.h): its scheduler data is one.
#pragma once

#include "keldo/cmp/connection_information.h"

namespace keldo::sch
{

using Connection_information = cmp::Connection_information;

} // namespace keldo::sch

// The picture of the PTZ controller and the PTZ parser: a camera head on its
// pan-tilt base, 249.96 units square.
#pragma once

#include <string>

namespace keldo::cmp::plg::ptz::handler
{

const std::string& ptz_icon_svg();

} // namespace keldo::cmp::plg::ptz::handler

// The icon of a component type that brings none: an SVG square with a short
// label made from the display name.
#pragma once

#include <string>

namespace keldo::cmp
{

// The label: a name of up to four characters itself; one longer word its
// first three characters and "."; several words their initials.
std::string component_icon_label(const std::string& display_name);

std::string generate_component_icon(const std::string& display_name);

} // namespace keldo::cmp

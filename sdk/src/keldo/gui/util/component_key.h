// The text that joins the parts of the GUI's component keys
// ("type@device@discoverer").
#pragma once

#include <string>

namespace keldo::gui::util
{

const std::string& component_key_separator();

} // namespace keldo::gui::util

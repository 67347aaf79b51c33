// One row of the GUI's property lists: a property's key and the shared
// property that graph nodes, the RPC client and the property models all hold.
#pragma once

#include "keldo/cmp/property.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace keldo::gui::cmp
{

using Property_entry = std::pair<std::string, std::shared_ptr<keldo::cmp::Property>>;
using Property_entries = std::vector<Property_entry>;

} // namespace keldo::gui::cmp

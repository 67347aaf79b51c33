// The base properties that every component has, for property containers
// that stand for a component before it exists (discovered devices).
#pragma once

#include "keldo/cmp/property_container.h"

#include <string>

namespace keldo::cmp
{

// "instance_id" (the text), "component_start_failure_handling" and
// "user_data" at their defaults, as a new component holds them.
void add_base_properties(Property_owner& owner, const std::string& instance_id);

} // namespace keldo::cmp

// The three base properties of every component, as a component declares them
// and as a discovered device's description carries them (property containers
// that stand for a component before it exists).
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_enums.h"

#include <string>

namespace keldo::cmp
{

// Adds "instance_id", "component_start_failure_handling" and "user_data", in
// this order; by default as a new component holds them.
void add_base_properties(Property_owner& owner, const std::string& instance_id,
                         Component_start_failure_handling failure_handling =
                             Component_start_failure_handling::Abort_starting_pipeline,
                         const std::string& user_data = "");

} // namespace keldo::cmp

// The three base properties of every component, as a component declares them
// and as a discovered device's description carries them (property containers
// that stand for a component before it exists).
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_enums.h"
#include "keldo/cmp/property_id_to_value_map.h"

#include <string>

namespace keldo::cmp
{

// Adds "instance_id", "component_start_failure_handling" and "user_data", in
// this order; by default as a new component holds them.
void add_base_properties(Property_owner& owner, const std::string& instance_id,
                         Component_start_failure_handling failure_handling =
                             Component_start_failure_handling::Abort_starting_pipeline,
                         const std::string& user_data = "");

// What a component made from stored values (a discovered device's) needs of
// them: a text for each base property and a known failure handling. A
// missing text throws std::out_of_range naming the component (its stored
// instance id) and the property before the map's own text ("invalid map<K,
// T> key"); an unknown failure handling keldo::Bad_enum_storage_string.
void check_base_property_values(const Property_id_to_value_map& values);

} // namespace keldo::cmp

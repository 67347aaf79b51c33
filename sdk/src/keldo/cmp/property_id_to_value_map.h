// Stored property values by property id: the values in their storage texts
// and the value attributes. They carry a pipeline's stored properties into
// the construction of a component.
#pragma once

#include "keldo/cmp/property_attributes.h"

#include <map>
#include <string>
#include <vector>

namespace keldo::cmp
{

struct Property_stored_values
{
    std::vector<std::string> values; // storage texts, in order
    Property_attributes value_attributes;
};

using Property_id_to_value_map = std::map<std::string, Property_stored_values>;

// The first storage text stored for a property. A missing id throws
// std::out_of_range ("invalid map<K, T> key"); an entry without texts throws
// Bad_property_value naming the display name.
const std::string& first_stored_text(const Property_id_to_value_map& values, const std::string& id,
                                     const std::string& display_name);

} // namespace keldo::cmp

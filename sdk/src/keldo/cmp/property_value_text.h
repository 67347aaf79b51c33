// The text forms of property values: what a value is stored as in pipelines,
// control messages and value maps, and how a text is read back.
#pragma once

#include "keldo/cmp/property_value.h"

#include <cstdint>
#include <string>

namespace keldo::cmp
{

// The alternative index (0..10) of a value.
std::int32_t get_property_value_type(const Property_value& value);

// The storage text of a value. A Key_value or Sensor_configuration whose texts
// hold the separator "," throws Bad_property_value: it would not read back.
std::string property_value_to_string(const Property_value& value);

// Reads a text as a value of the given type. A text that is no representation
// of the type throws Bad_property_value_storage_string; a Key_value text that
// does not split into three parts throws Bad_property_value; a
// Sensor_configuration text of fewer than three parts throws std::out_of_range.
// A type outside 0..10 gives bool false.
Property_value property_value_from_string(const std::string& text, std::int32_t value_type);

} // namespace keldo::cmp

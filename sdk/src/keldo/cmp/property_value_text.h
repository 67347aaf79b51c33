// The text forms of property values: what a value is stored as in pipelines,
// control messages and value maps, and how a text is read back.
#pragma once

#include "keldo/cmp/property_value.h"

#include <cstdint>
#include <iosfwd>
#include <optional>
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

// The decimal integer of a stored text: digits with an optional leading '+'
// or '-', nothing else (no blanks), within 32 bits. Any other text throws
// Bad_property_value_storage_string.
std::int32_t int_from_storage_string(const std::string& text);

// True when none of the three texts holds the separator ",".
bool key_value_is_storable(const Key_value& value);

// The storage texts of property_value_to_string, written to a stream. A text
// holding the separator "," throws Bad_property_value and nothing is written.
void write_key_value(std::ostream& out, const Key_value& value);
void write_sensor_configuration(std::ostream& out, const Sensor_configuration& value);

// A size as people write it: a number directly followed by "B", "KB", "MB",
// "GB" or "TB" (powers of 1024), at most 17 significant digits ("1.5KB").
std::string format_file_size(std::uint64_t bytes);

// Reads the text that format_file_size writes, blanks allowed around the
// number and the unit ("1.5 KB"); units are case-sensitive, and a text
// without unit is a whole number of bytes. Anything else gives 0.
std::uint64_t parse_file_size(const std::string& text);
// The same, with nothing for a text that is no size (where 0 would be taken
// for a size the user wrote).
std::optional<std::uint64_t> read_file_size_text(const std::string& text);

} // namespace keldo::cmp

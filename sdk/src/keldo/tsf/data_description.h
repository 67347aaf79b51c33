// Writers of the keys of data descriptions: the transport, lists of names
// and the units of sensors.
#pragma once

#include "keldo/tsf/transformer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::tsf
{

// "transport" as decimal text.
void put_transport(std::int32_t value, Description& description);
// One text as the path's value; several as one value, joined by ','
// between '{' and '}'.
void put_string_list(const std::string& path, const std::vector<std::string>& texts,
                     Description& description);
// Appends to "sensors" an element (empty key) holding "unit" in decimal.
void add_sensor_unit(std::int32_t unit, Description& description);

} // namespace keldo::tsf

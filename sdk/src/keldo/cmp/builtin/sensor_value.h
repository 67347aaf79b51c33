// One value of a sensor, of whichever type the sensor's data type names: the
// operand and result of the numerical operators.
#pragma once

#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace keldo::cmp::builtin
{

class Base_type_builder;
class Sensor_handle;

// Each alternative stands for one data type and its value list: text
// (STRING, StrValue), int32 (INTEGER), double (DOUBLE), float (FLOAT), int64
// (LONG), uint32 (UNSIGNED_INTEGER), uint64 (UNSIGNED_LONG). Default: the
// empty text.
using Sensor_value =
    std::variant<std::string, std::int32_t, double, float, std::int64_t, std::uint32_t, std::uint64_t>;

// The element at the index of the list that the sensor's data type names; the
// empty text when the index is negative or beyond the list, or the type is
// UNKNOWN_DATATYPE. Absent for a data type outside the schema's values.
std::optional<Sensor_value> sensor_value_at(const keldo::pb::container::v1::sensors::Sensor& sensor,
                                            std::int32_t index);

// Appends the value to its alternative's list and sets the data type to match.
void add_sensor_value(const Sensor_handle& sensor, Sensor_value value);

// Adds a sensor of the name and unit holding the value alone: SCALAR, Dimension [1].
void add_scalar_sensor(Base_type_builder& builder, std::string name, Sensor_value value,
                       keldo::pb::container::v1::units::Unit::UnitType unit);

} // namespace keldo::cmp::builtin

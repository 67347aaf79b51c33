// The binary operations of the numerical binary operator on sensor values:
// their table, the pairs of value types each is defined for, and the output
// sensor of a result.
#pragma once

#include "keldo/cmp/builtin/sensor_value.h"
#include "keldo/enum_info.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Base_type_builder;

enum class Binary_operation : std::int32_t
{
    ADD = 0,
    SUBSTRACT = 1,
    MULTIPLY = 2,
    DIVIDE = 3,
    REMAINDER = 4,
    EQUAL_TO = 5,
    TEST_NOT_EQUAL_TO = 6,
    TEST_GREATER = 7,
    TEST_LESS_THAN = 8,
    TEST_GREATER_EQUAL = 9,
    TEST_LESS_EQUAL = 10,
};

// Built once on first use.
const Enum_info& binary_operation_info();
// A value outside the table throws std::out_of_range.
const std::string& binary_operation_storage_text(Binary_operation operation);
const Message_text& binary_operation_display_text(Binary_operation operation);
const Message_text& binary_operation_description_text(Binary_operation operation);

// A (left) op B (right). Defined for two numbers of one class (signed: int32,
// int64, float, double; unsigned: uint32, uint64), computed in their common
// type, and for two texts with ADD (concatenation) and the comparisons.
// Comparisons give int32 1 or 0. Integer arithmetic wraps. Every other pair,
// and an integer DIVIDE or REMAINDER by zero or of the smallest value by -1,
// throws std::invalid_argument "Can't apply this binary operator to these types.".
Sensor_value apply_binary_operation(Binary_operation operation, const Sensor_value& a, const Sensor_value& b);

// Adds the result as the scalar sensor "binary operator output" in the unit.
void add_binary_operator_output(Base_type_builder& builder, Sensor_value result,
                                keldo::pb::container::v1::units::Unit::UnitType unit);

} // namespace keldo::cmp::builtin

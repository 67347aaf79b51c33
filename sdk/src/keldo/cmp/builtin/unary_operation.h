// The unary operations of the numerical unary operator on sensor values.
#pragma once

#include "keldo/cmp/builtin/sensor_value.h"
#include "keldo/enum_info.h"

#include <cstdint>

namespace keldo::cmp::builtin
{

enum class Unary_operation : std::int32_t
{
    ABS = 0,
    SQRT = 1,
    INCREMENT = 2,
    DECREMENT = 3,
    SIN = 4,
    COS = 5,
    TAN = 6,
};

// Built once on first use.
const Enum_info& unary_operation_info();

// ABS, INCREMENT and DECREMENT keep the value's type (integers wrap; ABS of
// the smallest signed value is itself; ABS of an unsigned value is refused).
// SQRT, SIN, COS and TAN give a float for a float and a double for any other
// number. A text is refused. A refusal throws std::invalid_argument "Can't
// apply this unary operator this type.".
Sensor_value apply_unary_operation(Unary_operation operation, const Sensor_value& value);

} // namespace keldo::cmp::builtin

// The state that a sensor message gives a digital input: the first value of
// the sensor's own data type decides, above 0 for signed types and not 0 for
// unsigned ones; other data types and empty lists give nothing.
#pragma once

#include "keldo/pb/container/v1/sensors/Sensor.pb.h"

#include <optional>

namespace keldo::cmp::plg::onvif::server
{

inline std::optional<bool> digital_input_state(const keldo::pb::container::v1::sensors::Sensor& sensor)
{
    using Sensor = keldo::pb::container::v1::sensors::Sensor;
    if (!sensor.has_data())
        return std::nullopt;
    switch (sensor.data())
    {
    case Sensor::INTEGER:
        return sensor.intvalue_size() ? std::optional<bool>(sensor.intvalue(0) > 0) : std::nullopt;
    case Sensor::DOUBLE:
        return sensor.doublevalue_size() ? std::optional<bool>(sensor.doublevalue(0) > 0) : std::nullopt;
    case Sensor::FLOAT:
        return sensor.floatvalue_size() ? std::optional<bool>(sensor.floatvalue(0) > 0) : std::nullopt;
    case Sensor::LONG:
        return sensor.longvalue_size() ? std::optional<bool>(sensor.longvalue(0) > 0) : std::nullopt;
    case Sensor::UNSIGNED_INTEGER:
        return sensor.unsignedintvalue_size() ? std::optional<bool>(sensor.unsignedintvalue(0) != 0) : std::nullopt;
    case Sensor::UNSIGNED_LONG:
        return sensor.unsignedlongvalue_size() ? std::optional<bool>(sensor.unsignedlongvalue(0) != 0)
                                               : std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace keldo::cmp::plg::onvif::server

#include "keldo/cmp/builtin/sensor_value.h"

#include "keldo/cmp/builtin/base_type_builder.h"

namespace keldo::cmp::builtin
{

using keldo::pb::container::v1::sensors::Sensor;

namespace
{

template <typename List> std::optional<Sensor_value> element_at(const List& list, std::int32_t index)
{
    if (index < 0 || index >= list.size())
        return Sensor_value();
    return Sensor_value(list.Get(index));
}

template <class... Cases> struct Overloaded : Cases...
{
    using Cases::operator()...;
};
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

std::optional<Sensor_value> sensor_value_at(const Sensor& sensor, std::int32_t index)
{
    switch (sensor.data())
    {
    case Sensor::UNKNOWN_DATATYPE:
        return Sensor_value();
    case Sensor::STRING:
        return element_at(sensor.strvalue(), index);
    case Sensor::INTEGER:
        return element_at(sensor.intvalue(), index);
    case Sensor::DOUBLE:
        return element_at(sensor.doublevalue(), index);
    case Sensor::FLOAT:
        return element_at(sensor.floatvalue(), index);
    case Sensor::LONG:
        return element_at(sensor.longvalue(), index);
    case Sensor::UNSIGNED_INTEGER:
        return element_at(sensor.unsignedintvalue(), index);
    case Sensor::UNSIGNED_LONG:
        return element_at(sensor.unsignedlongvalue(), index);
    }
    return std::nullopt;
}

void add_sensor_value(const Sensor_handle& sensor, Sensor_value value)
{
    std::visit(Overloaded{[&](std::string& v) { sensor.add_string_value(std::move(v)); },
                          [&](std::int32_t v) { sensor.add_int_value(v); },
                          [&](double v) { sensor.add_double_value(v); },
                          [&](float v) { sensor.add_float_value(v); },
                          [&](std::int64_t v) { sensor.add_long_value(v); },
                          [&](std::uint32_t v) { sensor.add_unsigned_int_value(v); },
                          [&](std::uint64_t v) { sensor.add_unsigned_long_value(v); }},
               value);
}

void add_scalar_sensor(Base_type_builder& builder, std::string name, Sensor_value value,
                       keldo::pb::container::v1::units::Unit::UnitType unit)
{
    const Sensor_handle sensor =
        builder.add_sensor().set_name(std::move(name)).set_unit(unit).set_structure(Sensor::SCALAR);
    add_sensor_value(sensor, std::move(value));
    sensor.add_dimension(1);
}

} // namespace keldo::cmp::builtin

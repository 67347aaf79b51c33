// Containers of sensors for tests of the components that read and change
// sensor values.
#pragma once

#include "builtin_harness.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace keldo::test
{

using Sensor = keldo::pb::container::v1::sensors::Sensor;

// A message over the container.
inline std::shared_ptr<cmp::msg::Base_type_safe_message>
safe_message(keldo::pb::container::v1::BaseType base_type)
{
    // The container is taken by value and moved on, so a caller that passes a named container
    // keeps its own copy for later comparison.
    return wrap(std::move(base_type));
}

// One sensor filled by each function, in order.
inline keldo::pb::container::v1::BaseType
container_with_sensors(std::initializer_list<std::function<void(Sensor&)>> fills)
{
    keldo::pb::container::v1::BaseType base_type;
    base_type.set_sourceid("");
    // The position in the list becomes the sensor's index. The functions are called without a
    // check, so none may be empty; std::function throws when an empty one is called.
    for (const auto& fill : fills)
        fill(*base_type.add_sensors());
    return base_type;
}

// With an empty list this gives a message without sensors, which the generator tests use as a
// clock tick.
inline std::shared_ptr<cmp::msg::Base_type_safe_message>
sensors_message(std::initializer_list<std::function<void(Sensor&)>> fills)
{
    return safe_message(container_with_sensors(fills));
}

// Fills of the typed lists, each setting the data type.
inline std::function<void(Sensor&)> ints(std::vector<std::int32_t> values)
{
    // The values are captured by copy because the function is called after ints() has returned.
    // The same holds for the fills below.
    return [values](Sensor& s)
    {
        s.set_data(Sensor::INTEGER);
        for (auto v : values)
            s.add_intvalue(v);
    };
}
inline std::function<void(Sensor&)> longs(std::vector<std::int64_t> values)
{
    return [values](Sensor& s)
    {
        s.set_data(Sensor::LONG);
        for (auto v : values)
            s.add_longvalue(v);
    };
}
// Sets the data type and the matching list together, so doubles({0.0, 0.5}) gives a DOUBLE sensor
// with two values. Structure, dimension, units and name stay unset, and a test that needs them has
// to set them itself.
inline std::function<void(Sensor&)> doubles(std::vector<double> values)
{
    return [values](Sensor& s)
    {
        s.set_data(Sensor::DOUBLE);
        for (auto v : values)
            s.add_doublevalue(v);
    };
}
// Separate from doubles() because the components treat the lists differently: the PTZ button
// sensor ignores float values.
inline std::function<void(Sensor&)> floats(std::vector<float> values)
{
    return [values](Sensor& s)
    {
        s.set_data(Sensor::FLOAT);
        for (auto v : values)
            s.add_floatvalue(v);
    };
}
inline std::function<void(Sensor&)> unsigned_ints(std::vector<std::uint32_t> values)
{
    return [values](Sensor& s)
    {
        s.set_data(Sensor::UNSIGNED_INTEGER);
        for (auto v : values)
            s.add_unsignedintvalue(v);
    };
}
inline std::function<void(Sensor&)> unsigned_longs(std::vector<std::uint64_t> values)
{
    return [values](Sensor& s)
    {
        s.set_data(Sensor::UNSIGNED_LONG);
        for (auto v : values)
            s.add_unsignedlongvalue(v);
    };
}
inline std::function<void(Sensor&)> texts(std::vector<std::string> values)
{
    return [values](Sensor& s)
    {
        s.set_data(Sensor::STRING);
        for (const auto& v : values)
            s.add_strvalue(v);
    };
}
// A fill and then a name.
inline std::function<void(Sensor&)> named(std::string name, std::function<void(Sensor&)> fill = {})
{
    // Both the name and the inner function are copied into the result, so fills can be nested
    // freely.
    return [name, fill](Sensor& s)
    {
        // The fill is optional, and calling an empty std::function would throw.
        if (fill)
            fill(s);
        // Set last, so this name wins over one that the fill may have set.
        s.set_name(name);
    };
}

// The sensors of a "base_type_safe" message.
inline std::vector<Sensor> sensors_of(const std::shared_ptr<const cmp::Message>& message)
{
    // Works on a copy of the container, so the returned sensors stay valid after the message is
    // gone and changing them does not touch it.
    const keldo::pb::container::v1::BaseType base_type = container_of(message);
    return std::vector<Sensor>(base_type.sensors().begin(), base_type.sensors().end());
}

} // namespace keldo::test

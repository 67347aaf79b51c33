/*
 * Keeps the choice of a sensor, by name or by index, and applies it to container messages. At
 * construction set_up fills the fields from stored values and publishes them as properties; later
 * load copies the current property values back into the fields. The free functions then use those
 * fields: select_sensor finds the sensor, sensor_value_as_double reads its first number, and
 * compare_sensor_value places that number relative to a reference. The lookups return pointers
 * into the message, valid only as long as the message and its sensor list stay as they are.
 */
#include "sensor_message_selection.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <cmath>
#include <exception>

namespace keldo::cmp::prop
{

namespace
{
// Linux's typeid names differ; the log lines name the type as the system always has.
const char* const type_text = "class keldo::cmp::prop::Sensor_message_selection";
} // namespace

const std::string Sensor_message_selection::sensor_name_key = "sensor_name_id";
const std::string Sensor_message_selection::sensor_index_key = "sensor_index_id";

void Sensor_message_selection::assign_from_values(const Property_id_to_value_map& values)
{
    // The test for the id comes first so that a missing entry keeps the field's present value and
    // is not treated as a failed read.
    if (values.count(sensor_name_key))
        sensor_name = first_stored_text(values, sensor_name_key, "Sensor Name");
    if (values.count(sensor_index_key))
        sensor_index = std::get<std::uint32_t>(property_value_from_string(
            first_stored_text(values, sensor_index_key, "Sensor Index"), property_value_type::Unsigned_int));
}

void Sensor_message_selection::create_properties(Property_owner& owner) const
{
    // The fields double as defaults, so stored values have to be assigned before this runs, or the
    // properties would start with an empty name and index 0.
    owner.add_property(
        sensor_name_key,
        make_text_property("Sensor Name",
                           "Name of the filtered sensor message that should be allowed through "
                           "the filter.",
                           sensor_name));
    owner.add_property(sensor_index_key,
                       make_unsigned_property("Sensor Index",
                                              "Zero-based index of the sensor from the input message that "
                                              "should be outputted.",
                                              sensor_index));
}

void Sensor_message_selection::load(const Property_access& properties)
{
    // A property that is not found leaves its field alone, so a default or stored value survives.
    if (const auto name = properties.find_property(sensor_name_key))
        sensor_name = value_as_string(*name);
    if (const auto index = properties.find_property(sensor_index_key))
        sensor_index = value_as_unsigned(*index);
}

void Sensor_message_selection::set_up(const Property_id_to_value_map* values, Property_owner& owner)
{
    if (values)
    {
        // The two steps are guarded separately so that unreadable stored values do not cost the
        // component its properties. With a stored name "A" and index text "abc", the name is
        // taken, the index stays 0, and both properties are still created from these.
        try
        {
            assign_from_values(*values);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not get property values for '%s': %s", type_text, e.what()));
        }
    }
    try
    {
        create_properties(owner);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Error, format("Could not create properties for '%s': %s", type_text, e.what()));
    }
}

} // namespace keldo::cmp::prop

namespace keldo::xtn::core
{

const Sensor* find_sensor_by_name(const Base_type& message, const std::string& name)
{
    for (const auto& sensor : message.sensors())
        if (sensor.has_name() && sensor.name() == name)
            return &sensor;
    return nullptr;
}

Sensor* find_sensor_by_name(Base_type& message, const std::string& name)
{
    // The cast to const picks the const overload; without it this function would call itself
    // without end. Casting the result back is sound because the caller's message is not const.
    return const_cast<Sensor*>(find_sensor_by_name(static_cast<const Base_type&>(message), name));
}

const Sensor* find_sensor_by_index(const Base_type& message, std::uint32_t index)
{
    // Compared as unsigned, so a huge index such as 4000000000 is rejected here and does not turn
    // negative in the cast to int below, which is reached only with an index under the size.
    if (index >= static_cast<std::uint32_t>(message.sensors_size()))
        return nullptr;
    return &message.sensors(static_cast<int>(index));
}

Sensor* find_sensor_by_index(Base_type& message, std::uint32_t index)
{
    return const_cast<Sensor*>(find_sensor_by_index(static_cast<const Base_type&>(message), index));
}

std::optional<double> sensor_value_as_double(const Sensor& sensor)
{
    // An unset type is told apart here, since data() would then return the field's default and
    // choose a list that the sender never named.
    if (!sensor.has_data())
        return std::nullopt;
    // Just the list that matches the declared type is read: a sensor marked DOUBLE that has values
    // only in the integer list gives no value.
    switch (sensor.data())
    {
    case Sensor::INTEGER:
        if (sensor.intvalue_size() > 0)
            return static_cast<double>(sensor.intvalue(0));
        break;
    case Sensor::DOUBLE:
        if (sensor.doublevalue_size() > 0)
            return sensor.doublevalue(0);
        break;
    case Sensor::FLOAT:
        if (sensor.floatvalue_size() > 0)
            return static_cast<double>(sensor.floatvalue(0));
        break;
    case Sensor::LONG:
        // A double holds whole numbers exactly up to 2^53, so larger values may be rounded:
        // 9007199254740993 becomes 9007199254740992. The same goes for UNSIGNED_LONG.
        if (sensor.longvalue_size() > 0)
            return static_cast<double>(sensor.longvalue(0));
        break;
    case Sensor::UNSIGNED_INTEGER:
        if (sensor.unsignedintvalue_size() > 0)
            return static_cast<double>(sensor.unsignedintvalue(0));
        break;
    case Sensor::UNSIGNED_LONG:
        if (sensor.unsignedlongvalue_size() > 0)
            return static_cast<double>(sensor.unsignedlongvalue(0));
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<int> compare_sensor_value(const Sensor& sensor, double reference, double tolerance)
{
    const auto value = sensor_value_as_double(sensor);
    if (!value)
        return std::nullopt;
    const double difference = *value - reference;
    // The bound is strict. With reference 10 and tolerance 0.5, the value 10.4 gives 0, while 9.5
    // gives -1 and 10.5 gives 1. For NaN this test and the next are both false, which leads to the
    // final 1.
    if (std::fabs(difference) < tolerance)
        return 0;
    if (difference < 0)
        return -1;
    return 1;
}

const Sensor* select_sensor(const Base_type& message,
                            const keldo::cmp::prop::Sensor_message_selection& selection)
{
    // A name that matches nothing yields null even when the index is valid, so a misspelled name
    // does not quietly pick another sensor.
    if (!selection.sensor_name.empty())
        return find_sensor_by_name(message, selection.sensor_name);
    return find_sensor_by_index(message, selection.sensor_index);
}

Sensor* select_sensor(Base_type& message, const keldo::cmp::prop::Sensor_message_selection& selection)
{
    return const_cast<Sensor*>(select_sensor(static_cast<const Base_type&>(message), selection));
}

} // namespace keldo::xtn::core

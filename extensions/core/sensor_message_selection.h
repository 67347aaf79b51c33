// The one sensor of a container message that the sensor components act on,
// chosen by name or by position, and the lookups and comparisons they share.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <cstdint>
#include <optional>
#include <string>

namespace keldo::cmp::prop
{

struct Sensor_message_selection
{
    static const std::string sensor_name_key;  // "sensor_name_id"
    static const std::string sensor_index_key; // "sensor_index_id"

    // Takes the name, then the index (an index text that is no number throws
    // Bad_property_value_storage_string after the name is taken); absent ids
    // leave their field unchanged.
    void assign_from_values(const Property_id_to_value_map& values);
    // Adds the name property, then the index property, the current fields as defaults.
    void create_properties(Property_owner& owner) const;
    // Reads whichever of the two the container holds; a value of another type
    // throws std::bad_variant_access.
    void load(const Property_access& properties);

    // The constructor step of every sensor component: the stored values (when
    // given), then the properties, each under a guard that logs its failure
    // at Error and goes on.
    void set_up(const Property_id_to_value_map* values, Property_owner& owner);

    std::uint32_t sensor_index = 0;
    std::string sensor_name;
};

} // namespace keldo::cmp::prop

namespace keldo::xtn::core
{

using Sensor = keldo::pb::container::v1::sensors::Sensor;
using Base_type = keldo::pb::container::v1::BaseType;

// The first sensor whose Name is set and equals the name; null when none.
const Sensor* find_sensor_by_name(const Base_type& message, const std::string& name);
Sensor* find_sensor_by_name(Base_type& message, const std::string& name);
// The sensor at the zero-based index; null at or beyond the end.
const Sensor* find_sensor_by_index(const Base_type& message, std::uint32_t index);
Sensor* find_sensor_by_index(Base_type& message, std::uint32_t index);

// The first value of the list that the data type names, as a double; none for
// text, an unknown or unset type, or an empty list.
std::optional<double> sensor_value_as_double(const Sensor& sensor);
// -1, 0 or +1 of the first value against the reference: 0 within the
// tolerance, +1 for NaN; none where sensor_value_as_double has none.
std::optional<int> compare_sensor_value(const Sensor& sensor, double reference, double tolerance);

// By name when the selection names one (no fallback to the index), else by index.
const Sensor* select_sensor(const Base_type& message,
                            const keldo::cmp::prop::Sensor_message_selection& selection);
Sensor* select_sensor(Base_type& message, const keldo::cmp::prop::Sensor_message_selection& selection);

} // namespace keldo::xtn::core

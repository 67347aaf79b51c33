/*
 * Writes texts and sensor messages onto the properties of one GObject, and copies double
 * properties back into a reply. A text is first turned into a sensor of the type its entry's kind
 * calls for, then goes through set_from_sensor, so both inputs meet the same type checks. The
 * entries recorded by add_entry say which names are known and which GType a value must match. A
 * write also needs an attached element; without one, set_from_sensor and read_into_reply return
 * with nothing done. Values that do not fit are dropped without a report, while a text that does
 * not parse throws.
 */
#include "keldo/ext/gst/core/properties/element_property_map.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace keldo::ext::gst::core::properties
{
namespace
{
namespace pbs = keldo::pb::container::v1::sensors;

// A signed or unsigned integer set on an integer property of its
// signedness, when it fits the property's width (no silent wrapping).
template <typename Number>
void set_integer(GObject* element, const std::string& name, GType type, Number number)
{
    // The GType must be exactly one of the four below; any other type leaves the property alone.
    // Signedness must match too: a signed 5 is not set on a G_TYPE_UINT property.
    if (type == G_TYPE_INT)
    {
        // The unsigned instantiation discards this branch. Otherwise the negative minimum would be
        // converted to a huge unsigned number in the comparison. For signed input, 3000000000 is
        // above 2147483647 and is dropped here, though a G_TYPE_INT64 property takes it.
        if constexpr (std::is_signed_v<Number>)
            if (number >= std::numeric_limits<gint>::min() && number <= std::numeric_limits<gint>::max())
                set_object_property(element, name, type,
                                    [&](GValue* v) { g_value_set_int(v, static_cast<gint>(number)); });
    }
    else if (type == G_TYPE_INT64)
    {
        if constexpr (std::is_signed_v<Number>)
            set_object_property(element, name, type, [&](GValue* v) { g_value_set_int64(v, number); });
    }
    else if (type == G_TYPE_UINT)
    {
        // Only the upper bound is tested, which is enough because signed numbers never get here. A
        // signed -1 would pass this test and be stored as 4294967295.
        if constexpr (!std::is_signed_v<Number>)
            if (number <= std::numeric_limits<guint>::max())
                set_object_property(element, name, type,
                                    [&](GValue* v) { g_value_set_uint(v, static_cast<guint>(number)); });
    }
    else if (type == G_TYPE_UINT64)
    {
        if constexpr (!std::is_signed_v<Number>)
            set_object_property(element, name, type, [&](GValue* v) { g_value_set_uint64(v, number); });
    }
}

} // namespace

void Element_property_map::add_entry(const Typed_view& view)
{
    Entry& entry = entries_[view.name()];
    entry.name = view.name();
    entry.kind = view.kind();
    // A view without a value is recorded as G_TYPE_INVALID. That matches no type test in
    // set_from_sensor, so such an entry takes no sensor value unless its kind is boolean, which is
    // written without looking at value_type.
    entry.value_type = view.value() ? G_VALUE_TYPE(view.value()) : G_TYPE_INVALID;
}

void Element_property_map::clear()
{
    entries_.clear();
    // The pointer is dropped without an unref because the map holds no reference. After this,
    // attach and add_entry are both needed before a write has an effect.
    element_ = nullptr;
}

void Element_property_map::set_from_text(const std::string& name, const std::string& text)
{
    const auto found = entries_.find(name);
    if (found == entries_.end())
        return;
    pbs::Sensor sensor;
    sensor.set_name(name);
    switch (found->second.kind)
    {
    case value_kind::boolean:
        sensor.set_data(pbs::Sensor::DOUBLE);
        // The number only carries a sign test to set_from_sensor: "1" and "0.5" end as TRUE, "0"
        // and "-1" as FALSE.
        sensor.add_doublevalue(boost::lexical_cast<double>(text));
        break;
    case value_kind::string:
        sensor.set_data(pbs::Sensor::STRING);
        sensor.add_strvalue(text);
        break;
    case value_kind::uint64:
    case value_kind::uint32:
        sensor.set_data(pbs::Sensor::UNSIGNED_INTEGER);
        // Both widths share the 32-bit parse, so "5000000000" throws even for a 64-bit property.
        // Larger numbers come in through an UNSIGNED_LONG sensor, or a LONG one for signed
        // properties.
        sensor.add_unsignedintvalue(boost::lexical_cast<std::uint32_t>(text));
        break;
    case value_kind::int64:
    case value_kind::int32:
    case value_kind::int_range:
        sensor.set_data(pbs::Sensor::INTEGER);
        sensor.add_intvalue(boost::lexical_cast<std::int32_t>(text));
        break;
    case value_kind::float32:
    case value_kind::float_other:
        sensor.set_data(pbs::Sensor::FLOAT);
        sensor.add_floatvalue(boost::lexical_cast<float>(text));
        break;
    default:
        return;
    }
    // The element is first checked in this call, so a bad text throws above even when no element
    // is attached.
    set_from_sensor(sensor);
}

void Element_property_map::set_from_sensor(const pbs::Sensor& sensor)
{
    const auto found = entries_.find(sensor.name());
    if (found == entries_.end() || !element_)
        return;
    const Entry& entry = found->second;
    const std::string& name = entry.name;
    const GType type = entry.value_type;

    // Booleans are handled before the switch because they accept several data types, whereas the
    // cases below pair a data type with matching property types.
    if (entry.kind == value_kind::boolean)
    {
        // Empty means the sensor carried nothing usable, which differs from false. STRING "no"
        // sets FALSE, but a LONG sensor or an empty value list leaves the property as it is.
        std::optional<bool> flag;
        if (sensor.data() == pbs::Sensor::STRING && sensor.strvalue_size() > 0)
            flag = boost::algorithm::iequals(sensor.strvalue(0), "TRUE");
        else if (sensor.data() == pbs::Sensor::INTEGER && sensor.intvalue_size() > 0)
            flag = sensor.intvalue(0) > 0;
        else if (sensor.data() == pbs::Sensor::DOUBLE && sensor.doublevalue_size() > 0)
            flag = sensor.doublevalue(0) > 0;
        if (flag)
            set_object_property(element_, name, G_TYPE_BOOLEAN,
                                [&](GValue* v) { g_value_set_boolean(v, *flag); });
        return;
    }

    // The declared data type selects the one list that is read, even if others are filled. Each
    // case checks the list's size first, since index 0 of an empty repeated field is out of
    // bounds.
    switch (sensor.data())
    {
    case pbs::Sensor::STRING:
        if (type == G_TYPE_STRING && sensor.strvalue_size() > 0)
            set_object_property(element_, name, type,
                                [&](GValue* v) { g_value_set_string(v, sensor.strvalue(0).c_str()); });
        break;
    case pbs::Sensor::INTEGER:
        // INTEGER and LONG are both widened to 64 bits, so the property's width decides what fits,
        // not the sensor's: a LONG of 70000 still lands on a G_TYPE_INT property.
        if (sensor.intvalue_size() > 0)
            set_integer<std::int64_t>(element_, name, type, sensor.intvalue(0));
        break;
    case pbs::Sensor::LONG:
        if (sensor.longvalue_size() > 0)
            set_integer<std::int64_t>(element_, name, type, sensor.longvalue(0));
        break;
    case pbs::Sensor::UNSIGNED_INTEGER:
        if (sensor.unsignedintvalue_size() > 0)
            set_integer<std::uint64_t>(element_, name, type, sensor.unsignedintvalue(0));
        break;
    case pbs::Sensor::UNSIGNED_LONG:
        if (sensor.unsignedlongvalue_size() > 0)
            set_integer<std::uint64_t>(element_, name, type, sensor.unsignedlongvalue(0));
        break;
    case pbs::Sensor::FLOAT:
        // There is no conversion between the floating types: a FLOAT sensor on a double property
        // changes nothing, and neither does a DOUBLE sensor on a float one.
        if (type == G_TYPE_FLOAT && sensor.floatvalue_size() > 0)
            set_object_property(element_, name, type,
                                [&](GValue* v) { g_value_set_float(v, sensor.floatvalue(0)); });
        break;
    case pbs::Sensor::DOUBLE:
        if (type == G_TYPE_DOUBLE && sensor.doublevalue_size() > 0)
            set_object_property(element_, name, type,
                                [&](GValue* v) { g_value_set_double(v, sensor.doublevalue(0)); });
        break;
    default:
        break;
    }
}

void Element_property_map::read_into_reply(const std::string& name,
                                           keldo::pb::container::v1::BaseType& reply) const
{
    const auto found = entries_.find(name);
    // All the refusals come before add_sensors, so a rejected name leaves no half-filled sensor in
    // the reply.
    if (found == entries_.end() || !element_ || found->second.kind != value_kind::float64)
        return;
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_DOUBLE);
    g_object_get_property(element_, name.c_str(), &value);
    pbs::Sensor& sensor = *reply.add_sensors();
    sensor.set_name(name);
    sensor.mutable_units()->set_unitvalue(keldo::pb::container::v1::units::Unit::Unknown);
    sensor.set_structure(pbs::Sensor::SCALAR);
    sensor.set_data(pbs::Sensor::DOUBLE);
    sensor.add_doublevalue(g_value_get_double(&value));
    sensor.add_dimension(1);
    g_value_unset(&value);
}

} // namespace keldo::ext::gst::core::properties

// The QuickStick's property groups: the similar-device choice, and the
// device, mode, dead zone, button identifiers and axis roles. The component
// registers and reads them; the discoverer fills them for a found device.
#pragma once

#include "keldo/cmp/property_container.h"
#include "keldo/cmp/property_id_to_value_map.h"
#include "keldo/enum_info.h"

#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::prop
{

// "use_similar_device": an optional bool, without value by default.
struct Use_similar_device
{
    void add_properties(Property_owner& owner) const;
    // The key's value when present, else no value; a text that is no bool throws.
    void read_values(const Property_id_to_value_map& values);
    void read(const Property_access& properties);

    std::optional<bool> value;
};

} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::joysticks::quickstick
{

enum Axis_mode : int
{
    Independent_axis = 0,
    Combined_axis = 1,
};

enum Axis_role : int
{
    Disabled = 0,
    Horizontal = 1,
    Vertical = 2,
    Zoom = 3,
    Zoom_in = 4,
    Zoom_out = 5,
    Focus = 6,
    Focus_near = 7,
    Focus_far = 8,
    Sensor = 9,
};

const Enum_info& axis_mode_table();
const Enum_info& axis_role_table();

// "keldo::cmp::plg::joysticks::quickstick::Quick_stick"
const std::string& quick_stick_type_name();

struct Axis_setting
{
    std::string name;
    int role = Disabled;
};

struct Quick_stick_properties
{
    void add_properties(Property_owner& owner) const;
    // "guid", "deadzone" and "mode" are required, in this order, then
    // "button"+i and "axis"+i while present. Throws on the first failure,
    // keeping what was read.
    void read_values(const Property_id_to_value_map& values);
    // The current values, the axis roles included, so that a changed role
    // takes effect at the next initialize.
    void read(const Property_access& properties);

    std::vector<std::string> buttons;
    std::vector<Axis_setting> axes;
    std::string guid;
    int mode = Independent_axis;
    double deadzone = 0.1;
};

} // namespace keldo::cmp::plg::joysticks::quickstick

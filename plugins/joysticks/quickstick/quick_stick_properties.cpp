/*
 * Registers the QuickStick's settings as properties and reads them back, either from a map of
 * stored values or from live properties. Both readers depend on the keys used at registration, so
 * a key has to change in all three places together. The enum tables translate modes and roles
 * between numbers and storage strings. Buttons and axes are lists spread over numbered keys,
 * counted from zero and read up to the first missing number.
 */
#include "quick_stick_properties.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_text.h"

namespace keldo::cmp::prop
{
namespace
{
const std::string use_similar_device_key = "use_similar_device";
}

void Use_similar_device::add_properties(Property_owner& owner) const
{
    // An empty list registers the property without a value, which keeps "not chosen" distinct from
    // false.
    std::vector<Property_value> values;
    if (value)
        values.emplace_back(*value);
    owner.add_property(use_similar_device_key,
                       std::make_unique<Property>(
                           "Use Similar Device",
                           "Use a similar device in case the selected device is not found.", Property::single,
                           property_value_type::Bool, Property_value_range{}, Property_dependencies{},
                           default_property_attributes(), std::move(values), Property_attributes{}));
}

void Use_similar_device::read_values(const Property_id_to_value_map& values)
{
    // Clearing first means that a missing key, an empty entry or a text that fails to parse leaves
    // no value from an earlier read.
    value.reset();
    const auto found = values.find(use_similar_device_key);
    if (found == values.end() || found->second.values.empty())
        return;
    value =
        std::get<bool>(property_value_from_string(found->second.values.front(), property_value_type::Bool));
}

void Use_similar_device::read(const Property_access& properties)
{
    // As with the stored map, a missing or empty property ends as no value.
    value.reset();
    const auto property = properties.find_property(use_similar_device_key);
    if (property && property->value_count() > 0)
        value = value_as_bool(*property);
}

} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::joysticks::quickstick
{

const Enum_info& axis_mode_table()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. Both readers turn a stored mode back into its number through this table; changing
    // its strings affects values already stored.
    static const Enum_info table = []
    {
        Enum_info t;
        t.add(Independent_axis, "Independent_axis", "Independent_axis",
              "Can send axis Independent if only one axis has changed.");
        t.add(Combined_axis, "Combined_axis", "Combined_axis", "Always send both axis on change.");
        return t;
    }();
    return table;
}

const Enum_info& axis_role_table()
{
    // Has a row for all ten Axis_role values, Disabled to Sensor. A new role needs a row here to
    // be offered as a choice and to be read back.
    static const Enum_info table = []
    {
        Enum_info t;
        t.add(Disabled, "Disabled", "Disabled", "This axis will not be used.");
        t.add(Horizontal, "Horizontal", "Horizontal", "Horizontal axis (left,right).");
        t.add(Vertical, "Vertical", "Vertical", "Vertical axis (up,down).");
        t.add(Zoom, "Zoom", "Zoom", "Zoom.");
        t.add(Zoom_in, "Zoom_in", "Zoom_in", "Zoom_in.");
        t.add(Zoom_out, "Zoom_out", "Zoom_out", "Zoom_out.");
        t.add(Focus, "Focus", "Focus", "Focus.");
        t.add(Focus_near, "Focus_near", "Focus_near", "Focus_near.");
        t.add(Focus_far, "Focus_far", "Focus_far", "Focus_far.");
        t.add(Sensor, "Sensor", "Sensor", "Sends the axis value a sensor message.");
        return t;
    }();
    return table;
}

const std::string& quick_stick_type_name()
{
    static const std::string name = "keldo::cmp::plg::joysticks::quickstick::Quick_stick";
    return name;
}

namespace
{
// Builds the numbered key, "button0" for the first button. Registration and both readers use it,
// so they agree on where counting starts.
std::string button_key(std::size_t i)
{
    return "button" + std::to_string(i);
}
std::string axis_key(std::size_t i)
{
    return "axis" + std::to_string(i);
}
} // namespace

void Quick_stick_properties::add_properties(Property_owner& owner) const
{
    owner.add_property("guid", prop::make_text_property("GUID", "Unique hardware ID.", guid));
    owner.add_property("mode", prop::make_enum_choice_property("Mode", "The mode controller mode.",
                                                               axis_mode_table(), mode));
    owner.add_property(
        "deadzone", prop::make_double_property("Deadzone", "The deadzone radius of the sticks.", deadzone));
    // The button's name serves as both title and value; the readers get it back from the value.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        owner.add_property(button_key(i), prop::make_text_property(Message_text(buttons[i], false),
                                                                   "The button ID.", buttons[i]));
    // Here the name is just the title and the value is the role. The readers see the value alone,
    // which is why they name an axis by its key, such as "axis0".
    for (std::size_t i = 0; i < axes.size(); ++i)
        owner.add_property(axis_key(i), prop::make_enum_choice_property(Message_text(axes[i].name, false),
                                                                        "Describes the behavior of the axis.",
                                                                        axis_role_table(), axes[i].role));
}

void Quick_stick_properties::read_values(const Property_id_to_value_map& values)
{
    // The three required values come before the lists are cleared, so a failure in one of them
    // leaves the earlier buttons and axes in place.
    guid = first_stored_text(values, "guid", "GUID");
    deadzone = std::get<double>(property_value_from_string(first_stored_text(values, "deadzone", "Deadzone"),
                                                           property_value_type::Double));
    mode = axis_mode_table().value_from_storage_string(first_stored_text(values, "mode", "Mode"));
    buttons.clear();
    // Stops at the first gap: with button0, button1 and button3 stored, two buttons are read.
    for (std::size_t i = 0; values.count(button_key(i)) != 0; ++i)
        buttons.push_back(first_stored_text(values, button_key(i), button_key(i)));
    axes.clear();
    // A role text that fails to convert ends the read with the axes before it already stored.
    for (std::size_t i = 0; values.count(axis_key(i)) != 0; ++i)
        axes.push_back({axis_key(i), axis_role_table().value_from_storage_string(
                                         first_stored_text(values, axis_key(i), axis_key(i)))});
}

void Quick_stick_properties::read(const Property_access& properties)
{
    guid = prop::read_string(properties, "guid");
    deadzone = prop::read_double(properties, "deadzone");
    // Clearing makes a repeated read replace the list instead of appending to it.
    buttons.clear();
    for (std::size_t i = 0; properties.find_property(button_key(i)); ++i)
        buttons.push_back(prop::read_string(properties, button_key(i)));
    mode = axis_mode_table().value_from_storage_string(prop::read_string(properties, "mode"));
    axes.clear();
    // The property is looked up anew on each pass, and a null result ends the loop, so the body
    // can dereference it.
    for (std::size_t i = 0; const auto property = properties.find_property(axis_key(i)); ++i)
        axes.push_back(
            {axis_key(i), axis_role_table().value_from_storage_string(prop::value_as_string(*property))});
}

} // namespace keldo::cmp::plg::joysticks::quickstick

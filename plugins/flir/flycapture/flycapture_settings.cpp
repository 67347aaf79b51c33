/*
 * Keeps the grabber's settings as typed fields and exchanges them with the component's properties.
 * add_properties publishes the present field values as defaults under text keys, and read_values
 * later fetches the same keys back, so a key has to match in both. The simple camera controls
 * share one class that derives its keys from a name, while camera choice, trigger and white
 * balance use fixed keys. The serial numbers found at construction decide whether the fixed-key
 * properties exist at all.
 */
#include "flycapture_settings.h"

#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value.h"

#include <boost/algorithm/string/replace.hpp>

#include <utility>

namespace keldo::cmp::prop
{

namespace
{

// Puts the same name in place of each "%s", however many the pattern holds, so texts that mention
// the control several times need one argument.
std::string with_name(std::string pattern, const std::string& name)
{
    boost::algorithm::replace_all(pattern, "%s", name);
    return pattern;
}

} // namespace

// The keys are built from the member name, as group_name has been moved from by then; name must
// therefore stay declared before them. For "gain" they are "use_gain_correction", "use_auto_gain"
// and "gain_level".
Camera_property_group::Camera_property_group(std::string group_name)
    : name(std::move(group_name)), use_key("use_" + name + "_correction"), auto_key("use_auto_" + name),
      level_key(name + "_level")
{
}

// Gives each group its own identity although Camera_property_group is not a template: "gain"
// yields "class keldo::cmp::prop::Camera_property_group<gain>". The grabber registers the group
// under this text.
std::string Camera_property_group::type_name() const
{
    return "class keldo::cmp::prop::Camera_property_group<" + name + ">";
}

// All three properties are published whatever their values. That the automatic mode and the level
// need 'Set' to be true is stated in their texts and not enforced here.
void Camera_property_group::add_properties(Property_owner& owner) const
{
    owner.add_property(
        use_key, make_bool_property(Message_text(with_name("Set %s", name), false),
                                    Message_text(with_name("'false' means use the current value for %s as set "
                                                           "on the camera.\n'true' means set the value of %s "
                                                           "to the value specified below.",
                                                           name),
                                                 false),
                                    use_flag));
    owner.add_property(
        auto_key,
        make_bool_property(Message_text(with_name("Auto %s", name), false),
                           Message_text(with_name("'true' means the %s will be automatically adjusted.\n"
                                                  "Requires the 'Set %s' property to be 'true'.",
                                                  name),
                                        false),
                           auto_flag));
    owner.add_property(
        level_key,
        make_double_property(Message_text(with_name("Manual value for %s", name), false),
                             Message_text(with_name("The fixed value for %s.\nRequires the 'Set %s' property "
                                                    "to be 'true' and the 'Auto %s' property to be 'false'.",
                                                    name),
                                          false),
                             level));
}

// There is no try block here, unlike in Flycapture_specific_properties: the grabber adds these
// groups with or without a camera, so the keys are expected to exist and a failed read passes to
// the caller.
void Camera_property_group::read_values(const Property_access& properties)
{
    use_flag = read_bool(properties, use_key);
    auto_flag = read_bool(properties, auto_key);
    level = read_double(properties, level_key);
}

} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::flir::flycapture
{

// The first camera found becomes the default choice. The test uses the member because the
// parameter has been moved from; with no camera, serial_number keeps its initial value.
Flycapture_specific_properties::Flycapture_specific_properties(std::vector<std::uint32_t> attached)
    : attached_serial_numbers(std::move(attached))
{
    if (!attached_serial_numbers.empty())
        serial_number = attached_serial_numbers.front();
}

// Without a camera there is no serial number to choose from, so the whole group stays empty,
// including the settings that do not depend on one. read_values has to cope with that.
void Flycapture_specific_properties::add_properties(Property_owner& owner) const
{
    if (attached_serial_numbers.empty())
        return;
    Property_value_list serials;
    for (const auto serial : attached_serial_numbers)
        serials.add(Property_value(serial), Message_text(std::to_string(serial), false),
                    Message_text(std::to_string(serial), false));
    owner.add_property("serial_number",
                       std::make_unique<Property>(
                           "Serial Number", "The serial number of the camera to capture images from.",
                           Property_value(serial_number), std::move(serials), Property_dependencies(),
                           default_property_attributes(), Property_attributes(), Property::single));
    // Takes effect together with use_trigger_mode, since initialize writes the shutter register in
    // that mode.
    owner.add_property("use_rolling_shutter",
                       prop::make_bool_property("Rolling Shutter",
                                                "When true, images will be captured using a rolling shutter.",
                                                use_rolling_shutter));
    // The values are text so that no set, the empty string, stays distinct from set "0". The list
    // has eight entries: none, 0, and 1 to 6.
    Property_value_list sets;
    sets.add(Property_value(std::string()), "None", "Do not use a user configuration set.");
    sets.add(Property_value(std::string("0")), "0", "Factory default settings.");
    for (int set = 1; set <= 6; ++set)
        sets.add(Property_value(std::to_string(set)), Message_text(std::to_string(set), false),
                 "User defined settings.");
    owner.add_property("configuration_channel",
                       std::make_unique<Property>(
                           "User Configuration Set",
                           "On-board user configuration set of the camera to use.\n\nConfiguration set 0 has "
                           "the factory default settings.\nSets 1 through 6 contain user defined settings.",
                           Property_value(user_configuration_set_text), std::move(sets), Property_dependencies(),
                           default_property_attributes(), Property_attributes(), Property::single));
    // initialize applies this, like the auto exposure mode, when no user configuration set is
    // chosen.
    owner.add_property("use_trigger_mode",
                       prop::make_bool_property(
                           "Triggered",
                           "If true, set the camera into triggered mode on startup.\nSet this if you are using "
                           "a hardware trigger, in which case\nthe camera will only capture an image when sent "
                           "a signal from the trigger.",
                           use_trigger_mode));
    // The "exposure" group addresses the same camera property. This flag is written by initialize
    // and the group by start, so the group's values come last.
    owner.add_property("use_auto_exposure_mode",
                       prop::make_bool_property("Auto Exposure",
                                                "When true, set the camera to auto exposure mode.\nThe camera "
                                                "will then automatically adjust the exposure.",
                                                use_auto_exposure_mode));
    owner.add_property("use_as_ladybug_multi_image",
                       prop::make_bool_property("Use As Ladybug MultiImage",
                                                "Set to true when using a Ladybug camera with the Flycapture "
                                                "Grabber.",
                                                use_as_ladybug_multi_image));
    // One text serves both levels; each copy gets its own colour in place of "%s".
    const char* level_text = "Set a static white balance %s value for the camera.\nWhen set to 0 it will go into "
                             "auto mode.\nRequires the 'Set White Balance' property to be set to true, and the "
                             "'Auto White Balance Adjustment' to be set to false.";
    std::string blue = level_text;
    boost::algorithm::replace_all(blue, "%s", "blue");
    std::string red = level_text;
    boost::algorithm::replace_all(red, "%s", "red");
    // Blue is published before red, but start passes red as the first value and blue as the
    // second, which set_camera_property stores in value_a and value_b.
    owner.add_property("white_balance_blue_level",
                       prop::make_double_property("Manual White Balance Blue Value", Message_text(blue, false),
                                                  white_balance_blue_level));
    owner.add_property("white_balance_red_level",
                       prop::make_double_property("Manual White Balance Red Value", Message_text(red, false),
                                                  white_balance_red_level));
    owner.add_property("use_auto_white_balance",
                       prop::make_bool_property("Auto White Balance Adjustment",
                                                "If set to true, the white balance will automatically be "
                                                "adjusted.\nRequires the 'Set White Balance' property to be set "
                                                "to true.",
                                                use_auto_white_balance));
    owner.add_property("use_white_balance_correction",
                       prop::make_bool_property("Set White Balance.",
                                                "If set to true, the other White Balance properties will be "
                                                "used.\nWhen set to false, the factory default, or the last "
                                                "used setting will be used.",
                                                use_white_balance_correction));
}

// One try block covers all the reads, so the first that throws ends the reading: fields before it
// have new values, that one and those after it keep their old ones. A property added here but not
// in add_properties would cut off the reads below it.
void Flycapture_specific_properties::read_values(const Property_access& properties)
{
    try
    {
        serial_number = prop::read_unsigned(properties, "serial_number");
        use_as_ladybug_multi_image = prop::read_bool(properties, "use_as_ladybug_multi_image");
        use_rolling_shutter = prop::read_bool(properties, "use_rolling_shutter");
        user_configuration_set_text = prop::read_string(properties, "configuration_channel");
        use_trigger_mode = prop::read_bool(properties, "use_trigger_mode");
        use_auto_exposure_mode = prop::read_bool(properties, "use_auto_exposure_mode");
        white_balance_blue_level = prop::read_double(properties, "white_balance_blue_level");
        white_balance_red_level = prop::read_double(properties, "white_balance_red_level");
        use_auto_white_balance = prop::read_bool(properties, "use_auto_white_balance");
        use_white_balance_correction = prop::read_bool(properties, "use_white_balance_correction");
    }
    catch (const std::exception&)
    {
        // Without cameras at construction none of these exist.
    }
}

// Empty text means no set, while "0" gives 0, and initialize treats the two differently. Text that
// does not start with a number makes std::stoi throw, and the exception passes to the caller.
std::optional<int> Flycapture_specific_properties::user_configuration_set() const
{
    if (user_configuration_set_text.empty())
        return std::nullopt;
    return std::stoi(user_configuration_set_text);
}

Flycapture_grabber_settings::Flycapture_grabber_settings(std::vector<std::uint32_t> attached)
    : stream_index(prop::stream_index_property_definition(std::string("1"))), specific(std::move(attached)),
      branch(prop::branch_property_definition(0))
{
    // The groups keep the order of the name list, which is also the order in which start writes
    // them to the camera.
    for (const char* name : camera_property_group_names())
        groups.emplace_back(name);
}

// Each name is used twice: as the stem of the property keys and as the lookup key in the image
// source's property_types_. A new or changed name needs a matching entry there. White balance is
// absent because it has two levels where a group has one; Flycapture_specific_properties holds it
// instead.
const std::array<const char*, 9>& camera_property_group_names()
{
    static const std::array<const char*, 9> names = {"brightness", "exposure", "sharpness",
                                                     "hue",        "saturation", "gamma",
                                                     "shutter",    "gain",       "framerate"};
    return names;
}

} // namespace keldo::cmp::plg::flir::flycapture

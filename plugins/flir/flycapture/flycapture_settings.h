// The settings of the FlyCapture Grabber: the camera-specific values, the nine
// camera property groups and the shared stream index and branch, each with
// the properties it registers and reads back.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::prop
{

// One camera property ("brightness", "gamma", ...): whether to set it, in
// automatic mode or to the level.
struct Camera_property_group
{
    std::string name;
    std::string use_key;
    std::string auto_key;
    std::string level_key;
    double level = 0.0;
    bool auto_flag = false;
    bool use_flag = false;

    explicit Camera_property_group(std::string group_name);
    // How the log line of a failed registration names the group.
    std::string type_name() const;
    void add_properties(Property_owner& owner) const;
    void read_values(const Property_access& properties);
};

} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::flir::flycapture
{

struct Flycapture_specific_properties
{
    std::uint32_t serial_number = 0;
    bool use_as_ladybug_multi_image = false;
    bool use_rolling_shutter = true;
    std::string user_configuration_set_text;
    bool use_trigger_mode = false;
    bool use_auto_exposure_mode = true;
    double white_balance_blue_level = 0.0;
    double white_balance_red_level = 0.0;
    bool use_auto_white_balance = false;
    bool use_white_balance_correction = false;
    std::vector<std::uint32_t> attached_serial_numbers;

    Flycapture_specific_properties() = default;
    // The first of the attached cameras becomes the serial number.
    explicit Flycapture_specific_properties(std::vector<std::uint32_t> attached);

    // Nothing without attached cameras.
    void add_properties(Property_owner& owner) const;
    // Stops at the first value that cannot be read; the rest keep theirs.
    void read_values(const Property_access& properties);
    // The set number of the text as std::stoi reads it; none for an empty text.
    std::optional<int> user_configuration_set() const;
};

struct Flycapture_grabber_settings
{
    prop::Text_property_definition_record stream_index;
    Flycapture_specific_properties specific;
    std::vector<prop::Camera_property_group> groups;
    prop::Unsigned_property_definition_record branch;

    explicit Flycapture_grabber_settings(std::vector<std::uint32_t> attached);
};

// The camera property names in their fixed order.
const std::array<const char*, 9>& camera_property_group_names();

} // namespace keldo::cmp::plg::flir::flycapture

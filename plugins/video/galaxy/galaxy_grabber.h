// The Galaxy Grabber: one Daheng Imaging Galaxy camera, chosen by serial
// number, configured from its properties (or copied from a master camera's
// snapshot) and read frame by frame into video messages.
#pragma once

#include "keldo/cmp/component_info.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/enum_info.h"
#include "keldo/ext/galaxy/galaxy_library.h"

#include <string>

namespace keldo::cmp::plg::video::galaxy
{

// Tags that name the grabber's own property groups in log lines.
struct Galaxy_master_serial_number
{
};
struct Galaxy_user_set
{
};
struct Load_galaxy_user_set
{
};
struct Galaxy_pixel_format
{
};
struct Save_galaxy_user_set
{
};

enum class Galaxy_trigger_mode : std::int32_t
{
    free_running = 0,
    software = 1,
    external = 2,
};

// "keldo::cmp::plg::video::galaxy::Galaxy_grabber"
const std::string& galaxy_grabber_type_name();
const Component_info& galaxy_grabber_info();

// The definitions of the grabber's own properties.
prop::Text_property_definition_record
galaxy_master_serial_number_definition(std::string value, prop::Text_property_definition_record::Choices choices);
// Over the camera's entries: the choices are the table's entries in the order
// of their values; a given current value becomes the default through its
// storage text.
prop::Text_property_definition_record galaxy_user_set_definition(const Enum_info& entries,
                                                                 std::optional<Enum_info::value_type> value);
prop::Text_property_definition_record galaxy_pixel_format_definition(const Enum_info& entries,
                                                                     std::optional<Enum_info::value_type> value);
prop::Bool_property_definition_record load_galaxy_user_set_definition(std::optional<bool> value);
prop::Bool_property_definition_record save_galaxy_user_set_definition(std::optional<bool> value);

using ext::galaxy::galaxy_range_text;

} // namespace keldo::cmp::plg::video::galaxy

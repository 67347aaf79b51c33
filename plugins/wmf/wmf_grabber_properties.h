// What the Media Foundation Grabber and its discoverer share: the type id,
// the discoverer's name and the two definitions of the grabber's own
// properties.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"

#include <string>

namespace keldo::cmp::prop
{
// Name the definitions in log lines.
struct Device_name
{
};
struct Video_type
{
};
} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::wmf
{

// "keldo::cmp::plg::wmf::Wmf_grabber"
const std::string& wmf_grabber_type_name();
// "keldo::cmp::plg::wmf::Wmf_grabber_discoverer"
const std::string& wmf_grabber_discoverer_name();

// "device_name" ("Device") and "video_type" ("Video type"), text records.
prop::Text_property_definition_record
device_name_property_definition(std::string value, prop::Text_property_definition_record::Choices choices = {});
prop::Text_property_definition_record
video_type_property_definition(std::string value, prop::Text_property_definition_record::Choices choices = {});

} // namespace keldo::cmp::plg::wmf

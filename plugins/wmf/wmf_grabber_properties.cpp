/*
 * Keeps the grabber's identifiers and its own property definitions in one place, so that code
 * using them agrees on the ids "device_name" and "video_type".
 */
#include "wmf_grabber_properties.h"

namespace keldo::cmp::plg::wmf
{

const std::string& wmf_grabber_type_name()
{
    static const std::string name = "keldo::cmp::plg::wmf::Wmf_grabber";
    return name;
}

const std::string& wmf_grabber_discoverer_name()
{
    static const std::string name = "keldo::cmp::plg::wmf::Wmf_grabber_discoverer";
    return name;
}

// Value and choices are taken by value and moved on, so a caller can hand over temporaries without
// a further copy here.
prop::Text_property_definition_record
device_name_property_definition(std::string value, prop::Text_property_definition_record::Choices choices)
{
    return prop::Text_property_definition_record("device_name", "Device", "The Windows Media Foundation device.",
                                                 std::nullopt, std::move(value), std::move(choices));
}

prop::Text_property_definition_record
video_type_property_definition(std::string value, prop::Text_property_definition_record::Choices choices)
{
    return prop::Text_property_definition_record("video_type", "Video type", "The type of video.", std::nullopt,
                                                 std::move(value), std::move(choices));
}

} // namespace keldo::cmp::plg::wmf

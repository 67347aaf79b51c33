// The eight encoder properties of an ONVIF device's media profile, shared by
// the ONVIF Client, its discoverer and the ONVIF extension's discoverer, and
// the device's option set applied to them.
#pragma once

#include "keldo/cmp/plg/onvif/client/encoder_option_set.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/resolution_property_group.h"

#include <string>

namespace keldo::cmp::prop
{
// Tags that name the definitions in log lines.
struct Video_encoding
{
};
struct Video_quality
{
};
struct Encoding_interval
{
};
struct Kbitrate
{
};
struct Gov_length
{
};
struct Video_encoding_profile
{
};
} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::onvif::client
{

struct Encoder_property_set
{
    Encoder_property_set();

    prop::Text_property_definition_record video_encoding;
    prop::Resolution_property_group resolution;
    prop::Double_property_definition_record video_quality;
    prop::Double_property_definition_record framerate;
    prop::Unsigned_property_definition_record encoding_interval;
    prop::Double_property_definition_record kbitrate;
    prop::Unsigned_property_definition_record gov_length;
    prop::Text_property_definition_record video_encoding_profile;

    // Each read guarded: a failure is logged and that definition keeps its value.
    void read_stored_values(const Property_id_to_value_map& values);
    void add_definitions(Property_owner& owner) const;
    // The live values, in set order.
    void read_values(const Property_access& properties);
    // Choices, ranges and range texts from the device's options; the values
    // stay. No quality value or bound, or no interval value, throws
    // std::bad_optional_access.
    void apply(const Encoder_option_set& options);
    // The resolution group's properties first, then the others in set order.
    void copy_properties(Property_access& source, Property_owner_new& target) const;
};

} // namespace keldo::cmp::plg::onvif::client

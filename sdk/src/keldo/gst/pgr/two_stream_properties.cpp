/*
 * Builds the stream-count property and the per-stream resolution group, the two pieces that
 * Two_stream_properties and its streamers share.
 */
#include "keldo/gst/pgr/two_stream_properties.h"

#include "keldo/cmp/property_attributes.h"

namespace keldo::gst::pgr
{

std::unique_ptr<cmp::Property> make_number_of_streams_property(std::uint32_t value)
{
    cmp::Property_value_list streams;
    // The choices are std::uint32_t like the default value, so both have the same value type.
    streams.add(cmp::Property_value(std::uint32_t{1}), "1", "1");
    streams.add(cmp::Property_value(std::uint32_t{2}), "2", "2");
    // The display name ends in a space, which belongs to the text: code that compares names has to
    // include it.
    return std::make_unique<cmp::Property>(
        "Number of Streams ", "Number of output streams from the component.", cmp::Property_value(value),
        std::move(streams), cmp::Property_dependencies(), cmp::default_property_attributes(),
        cmp::Property_attributes(), cmp::Property::single);
}

cmp::prop::Repeatable_resolution make_stream_resolution(const std::string& suffix)
{
    // The keys and the three labels take the same suffix, which keeps the groups of two streams
    // apart in one component.
    return cmp::prop::Repeatable_resolution(cmp::prop::Resolution_property_group::suffixed_keys(suffix),
                                            {Message_text("Resolution " + suffix, true),
                                             Message_text("Width " + suffix, true),
                                             Message_text("Height " + suffix, true)},
                                            cmp::prop::Resolution_property_group::Value{800, 600});
}

} // namespace keldo::gst::pgr

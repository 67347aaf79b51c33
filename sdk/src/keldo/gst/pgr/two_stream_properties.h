// The output streams of a Ladybug stitching streamer that sends one or two
// panoramas: for each stream its resolution and its encoder settings, whose
// keys and display names carry the stream's suffix, and "number_of_streams",
// which says how many of them leave ("out1" and, with two, "out2").
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_container.h"
#include "keldo/gst/pgr/encode_properties_group.h"
#include "keldo/gst/pgr/stitching_pipeline.h"
#include "keldo/gst/pgr/stream_encoding_settings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::gst::pgr
{

// "number_of_streams": the unsigned 1 or 2, "Number of Streams ".
std::unique_ptr<cmp::Property> make_number_of_streams_property(std::uint32_t value);

// The resolution group of one stream: keys "resolution<suffix>" ... and
// names "Resolution <suffix>", "Width <suffix>", "Height <suffix>"; 800 x 600.
cmp::prop::Repeatable_resolution make_stream_resolution(const std::string& suffix);

// What a streamer's pipeline is made from: a sender and the settings of each
// stream that leaves.
struct Stream_outputs
{
    std::vector<Output_sender> senders;
    std::vector<Stream_encoding_settings> settings;
};

// The properties of the two streams; the suffixes are the component's own
// (they name the encoder groups in log lines).
template <const char* First, const char* Second> class Two_stream_properties
{
  public:
    void set_allowed(const cmp::prop::Resolution_property_group::Choices& resolutions,
                     const std::vector<Encoding_type>& encodings)
    {
        resolution_1.set_allowed_resolutions(resolutions);
        encoding_1.set_allowed_encodings(encodings);
        resolution_2.set_allowed_resolutions(resolutions);
        encoding_2.set_allowed_encodings(encodings);
    }

    // Stream 1's resolution and encoder, then stream 2's, each a group of its
    // own that is logged and passed over when it cannot be added.
    void add_properties(cmp::Property_owner& owner) const
    {
        using cmp::builtin::add_property_group_by;
        add_property_group_by<cmp::prop::Repeatable_resolution>([&] { resolution_1.add_definitions(owner); });
        add_property_group_by<Encode_properties_group<First>>([&] { encoding_1.create_properties(owner); });
        add_property_group_by<cmp::prop::Repeatable_resolution>([&] { resolution_2.add_definitions(owner); });
        add_property_group_by<Encode_properties_group<Second>>([&] { encoding_2.create_properties(owner); });
    }

    void read(const cmp::Property_access& properties)
    {
        resolution_1.read(properties);
        encoding_1.read(properties);
        resolution_2.read(properties);
        encoding_2.read(properties);
    }

    // The first stream on "out1"; with more than one stream also the second
    // on "out2". A resolution group without a resolution throws
    // std::bad_optional_access.
    Stream_outputs outputs(std::uint32_t number_of_streams,
                           const std::function<Output_sender(const std::string& pipe)>& sender) const
    {
        Stream_outputs made{{sender("out1")}, {make_stream_encoding_settings(resolution_1, encoding_1)}};
        if (number_of_streams > 1)
        {
            made.senders.push_back(sender("out2"));
            made.settings.push_back(make_stream_encoding_settings(resolution_2, encoding_2));
        }
        return made;
    }

    cmp::prop::Repeatable_resolution resolution_1 = make_stream_resolution(First);
    Encode_properties_group<First> encoding_1;
    cmp::prop::Repeatable_resolution resolution_2 = make_stream_resolution(Second);
    Encode_properties_group<Second> encoding_2;
};

} // namespace keldo::gst::pgr

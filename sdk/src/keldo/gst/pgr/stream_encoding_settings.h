// One output stream of a Ladybug stitching streamer: its size and encoder
// settings, and the caps through which the streamer links the stitching
// element's output to its sink.
#pragma once

#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/gst/pgr/encode_properties_group.h"

#include <gst/gst.h>

#include <cstdint>
#include <string>

namespace keldo::gst::pgr
{

struct Stream_encoding_settings
{
    std::int32_t encoding_type = 0;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::int32_t rate_control = 0;
    std::int32_t bitrate = 0;
    std::int32_t peak_bitrate = 0;
    std::int32_t constant_quality = 0;
    std::int32_t gop_size = 0;
};

// From a resolution group and an encoding group; a resolution group without
// a resolution throws std::bad_optional_access.
Stream_encoding_settings make_stream_encoding_settings(const cmp::prop::Repeatable_resolution& resolution,
                                                       const Encode_properties& encoding);

// The Tarsier form: H.264 or H.265 (other encodings give no media type),
// width, height, rate control and always the GOV length, e.g.
// "video/x-h264,width=1920,height=1080,rate-control=CBR,rate-value=20,gop-size=-1".
std::string stream_caps_text(const Stream_encoding_settings& settings);
// The Pangolin form: also "image/jpeg," for MJPEG, which carries the size
// alone; rate control and GOV length only for H.264 and H.265.
std::string pangolin_stream_caps_text(const Stream_encoding_settings& settings);

// The caps parsed from the Tarsier form; the caller owns them (null when
// GStreamer refuses the text).
GstCaps* make_stream_caps(const Stream_encoding_settings& settings);
GstCaps* make_pangolin_stream_caps(const Stream_encoding_settings& settings);

} // namespace keldo::gst::pgr

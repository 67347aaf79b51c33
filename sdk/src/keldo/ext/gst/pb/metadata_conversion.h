// Conversion between the codec description that travels with media in the
// container (Metadata) and GStreamer caps, following the mapping of
// GStreamer's libav plugin in its decoder direction.
#pragma once

#include "keldo/pb/container/v1/data/Metadata.pb.h"

#include <gst/gst.h>

#include <cstdint>
#include <optional>
#include <string>

namespace keldo::ext::gst::pb
{

// Caps for the codec that the metadata describes; the caller owns them.
// Empty caps when the description is incomplete (no media codec type, no
// properties, no media or no video properties); no caps (null) when the codec
// id is not one this conversion knows. Never throws.
GstCaps* metadata_to_caps(const keldo::pb::container::v1::data::Metadata& metadata);

// The frame rate a message may carry: a finite positive number below the
// largest a GStreamer fraction holds (G_MAXINT/1, which the library makes
// of any larger number and of infinity); none for any other. Every rate a
// message carries, from caps or from a camera's text, passes it.
std::optional<double> checked_frame_rate(double rate);

// Fills the metadata's codec from fixed caps with one structure; the buffer
// (may be null) supplies the key-frame flag; the caps' frame rate is taken
// when it passes checked_frame_rate. Caps that are absent, compound,
// empty, not fixed or of an unknown kind leave the metadata untouched.
void caps_to_metadata(GstBuffer* buffer, const GstCaps* caps,
                      keldo::pb::container::v1::data::Metadata& metadata);

// The GStreamer video format name of a container pixel format
// (VideoCodecProperties.PixelFormatType), or the empty text when there is
// none. The 8-bit Bayer formats give their "video/x-bayer" format names.
std::string gst_video_format_name(std::int32_t pixel_format);

// Whether the pixel format is one of the 8-bit Bayer formats, whose caps are
// "video/x-bayer" rather than "video/x-raw".
bool is_bayer_pixel_format(std::int32_t pixel_format);

} // namespace keldo::ext::gst::pb

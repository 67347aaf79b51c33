// The launch-string builder: the head of a streaming pipeline's launch
// description (the "videosrc" application source, caps, parser or encoder,
// RTP payloader "pay0") for the codec of an incoming stream, and the hardware
// platforms whose encoders it chooses from. Pure text, no GStreamer calls.
#pragma once

#include "keldo/enum_info.h"
#include "keldo/exception.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Rational.pb.h"

#include <string>
#include <vector>

namespace keldo::ext::gst::util
{

// Default visibility: plugins built with hidden visibility catch it too.
#pragma GCC visibility push(default)
KELDO_LITERAL_EXCEPTION(Bad_component_list, Exception, "keldo::ext::gst::pipeline",
                        "Gstreamer component list incorrect.");
#pragma GCC visibility pop

enum class Platform : std::int32_t
{
    Other = 0,
    Tegra = 1,
    Freescale = 2,
    Vaapi = 3
};

// Values 0 to 3; the storage text of Other is "Unknown".
const Enum_info& platform_enum_info();

// The source element every head begins with.
const std::string& videosrc_element();

// The whole head, or the empty text when the stream cannot be described (no
// codec id, no video properties, raw video without a GStreamer format name).
// An unknown codec id gives the source element alone. The frame rate is
// written as given (unset parts as 0); the bit rate is in kbit/s.
std::string build_launch_description(const keldo::pb::container::v1::data::MediaCodecProperties& codec,
                                     const keldo::pb::container::v1::data::Rational& framerate,
                                     Platform platform, const std::string& encoder_override, int bitrate);

// The encoder chain of a platform; a value outside the table gets Other's.
std::vector<std::string> platform_encoder_elements(Platform platform, int bitrate);

// The texts joined by " ! "; an empty list throws Bad_component_list.
std::string join_launch_elements(const std::vector<std::string>& elements);

// The text as one double-quoted value of the launch syntax: a double quote
// or a backslash inside it is preceded by a backslash, so that no value can
// add, remove or change elements.
std::string quote_launch_value(const std::string& text);

} // namespace keldo::ext::gst::util

// The frame rate that a camera's session description names, read from the
// texts of its attributes as the RTSP source hands them over in a stream's
// caps ("a-framerate", "a-videoinfo").
#pragma once

#include <optional>
#include <string>

namespace keldo::ext::gst::rtsp::client
{

// The frame rate of an SDP "a-framerate" text: a decimal number, the whole
// text (spaces around it aside), that is a rate (pb::checked_frame_rate);
// none for any other text ("nan", "inf", "1e300", "-25", "25fps", "0x1A").
std::optional<double> framerate_frame_rate(const std::string& text);

// The frame rate of an SDP "a-videoinfo" text: its third part between runs of
// "*", read as a decimal 32-bit integer; none with fewer parts or another text.
std::optional<double> videoinfo_frame_rate(const std::string& text);

} // namespace keldo::ext::gst::rtsp::client

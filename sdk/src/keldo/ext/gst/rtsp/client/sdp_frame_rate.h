// The frame rate that a camera's session description names, read from the
// texts of its attributes as the RTSP source hands them over in a stream's
// caps ("a-framerate", "a-videoinfo").
#pragma once

#include <optional>
#include <string>

namespace keldo::ext::gst::rtsp::client
{

// The frame rate of an SDP "a-framerate" text: a positive decimal number,
// the whole text (spaces around it aside); none for any other text ("nan",
// "inf", "1e400", "-25", "25fps").
std::optional<double> framerate_frame_rate(const std::string& text);

// The frame rate of an SDP "a-videoinfo" text: its third part between runs of
// "*", read as a decimal 32-bit integer; none with fewer parts or another text.
std::optional<double> videoinfo_frame_rate(const std::string& text);

} // namespace keldo::ext::gst::rtsp::client

// The enumeration tables (value, storage text, display text, description) of
// the video encodings and of the H.264 and MPEG-4 profiles, each built once.
#pragma once

#include "keldo/enum_info.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

// 0 "Jpeg", 1 "Mpeg4", 2 "H264".
const keldo::Enum_info& video_encoding_info();
// 0 "Baseline", 1 "Main", 2 "Extended", 3 "High".
const keldo::Enum_info& h264_profile_info();
// 0 "Sp", 1 "Asp".
const keldo::Enum_info& mpeg4_profile_info();

} // namespace keldo::ext::gsoap::onvif::data::tt

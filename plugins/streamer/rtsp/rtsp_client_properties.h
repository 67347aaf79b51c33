// What the RTSP Client and its discoverer share: the component's type id,
// its image definition and its codec choices, and the check of its URI.
#pragma once

#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/util/uri_parser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::cmp::prop
{
// Names the image definition in log lines.
struct Image_path
{
};
} // namespace keldo::cmp::prop

namespace keldo::cmp::plg::streamer::rtsp
{

// "keldo::cmp::plg::onvif::client::Rtsp_client": the name under which
// pipelines store the component.
const std::string& rtsp_client_type_name();

// "image_path": the PNG picture shown while the stream is away.
prop::File_path_property_definition_record image_path_property_definition(File_path value = {});

// NONE, MJPEG, H264 and HEVC.
const std::vector<std::int32_t>& rtsp_client_media_codecs();
// "media_codec" with those choices and the value NONE.
prop::Int_property_definition_record rtsp_client_media_codec_property_definition();

// True, or false with the message: a scheme other than exactly "rtsp" or
// "RTSP", or an empty scheme or host, is refused.
bool check_rtsp_uri(const util::Uri_parser& uri, std::string& message);

// The text with the password of its user information replaced by the mask,
// for log lines.
std::string uri_for_log(const std::string& text);

} // namespace keldo::cmp::plg::streamer::rtsp

// One FlyCapture image as the BaseType video message of the FlyCapture
// Grabber: the plain form, and the Ladybug form whose six sensor images come
// stacked in one tall raw image.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/flir/flycapture/api/flycapture_api.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::flir::flycapture
{

namespace api = ext::flir::flycapture::api;

// The media codec id of the image's pixel format: 8 (MJPEG), 14 (raw video) or 0.
std::int32_t flycapture_codec_id(const api::Image& image);
// The video pixel format of the image, -1 when it has no mapping.
std::int32_t flycapture_pixel_format(const api::Image& image);
// The camera's embedded cycle time in the first four image bytes, in
// microseconds within its 128-second cycle; 0 for fewer than four bytes.
std::uint64_t flycapture_embedded_time_us(const api::Image& image);

std::shared_ptr<msg::Base_type_safe> make_flycapture_video_message(const std::string& stream_index,
                                                                   const std::string& source_id,
                                                                   std::optional<float> frame_rate,
                                                                   const api::Image& image);
// Empty, after the console line "Image Arrays are only supported for raw
// formats.", for an unmapped or YUV pixel format.
std::shared_ptr<msg::Base_type_safe> make_flycapture_multi_image_message(const std::string& stream_index,
                                                                         const std::string& source_id,
                                                                         std::optional<float> frame_rate,
                                                                         const api::Image& image);

} // namespace keldo::cmp::plg::flir::flycapture

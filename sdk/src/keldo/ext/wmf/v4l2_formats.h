// The V4L2 pixel formats that capture devices offer, as video types.
#pragma once

#include "keldo/ext/wmf/media_type_names.h"

#include <cstdint>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf::pimpl
{

// UNKNOWN_VIDEO_TYPE for a format without a video type here.
video_type video_type_of_v4l2_format(std::uint32_t pixel_format);
// 0 for a video type that no V4L2 format stands for.
std::uint32_t v4l2_format_of_video_type(video_type type);
// The rate of a V4L2 frame interval (seconds per frame as a fraction).
inline std::pair<std::uint32_t, std::uint32_t> frame_rate_of_interval(std::uint32_t numerator,
                                                                      std::uint32_t denominator)
{
    return {denominator, numerator};
}

} // namespace keldo::ext::wmf::pimpl

#pragma GCC visibility pop

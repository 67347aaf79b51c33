// A Galaxy camera frame as a video message.
#pragma once

#include "keldo/pb/container/v1/BaseType.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace keldo::ext::galaxy
{

struct Galaxy_pixel_format
{
    std::int32_t codec_id;
    std::int32_t pixel_format;
};

// The codec and pixel format of the camera's pixel format code: raw video
// with the table's pixel format, or no codec and no pixel format (-1) for a
// code outside the table.
Galaxy_pixel_format galaxy_pixel_format(std::int32_t code);

struct Galaxy_frame
{
    const void* image = nullptr;
    std::int32_t image_size = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t pixel_format = 0;
    std::uint64_t frame_id = 0;
    std::uint64_t timestamp = 0;
};

// One copy of the image bytes into the message; a negative width or height
// throws keldo::Bad_cast_to.
std::shared_ptr<pb::container::v1::BaseType> make_galaxy_frame_message(const std::string& stream_index,
                                                                       const std::string& source_id,
                                                                       const std::optional<double>& frame_rate,
                                                                       const Galaxy_frame& frame);

} // namespace keldo::ext::galaxy

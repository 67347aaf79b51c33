// Frame conversions of the capture sources: packed frames between FFmpeg's
// pixel formats through libswscale, and the FFmpeg format of a video type.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/wmf/media_type_names.h"

#include <cstdint>
#include <vector>

namespace keldo::ext::wmf::pimpl
{

// The FFmpeg format of an uncompressed video type, through the container
// schema's pixel format; AV_PIX_FMT_NONE for the others.
AVPixelFormat ffmpeg_format_of(video_type type);
// The bytes of a packed frame of the format; 0 for a format without size.
std::size_t packed_frame_size(AVPixelFormat format, int width, int height);

// Keeps one scaling context for as long as the formats and size stay.
class Frame_converter
{
  public:
    Frame_converter() = default;
    ~Frame_converter();
    Frame_converter(const Frame_converter&) = delete;
    Frame_converter& operator=(const Frame_converter&) = delete;

    // Packed source rows into packed destination rows of the same size.
    void convert(AVPixelFormat from, const std::uint8_t* source, AVPixelFormat to, int width, int height,
                 std::vector<std::uint8_t>& destination);
    // A decoded frame into packed rows of the format.
    void convert(const AVFrame& frame, AVPixelFormat to, std::vector<std::uint8_t>& destination);

  private:
    SwsContext* context_ = nullptr;
};

} // namespace keldo::ext::wmf::pimpl

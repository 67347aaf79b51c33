/*
 * Converts whole frames between pixel formats at unchanged size. Raw bytes are first wrapped in a
 * frame that points at them, then take the same path as a decoded frame. A converter changes its
 * cached context without a lock, so two threads must not use one at once.
 */
#include "keldo/ext/wmf/pixel_conversion.h"

#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/ext/wmf/wmf_exception.h"

namespace keldo::ext::wmf::pimpl
{

AVPixelFormat ffmpeg_format_of(video_type type)
{
    if (video_type_codec_id(type) != 14) // CODEC_ID_RAWVIDEO
        return AV_PIX_FMT_NONE;
    const auto format = video_type_pixel_format(type);
    // Uncompressed types such as NV11 have no pixel format and stop here, before the cast.
    if (format < 0)
        return AV_PIX_FMT_NONE;
    return ffmpeg::ffmpeg_pixel_format_of(static_cast<ffmpeg::Container_pixel_format>(format));
}

std::size_t packed_frame_size(AVPixelFormat format, int width, int height)
{
    // Alignment 1 means no row padding: NV12 at 640x480 takes 460800 bytes.
    const int size = av_image_get_buffer_size(format, width, height, 1);
    return size < 0 ? 0 : static_cast<std::size_t>(size);
}

Frame_converter::~Frame_converter() { sws_freeContext(context_); }

void Frame_converter::convert(AVPixelFormat from, const std::uint8_t* source, AVPixelFormat to, int width,
                              int height, std::vector<std::uint8_t>& destination)
{
    std::uint8_t* planes[4];
    int strides[4];
    if (av_image_fill_arrays(planes, strides, source, from, width, height, 1) < 0)
        throw Windows_media_foundation_exception(codes::invalid_media_type);
    // Borrows the source without copying or owning it. No length is passed, so the source must
    // hold a full packed frame.
    AVFrame frame{};
    for (int i = 0; i < 4; ++i)
    {
        frame.data[i] = planes[i];
        frame.linesize[i] = strides[i];
    }
    frame.format = from;
    frame.width = width;
    frame.height = height;
    convert(frame, to, destination);
}

void Frame_converter::convert(const AVFrame& frame, AVPixelFormat to, std::vector<std::uint8_t>& destination)
{
    const auto from = static_cast<AVPixelFormat>(frame.format);
    // Frees the old context when the parameters differ, so the result must replace context_ even
    // when it is null.
    context_ = sws_getCachedContext(context_, frame.width, frame.height, from, frame.width, frame.height, to,
                                    SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!context_)
        throw Windows_media_foundation_exception(codes::invalid_media_type);
    // Resized before the plane pointers are taken, since resizing may move the buffer.
    destination.resize(packed_frame_size(to, frame.width, frame.height));
    std::uint8_t* planes[4];
    int strides[4];
    if (av_image_fill_arrays(planes, strides, destination.data(), to, frame.width, frame.height, 1) < 0)
        throw Windows_media_foundation_exception(codes::invalid_media_type);
    sws_scale(context_, frame.data, frame.linesize, 0, frame.height, planes, strides);
}

} // namespace keldo::ext::wmf::pimpl

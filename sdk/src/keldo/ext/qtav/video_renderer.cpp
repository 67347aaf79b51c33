#include "keldo/ext/qtav/video_renderer.h"

namespace keldo::ext::qtav
{

VideoFormat::PixelFormat VideoFormat::pixelFormatFromFFmpeg(int ffmpeg_format)
{
    if (ffmpeg_format < 0 || !av_pix_fmt_desc_get(static_cast<AVPixelFormat>(ffmpeg_format)))
        return Format_Invalid;
    return static_cast<PixelFormat>(ffmpeg_format);
}

int VideoFormat::pixelFormatToFFmpeg(PixelFormat format) { return static_cast<int>(format); }

bool VideoRenderer::setPreferredPixelFormat(VideoFormat::PixelFormat format)
{
    std::lock_guard lock(mutex_);
    preferred_ = format;
    return true;
}

VideoFormat::PixelFormat VideoRenderer::preferredPixelFormat() const
{
    std::lock_guard lock(mutex_);
    return preferred_;
}

void VideoRenderer::forcePreferredPixelFormat(bool force)
{
    std::lock_guard lock(mutex_);
    forced_ = force;
}

bool VideoRenderer::isPreferredPixelFormatForced() const
{
    std::lock_guard lock(mutex_);
    return forced_;
}

void VideoRenderer::setOutAspectRatio(qreal ratio)
{
    std::lock_guard lock(mutex_);
    aspect_ratio_ = ratio;
    aspect_mode_ = CustomAspectRation;
}

qreal VideoRenderer::outAspectRatio() const
{
    std::lock_guard lock(mutex_);
    return aspect_ratio_;
}

void VideoRenderer::setOutAspectRatioMode(OutAspectRatioMode mode)
{
    std::lock_guard lock(mutex_);
    aspect_mode_ = mode;
}

VideoRenderer::OutAspectRatioMode VideoRenderer::outAspectRatioMode() const
{
    std::lock_guard lock(mutex_);
    return aspect_mode_;
}

void VideoRenderer::receive(const AVFrame& frame)
{
    {
        ffmpeg::Frame_pointer copy(av_frame_clone(&frame));
        if (!copy)
            return;
        std::lock_guard lock(mutex_);
        newest_ = std::move(copy);
        ++received_;
        fresh_ = true;
    }
    frame_received();
}

std::uint64_t VideoRenderer::received_frames() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

QImage VideoRenderer::last_frame_image() const
{
    std::lock_guard lock(mutex_);
    return image_of_newest();
}

QImage VideoRenderer::take_new_frame_image()
{
    std::lock_guard lock(mutex_);
    if (!fresh_)
        return QImage();
    fresh_ = false;
    return image_of_newest();
}

void VideoRenderer::clear_frame()
{
    std::lock_guard lock(mutex_);
    newest_.reset();
    fresh_ = false;
}

// The forced format is what the frame passes through on its way to the
// screen, as a shader of that format would read it.
QImage VideoRenderer::image_of_newest() const
{
    if (!newest_)
        return QImage();
    const AVFrame* source = newest_.get();
    ffmpeg::Frame_pointer intermediate;
    if (forced_ && preferred_ != VideoFormat::Format_Invalid && preferred_ != source->format)
    {
        ffmpeg::FFmpeg_converter to_preferred;
        const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(preferred_));
        if (name && to_preferred.setup(*source, name, std::string()))
            intermediate = to_preferred.convert(*source);
        if (intermediate)
            source = intermediate.get();
    }
    if (converter_.target_format() != AV_PIX_FMT_RGB24 || converter_.target_width() != source->width ||
        converter_.target_height() != source->height)
        if (!converter_.setup(*source, "rgb24", std::string()))
            return QImage();
    const ffmpeg::Frame_pointer rgb = converter_.convert(*source);
    if (!rgb)
        return QImage();
    return QImage(rgb->data[0], rgb->width, rgb->height, rgb->linesize[0], QImage::Format_RGB888).copy();
}

} // namespace keldo::ext::qtav

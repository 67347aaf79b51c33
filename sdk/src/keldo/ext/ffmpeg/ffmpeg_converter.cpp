/*
 * Converts pictures to another pixel format and size with swscale, or audio to another sample
 * format with swresample. setup decides between the two by the format name, builds the matching
 * context and remembers the source's shape. convert compares each frame with that shape and runs
 * setup again with the stored name and options when it differs, so a stream may change in
 * midstream. The result is a new frame, whose pixels can be placed in a caller's string instead of
 * a buffer of its own.
 */
#include "keldo/ext/ffmpeg/ffmpeg_converter.h"

#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/option_strings.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/message_text.h"

#include <cstdlib>

namespace keldo::ext::ffmpeg
{
namespace
{
// A width or height above 0 marks the frame as a picture; otherwise it is described as audio.
std::string shape_text(const AVFrame& frame)
{
    if (frame.width > 0 || frame.height > 0)
        return std::to_string(frame.width) + "x" + std::to_string(frame.height) + " " +
               stream_format_name(AVMEDIA_TYPE_VIDEO, frame.format);
    return std::to_string(frame.ch_layout.nb_channels) + " channels at " + std::to_string(frame.sample_rate) +
           " Hz " + stream_format_name(AVMEDIA_TYPE_AUDIO, frame.format);
}
} // namespace

bool FFmpeg_converter::set_log_name(const std::string& log_name)
{
    log_name_ = FFmpeg_log_name(log_name);
    return true;
}

// Holds just what the contexts depend on. The sample count is left out, so 512 samples after a
// frame of 1024 cause no new setup.
FFmpeg_converter::Source_shape FFmpeg_converter::shape_of(const AVFrame& frame)
{
    return {frame.format, frame.width, frame.height, frame.ch_layout.nb_channels, frame.sample_rate};
}

bool FFmpeg_converter::setup(const AVFrame& source, const std::string& format_name,
                             const std::string& options)
{
    source_ = shape_of(source);
    format_name_ = format_name;
    options_ = options;
    // The source's size is the default, and each side is replaced separately: "width:640" on a
    // 1920x1080 source gives 640x1080, without keeping the aspect ratio.
    target_width_ = source.width;
    target_height_ = source.height;
    for (const auto& [key, value] : parse_options(options))
    {
        if (key == "width")
            target_width_ = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
        else if (key == "height")
            target_height_ = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    }
    // Cleared before anything can fail, so that after a failed setup convert returns none rather
    // than using a context of the former shape.
    mode_ = none;
    target_format_ = -1;
    pixel_context_.reset();
    sample_context_.reset();

    AVPixelFormat pixel_format = ffmpeg_pixel_format_of_name(format_name);
    if (pixel_format != AV_PIX_FMT_NONE)
    {
        // swscale writes to system memory and cannot produce hardware surfaces, so a hardware
        // format's name yields NV12 frames.
        if (is_hardware_pixel_format(pixel_format))
            pixel_format = AV_PIX_FMT_NV12;
        target_format_ = pixel_format;
        SwsContext* context = sws_getContext(
            source.width, source.height, static_cast<AVPixelFormat>(source.format), target_width_,
            target_height_, pixel_format, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        if (!context)
        {
            log_name_.log(AV_LOG_FATAL, "Could not provide pixel conversion.");
            return false;
        }
        pixel_context_.reset(context, sws_freeContext);
        mode_ = pixel;
        return true;
    }

    // Reached when the name is no pixel format. If it is no sample format either, setup still
    // succeeds, but the mode stays none and convert returns no frame.
    const AVSampleFormat sample_format = ffmpeg_sample_format_of_name(format_name);
    if (sample_format == AV_SAMPLE_FMT_NONE)
        return true;
    // Picture sizes mean nothing to audio.
    target_width_ = source.width;
    target_height_ = source.height;
    target_format_ = sample_format;
    // Both sides get the default layout of the same channel count and the same rate, so just the
    // sample format changes, with no mixing or resampling.
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, source.ch_layout.nb_channels);
    SwrContext* context = nullptr;
    const int allocated =
        swr_alloc_set_opts2(&context, &layout, sample_format, source.sample_rate, &layout,
                            static_cast<AVSampleFormat>(source.format), source.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&layout);
    if (allocated < 0 || !context)
    {
        log_name_.log(AV_LOG_FATAL, "Could not provide sample conversion.");
        return false;
    }
    // swr_free takes the address of the pointer, hence the lambda around it.
    sample_context_.reset(context, [](SwrContext* c) { swr_free(&c); });
    const int initialized = swr_init(context);
    if (initialized < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, initialized, "Could not initialize resampling context.");
        return false;
    }
    mode_ = sample;
    return true;
}

Frame_pointer FFmpeg_converter::convert(const AVFrame& source, std::string* picture)
{
    if (mode_ == none)
        return nullptr;
    if (!(shape_of(source) == source_))
    {
        log_name_.log(AV_LOG_INFO,
                      "Input changed to " + shape_text(source) + ", conversion is set up again.");
        // The mode needs its own check because setup also returns true when it has chosen no
        // conversion.
        if (!setup(source, format_name_, options_) || mode_ == none)
            return nullptr;
    }
    Frame_pointer frame(av_frame_alloc());
    if (!frame)
    {
        log_name_.log(AV_LOG_ERROR, "Could not allocate frame.");
        return nullptr;
    }
    frame->format = target_format_;
    // av_frame_get_buffer takes a frame with width and height above 0 for a picture and otherwise
    // goes by the sample count and layout. These fields must therefore be set before the buffer is
    // requested.
    frame->width = target_width_;
    frame->height = target_height_;
    frame->sample_rate = source.sample_rate;
    frame->nb_samples = source.nb_samples;
    frame->pts = source.pts;
    av_channel_layout_default(&frame->ch_layout, source.ch_layout.nb_channels);
    // For audio the string is left untouched and the samples go into the frame's own buffer.
    if (picture && mode_ == pixel)
    {
        const auto format = static_cast<AVPixelFormat>(target_format_);
        // Alignment 1 packs the rows without padding: NV12 at 640x480 takes 640 * 480 * 3 / 2 =
        // 460800 bytes.
        const int size = av_image_get_buffer_size(format, target_width_, target_height_, 1);
        if (size <= 0)
        {
            log_name_.log_error(AV_LOG_ERROR, size, "Could not get buffer.");
            return nullptr;
        }
        picture->resize(static_cast<std::size_t>(size));
        // The frame's planes now point into the string and the frame owns no pixels, so the string
        // must outlive it and not be resized meanwhile.
        av_image_fill_arrays(frame->data, frame->linesize, reinterpret_cast<std::uint8_t*>(&(*picture)[0]),
                             format, target_width_, target_height_, 1);
        if (sws_scale(pixel_context_.get(), source.data, source.linesize, 0, source.height, frame->data,
                      frame->linesize) < 0)
        {
            log_name_.log(AV_LOG_ERROR, "Conversion failed.");
            return nullptr;
        }
        return frame;
    }
    const int allocated = av_frame_get_buffer(frame.get(), 1);
    if (allocated < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, allocated, "Could not get buffer.");
        return nullptr;
    }
    const int writable = av_frame_make_writable(frame.get());
    if (writable < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, writable, "Could not create writable frame.");
        return nullptr;
    }
    int converted = 0;
    if (mode_ == pixel)
        converted = sws_scale(pixel_context_.get(), source.data, source.linesize, 0, source.height,
                              frame->data, frame->linesize);
    else
    {
        // The result is the number of samples per channel actually written, and the frame's count
        // is set to it.
        converted = swr_convert(sample_context_.get(), frame->extended_data, frame->nb_samples,
                                const_cast<const std::uint8_t**>(source.extended_data), source.nb_samples);
        if (converted >= 0)
            frame->nb_samples = converted;
    }
    // Shared by both branches: swscale returns the rows written and swresample the samples, each
    // negative on failure.
    if (converted < 0)
    {
        log_name_.log_error(AV_LOG_ERROR, converted, "Conversion failed.");
        return nullptr;
    }
    return frame;
}

} // namespace keldo::ext::ffmpeg

// Raw frames into another form: video to another pixel format and picture
// size (libswscale, fast bilinear), audio to another sample format
// (libswresample, rate and layout kept). Failures are logged under the
// converter's log name and reported as false or no frame.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <memory>
#include <string>

struct SwsContext;
struct SwrContext;

namespace keldo::ext::ffmpeg
{

class FFmpeg_converter
{
  public:
    enum Mode
    {
        none = -1,
        pixel = 0,
        sample = 1,
    };

    // Replaces the log name; true.
    bool set_log_name(const std::string& log_name);

    // Prepares the conversion of frames like the source into the named
    // format: a pixel format (a hardware one becomes nv12), of the source's
    // size unless the options' "width" and "height" pairs say otherwise, or
    // a sample format. A name of neither kind succeeds with mode none, which
    // converts nothing.
    bool setup(const AVFrame& source, const std::string& format_name, const std::string& options);

    // A new frame of the target format without row padding, or none. A frame
    // of another size or format than the one of the last setup first gets
    // conversion contexts of its own (one Info line).
    // With picture, a converted picture is written packed into it (resized
    // to fit) and the frame's planes point there, so that it can become a
    // message's payload without another copy.
    Frame_pointer convert(const AVFrame& source, std::string* picture = nullptr);

    Mode mode() const { return mode_; }
    int target_width() const { return target_width_; }
    int target_height() const { return target_height_; }
    int target_format() const { return target_format_; }

  private:
    // What the contexts were made for.
    struct Source_shape
    {
        int format = -1;
        int width = 0;
        int height = 0;
        int channels = 0;
        int sample_rate = 0;

        bool operator==(const Source_shape& other) const
        {
            return format == other.format && width == other.width && height == other.height &&
                   channels == other.channels && sample_rate == other.sample_rate;
        }
    };
    static Source_shape shape_of(const AVFrame& frame);

    FFmpeg_log_name log_name_;
    std::shared_ptr<SwsContext> pixel_context_;
    std::shared_ptr<SwrContext> sample_context_;
    Mode mode_ = none;
    int target_width_ = 0;
    int target_height_ = 0;
    int target_format_ = -1;
    Source_shape source_;
    std::string format_name_;
    std::string options_;
};

} // namespace keldo::ext::ffmpeg

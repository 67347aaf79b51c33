// Audio samples collected and handed out again in frames of one fixed
// sample count N (an encoder's frame size), counted by their pts (N, 2N, ...).
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVAudioFifo;

namespace keldo::ext::ffmpeg
{

class FFmpeg_audio_fifo
{
  public:
    explicit FFmpeg_audio_fifo(const std::string& log_name);

    // The target (sample format, channels, N, rate, layout) from codec
    // parameters, or shared with an encoder's codec context.
    bool setup_from_parameters(const AVCodecParameters& parameters);
    bool setup_from_codec_context(std::shared_ptr<AVCodecContext> context);

    // Appends the frame's samples; a frame of another sample format or
    // channel count than the target's is refused.
    bool push(const AVFrame& frame);
    // A frame of N samples, or none.
    Frame_pointer pop();
    // Pushes, then pops every complete frame. With N of 0 or less there is
    // no fixed size: the frame passes through as it is.
    std::vector<Frame_pointer> push_and_pull(const AVFrame& frame);

    int frame_size() const { return target_ ? target_->frame_size : 0; }
    int size() const;

  private:
    bool allocate();

    FFmpeg_log_name log_name_;
    std::shared_ptr<AVAudioFifo> fifo_;
    std::shared_ptr<AVCodecContext> target_;
    std::int64_t sample_counter_ = 0;
};

} // namespace keldo::ext::ffmpeg

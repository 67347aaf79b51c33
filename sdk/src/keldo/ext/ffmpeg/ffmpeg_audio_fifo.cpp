/*
 * Re-cuts audio frames of varying length into frames of the target's frame_size. The target codec
 * context supplies sample format, channel layout, rate and N, and one of the two setup calls has
 * to succeed before samples can be stored. push appends to FFmpeg's FIFO, pop builds a new frame
 * from its front, and push_and_pull joins the two, leaving a remainder shorter than N for the next
 * call.
 */
#include "keldo/ext/ffmpeg/ffmpeg_audio_fifo.h"

namespace keldo::ext::ffmpeg
{

FFmpeg_audio_fifo::FFmpeg_audio_fifo(const std::string& log_name) : log_name_(log_name) {}

bool FFmpeg_audio_fifo::setup_from_parameters(const AVCodecParameters& parameters)
{
    // An encoder of the codec is not needed: the context only describes the target.
    target_ = make_shared_codec_context(avcodec_alloc_context3(avcodec_find_encoder(parameters.codec_id)));
    if (!target_)
    {
        log_name_.log(AV_LOG_FATAL, "Could not set codec parameters.");
        return false;
    }
    // The copied parameters bring the frame size too; a 0 there makes push_and_pull hand frames
    // through uncut.
    const int copied = avcodec_parameters_to_context(target_.get(), &parameters);
    if (copied < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, copied, "Could not set codec parameters.");
        return false;
    }
    return allocate();
}

bool FFmpeg_audio_fifo::setup_from_codec_context(std::shared_ptr<AVCodecContext> context)
{
    target_ = std::move(context);
    return target_ && allocate();
}

bool FFmpeg_audio_fifo::allocate()
{
    // Room for one sample is enough to start with, since push enlarges the FIFO before it writes.
    AVAudioFifo* fifo = av_audio_fifo_alloc(target_->sample_fmt, target_->ch_layout.nb_channels, 1);
    if (!fifo)
    {
        log_name_.log(AV_LOG_FATAL, "Could not allocate audio fifo.");
        return false;
    }
    fifo_.reset(fifo, av_audio_fifo_free);
    return true;
}

int FFmpeg_audio_fifo::size() const
{
    return fifo_ ? av_audio_fifo_size(fifo_.get()) : 0;
}

bool FFmpeg_audio_fifo::push(const AVFrame& frame)
{
    if (!fifo_)
        return false;
    // The FIFO reads one plane per channel of its own layout from the frame.
    if (frame.format != target_->sample_fmt || frame.ch_layout.nb_channels != target_->ch_layout.nb_channels)
    {
        log_name_.log(AV_LOG_ERROR, "Frame does not match the audio fifo's format.");
        return false;
    }
    // The size asked for is the total, not the increase: with 500 samples held and 1024 arriving
    // it is 1524.
    const int grown = av_audio_fifo_realloc(fifo_.get(), av_audio_fifo_size(fifo_.get()) + frame.nb_samples);
    if (grown < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, grown, "Could not reallocate audio fifo.");
        return false;
    }
    const int written =
        av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(frame.extended_data), frame.nb_samples);
    if (written < frame.nb_samples)
    {
        log_name_.log_error(AV_LOG_ERROR, written, "Could not write to audio fifo.");
        return false;
    }
    return true;
}

// Call this with at least N samples stored: a shorter read takes out what is there and still
// returns none.
Frame_pointer FFmpeg_audio_fifo::pop()
{
    if (!fifo_)
        return nullptr;
    Frame_pointer frame(av_frame_alloc());
    if (!frame)
    {
        log_name_.log(AV_LOG_FATAL, "Could not allocate temporary frame.");
        return nullptr;
    }
    const int samples = target_->frame_size;
    frame->nb_samples = samples;
    av_channel_layout_copy(&frame->ch_layout, &target_->ch_layout);
    frame->format = target_->sample_fmt;
    frame->sample_rate = target_->sample_rate;
    // Time stamps come from this count, not from the pushed frames, so a gap in the input's pts
    // does not show in the output.
    sample_counter_ += samples;
    frame->pts = sample_counter_;
    const int allocated = av_frame_get_buffer(frame.get(), 0);
    if (allocated < 0)
    {
        log_name_.log_error(AV_LOG_FATAL, allocated, "Could not allocate buffer for temporary frame.");
        return nullptr;
    }
    const int read = av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), samples);
    if (read < samples)
    {
        log_name_.log_error(AV_LOG_FATAL, read, "Could not read from audio fifo.");
        return nullptr;
    }
    return frame;
}

std::vector<Frame_pointer> FFmpeg_audio_fifo::push_and_pull(const AVFrame& frame)
{
    std::vector<Frame_pointer> frames;
    const int samples = frame_size();
    if (samples <= 0)
    {
        if (AVFrame* copy = av_frame_clone(&frame))
            frames.emplace_back(copy);
        return frames;
    }
    push(frame);
    // With N = 1024, 500 samples held and 1600 pushed, 2100 are stored: two frames leave and 52
    // samples stay.
    while (size() >= samples)
    {
        // A pop that fails to allocate takes nothing out, so the loop has to stop there or size()
        // would never fall.
        Frame_pointer popped = pop();
        if (!popped)
            break;
        frames.push_back(std::move(popped));
    }
    return frames;
}

} // namespace keldo::ext::ffmpeg

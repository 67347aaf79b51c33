// One FFmpeg decoder for one stream: opened from codec parameters
// (optionally on a hardware device) or on the best stream of an opened
// input; one packet in, at most one frame out, hardware frames brought into
// system memory. Failures are logged under the decoder's log name and
// reported as false or no frame.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <functional>
#include <memory>
#include <string>

namespace keldo::ext::ffmpeg
{

class FFmpeg_decoder
{
  public:
    FFmpeg_decoder() = default;
    // The codec context points back at its decoder: the decoder stays where it is.
    FFmpeg_decoder(const FFmpeg_decoder&) = delete;
    FFmpeg_decoder& operator=(const FFmpeg_decoder&) = delete;

    // Sets the log name and allocates an empty format context of its own.
    bool initialize(const std::string& log_name);

    // Opens a decoder of the parameters' codec on the device ("software", or
    // an FFmpeg device type name; an unknown name decodes in software). CUDA
    // asks for FFmpeg's NVIDIA decoder of the codec (falling back to FFmpeg's
    // own decoder when there is none); VDPAU and D3D11VA decode on a device
    // context, and fail when it cannot be created. The options text holds
    // decoder options as key:value pairs. A device type without a row in the
    // device table throws std::out_of_range.
    bool open(const std::string& device, const std::string& options, const AVCodecParameters& parameters);

    // Opens the decoder of the input's best video stream, or else of its
    // best audio stream, in software and without options.
    bool open_best_stream(const std::string& log_name, std::shared_ptr<AVFormatContext> input);

    // Sends the packet (which the caller keeps) and receives at most one frame.
    Frame_pointer decode(const AVPacket& packet);

    // Hands the frames still inside the decoder to take (in system memory,
    // in their order; discarded without one) and makes the decoder take
    // packets again; false when it is not open.
    bool drain(const std::function<void(Frame_pointer)>& take = {});

    std::shared_ptr<AVCodecContext> codec_context() const { return codec_; }
    int stream_index() const { return stream_index_; }
    const std::shared_ptr<AVFormatContext>& format_context() const { return format_; }
    const FFmpeg_log_name& log_name() const { return log_name_; }

  private:
    Frame_pointer receive(Frame_pointer frame);
    // A frame of the hardware format copied into system memory (the
    // hardware frame freed); other frames as they are.
    Frame_pointer to_system_memory(Frame_pointer frame);

    // The codec context's format callback: the decoder's hardware format
    // when FFmpeg offers it, else none.
    static AVPixelFormat select_hardware_format(AVCodecContext* context, const AVPixelFormat* formats);

    int stream_index_ = -1;
    FFmpeg_log_name log_name_;
    std::shared_ptr<AVFormatContext> format_;
    std::shared_ptr<AVCodecContext> codec_;
    AVPixelFormat hardware_format_ = AV_PIX_FMT_NONE;
    std::shared_ptr<AVBufferRef> hardware_device_;
    bool open_ = false;
};

} // namespace keldo::ext::ffmpeg

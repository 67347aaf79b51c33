// One FFmpeg encoder: selected by name (on a hardware device when the
// encoder's first hardware configuration names one), opened with the codec
// parameters of the first frame and an options text, fed frames (audio cut
// into the codec's frame size, video uploaded to hardware surfaces where the
// encoder needs them) and drained of its packets. Failures are logged under
// the encoder's log name and reported as false or no packets.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_audio_fifo.h"
#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

class FFmpeg_encoder
{
  public:
    using Packets = std::vector<std::shared_ptr<AVPacket>>;

    // Sets the log name and allocates an empty format context.
    bool initialize(const std::string& log_name);

    // Finds the encoder, fixes its device type and hardware pixel format and
    // allocates a fresh codec context. A device type without a row in the
    // device table throws std::out_of_range.
    bool select(const std::string& encoder_name);

    // None when the selected encoder may open with the options text (no
    // option that names a file or a library, no two-pass flags); otherwise
    // the refusal. open refuses such options too.
    std::optional<std::string> refuse_options(const std::string& options) const;

    // Configures and opens the codec context: time base 1 over the
    // parameters' sample rate (the frame rate for video), the parameters,
    // hardware device and frames contexts where needed, the options text.
    bool open(const AVCodecParameters& parameters, const std::string& options);

    // The packets that the frame brings out, in order; the caller keeps the frame.
    Packets encode(const AVFrame& frame);

    // Sends the end of the stream and takes every packet still inside the
    // encoder; afterwards the encoder takes no more frames until it is
    // opened again.
    Packets flush();

    bool is_open() const { return open_; }
    // FFmpeg's name of the selected encoder's codec (h264 for every H.264 encoder).
    std::string codec_name() const;
    // The pixel formats (video) or sample formats (audio) that the encoder
    // lists, in its order; empty when it lists none.
    std::vector<std::string> formats() const;
    std::shared_ptr<AVCodecContext> codec_context() const { return codec_; }
    AVHWDeviceType device_type() const { return device_type_; }
    AVPixelFormat hardware_pixel_format() const { return hardware_format_; }

  private:
    void send(const AVFrame& frame, Packets& packets);
    void receive(Packets& packets, bool all);
    bool set_up_hardware();

    FFmpeg_log_name log_name_;
    std::shared_ptr<AVFormatContext> format_;
    std::shared_ptr<AVCodecContext> codec_;
    const AVCodec* encoder_ = nullptr;
    std::unique_ptr<FFmpeg_audio_fifo> audio_fifo_;
    AVHWDeviceType device_type_ = AV_HWDEVICE_TYPE_NONE;
    std::int64_t frame_counter_ = 0;
    AVPixelFormat hardware_format_ = AV_PIX_FMT_NONE;
    std::shared_ptr<AVBufferRef> hardware_device_;
    bool open_ = false;
};

// The lossy encoders of the linked FFmpeg that run in software or on an
// encoder device (cuda, vaapi), without the platform encoders (qsv, amf,
// mf, v4l2m2m, omx) and without those whose codec the container's codec
// table lacks; sorted, without repeats, built once.
const std::vector<std::string>& encoder_names();

// Whether frames of messages can be given to an encoder in the pixel format:
// the converter produces it and a message can name it (a hardware format is
// filled from NV12). pal8 or gbrpf32le, for example, cannot.
bool can_feed_pixel_format(AVPixelFormat format);

} // namespace keldo::ext::ffmpeg

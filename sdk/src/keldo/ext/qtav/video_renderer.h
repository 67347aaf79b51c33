// What a player draws into: it hands every decoded frame to its renderers,
// which keep the newest one and convert it for display only when they show
// it (frames that arrive faster than the screen refreshes cost no
// conversion). The newest frame is also readable as a picture.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_converter.h"
#include "keldo/ext/ffmpeg/ffmpeg_pointers.h"

#include <QImage>
#include <QtGlobal>

#include <cstdint>
#include <mutex>

namespace keldo::ext::qtav
{

// Pixel formats as the renderers name them: FFmpeg's numbers of this
// FFmpeg build, Format_Invalid for none.
class VideoFormat
{
  public:
    enum PixelFormat : int
    {
        Format_Invalid = -1,
    };
    static PixelFormat pixelFormatFromFFmpeg(int ffmpeg_format);
    static int pixelFormatToFFmpeg(PixelFormat format);
};

class VideoRenderer
{
  public:
    enum OutAspectRatioMode
    {
        RendererAspectRatio = 0,
        VideoAspectRatio = 1,
        CustomAspectRation = 2,
    };

    VideoRenderer() = default;
    virtual ~VideoRenderer() = default;
    VideoRenderer(const VideoRenderer&) = delete;
    VideoRenderer& operator=(const VideoRenderer&) = delete;

    // The format the renderer asks frames in; forced, it is used even when
    // the renderer could show the decoder's own format.
    bool setPreferredPixelFormat(VideoFormat::PixelFormat format);
    VideoFormat::PixelFormat preferredPixelFormat() const;
    void forcePreferredPixelFormat(bool force = true);
    bool isPreferredPixelFormatForced() const;

    // Width over height of the drawn picture; setting it selects the custom mode.
    void setOutAspectRatio(qreal ratio);
    qreal outAspectRatio() const;
    void setOutAspectRatioMode(OutAspectRatioMode mode);
    OutAspectRatioMode outAspectRatioMode() const;

    // Called by the player's reading thread for every decoded frame (which the caller keeps).
    void receive(const AVFrame& frame);

    // Frames received so far.
    std::uint64_t received_frames() const;
    // The newest frame as an RGB picture; a null image before the first frame.
    QImage last_frame_image() const;
    // The same, but null when no frame arrived since the last call that
    // returned one (what a display that redraws on change needs).
    QImage take_new_frame_image();
    // Forgets the newest frame.
    void clear_frame();

  protected:
    // After a frame was stored, on the reading thread.
    virtual void frame_received() {}

  private:
    QImage image_of_newest() const;

    mutable std::mutex mutex_;
    ffmpeg::Frame_pointer newest_;
    std::uint64_t received_ = 0;
    bool fresh_ = false;
    mutable ffmpeg::FFmpeg_converter converter_;
    VideoFormat::PixelFormat preferred_ = VideoFormat::Format_Invalid;
    bool forced_ = false;
    qreal aspect_ratio_ = 0.0;
    OutAspectRatioMode aspect_mode_ = VideoAspectRatio;
};

} // namespace keldo::ext::qtav

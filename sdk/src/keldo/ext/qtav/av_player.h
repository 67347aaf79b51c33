// A player of one video stream read from a media IO: its reading thread
// pulls the bytes through a libavformat I/O context, demuxes them with the
// elementary demuxer that the format options name ("format_whitelist"; raw
// video from "video_size", "pixel_format" and the frame rate), decodes them
// with libavcodec and hands every frame to its renderers, which keep the
// newest. Hardware decoders named in the decoder priority are not available
// here; FFmpeg's software decoders serve every name.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/log_bridge.h"

#include <QObject>
#include <QStringList>
#include <QVariantHash>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace keldo::ext::qtav
{

class MediaIO;
class VideoRenderer;

class AVPlayer : public QObject
{
    Q_OBJECT
  public:
    explicit AVPlayer(QObject* parent = nullptr);
    // Stops the reading thread.
    ~AVPlayer() override;

    // The input must be set before play and stay valid until stop returned.
    void setInput(MediaIO* input);
    MediaIO* input() const;

    // The only renderer from now on (null: none).
    void setRenderer(VideoRenderer* renderer);
    void clearVideoRenderers();
    std::vector<VideoRenderer*> videoOutputs() const;

    // Packets the player may buffer (-1: its own choice); this player keeps no packet queue.
    void setBufferValue(qint64 value);
    qint64 bufferValue() const;

    void setVideoDecoderPriority(const QStringList& names);
    QStringList videoDecoderPriority() const;

    // Options of the demuxer (libavformat's and the demuxer's own), applied
    // at the next play; keys that the demuxer does not know are ignored.
    void setOptionsForFormat(const QVariantHash& options);
    QVariantHash optionsForFormat() const;
    // Options of the decoder (libavcodec's), applied at the next play; the
    // default decodes with as many threads as FFmpeg picks ("threads" "auto").
    void setOptionsForVideoCodec(const QVariantHash& options);
    QVariantHash optionsForVideoCodec() const;

    // Frames per second of the stream where it does not say (raw video); 0 unset.
    void setFrameRate(qreal rate);
    qreal forcedFrameRate() const;

    // Starts the reading thread unless it runs.
    void play();
    // Ends the reading thread and waits for it. A read of the input that
    // blocks delays the stop until the input answers: close the input first.
    void stop();
    bool isPlaying() const;

    // Frames decoded since play, and how many of them the decoder marked broken.
    std::uint64_t decoded_frames() const { return decoded_.load(); }
    std::uint64_t corrupt_frames() const { return corrupt_.load(); }
    // Whether the stream ended (input at its end, or open failed) since play.
    bool reached_end() const { return ended_.load(); }

  signals:
    void started();
    void stopped();

  private:
    void run();
    void deliver(const AVFrame& frame);
    static int read_input(void* opaque, std::uint8_t* buffer, int size);

    mutable std::mutex mutex_;
    MediaIO* input_ = nullptr;
    std::vector<VideoRenderer*> renderers_;
    qint64 buffer_value_ = -1;
    QStringList decoder_priority_;
    QVariantHash format_options_;
    QVariantHash codec_options_;
    qreal frame_rate_ = 0.0;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> decoded_{0};
    std::atomic<std::uint64_t> corrupt_{0};
    ffmpeg::FFmpeg_log_name log_name_{"AVPlayer"};
};

} // namespace keldo::ext::qtav

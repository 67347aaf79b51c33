// What a video item plays its frames with: a player whose input is the
// item's media IO and whose renderer is the item, configured from the
// group "Video playback [advanced]", with the list of video formats the
// item offers and the format options that the first frame gives.
#pragma once

#include "keldo/ext/qt/media/base_type_safe_idx_media_io.h"
#include "keldo/ext/qt/media/supported_video_format.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <memory>

namespace keldo::ext::qtav
{
class AVPlayer;
class QuickFBORenderer;
} // namespace keldo::ext::qtav

namespace keldo::ext::qt::media
{

using Format_options = QHash<QString, QVariant>;

// From the data entry at the index, under the message's shared lock:
// "video_size" ("1920x1080"), "format_whitelist" (the codec's name in lower
// case) and "pixel_format" (FFmpeg's name of the format, so that "GRAY8"
// reaches FFmpeg as "gray"), each only when the entry says it.
Format_options format_options(const Base_type_safe_idx_media_io::Message& message, int index);
// The options with every "video-decoder-options" pair set in them, in order.
Format_options decoder_options(Format_options options);

class Video_player
{
  public:
    // The player is a QObject child of the renderer and the media IO one of
    // the player, so both go with the renderer. Unknown format names throw
    // std::out_of_range (see supported_video_formats).
    explicit Video_player(qtav::QuickFBORenderer& renderer);
    // Closes, unless done.
    ~Video_player();
    Video_player(const Video_player&) = delete;
    Video_player& operator=(const Video_player&) = delete;

    const std::shared_ptr<const Supported_video_formats>& formats() const { return formats_; }

    // The first push hands the format options to the player; a push after a
    // frame-rate change first discards what was queued.
    bool push(const Base_type_safe_idx_media_io::Message& message, int index);
    // The rate times the framerate factor (at least 1); queued packets are
    // discarded at the next push.
    void set_frame_rate(double rate);
    void play();
    // The media IO stops delivering, the player stops and forgets its renderers.
    void close();

    qtav::AVPlayer& player() const { return *player_; }
    Base_type_safe_idx_media_io& media_io() const { return *media_io_; }

  private:
    qtav::AVPlayer* player_;
    Base_type_safe_idx_media_io* media_io_;
    std::shared_ptr<const Supported_video_formats> formats_;
    bool options_applied_ = false;
    bool reset_pending_ = false;
    bool closed_ = false;
};

} // namespace keldo::ext::qt::media

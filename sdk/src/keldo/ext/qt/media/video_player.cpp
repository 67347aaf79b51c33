/*
 * Wires a player, its media IO and a renderer together and feeds them messages. The constructor
 * applies the process-wide playback options; push then derives demuxer options from its first
 * message and passes each message on to the media IO. The player reads its format options when its
 * thread starts, so the first push has to come before play for them to count in that run. Changing
 * the frame rate only marks a reset, which the next push carries out.
 */
#include "keldo/ext/qt/media/video_player.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/ext/qt/media/video_playback_options.h"
#include "keldo/ext/qtav/av_player.h"
#include "keldo/ext/qtav/quick_fbo_renderer.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/pb/container/media_name_tables.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace keldo::ext::qt::media
{
namespace
{
namespace pbc = keldo::pb::container;
namespace pbd = keldo::pb::container::v1::data;

QString lower_case(const std::string& text) { return QString::fromStdString(text).toLower(); }
} // namespace

Format_options format_options(const Base_type_safe_idx_media_io::Message& message, int index)
{
    Format_options options;
    const auto reader = message->read();
    // A bad index gives empty options, as does an entry without codec properties, so the demuxer
    // is then left to its own defaults.
    if (index < 0 || index >= reader->data_size())
        return options;
    const pbd::Data& data = reader->data(index);
    if (!data.has_metadata() || !data.metadata().codec().has_properties() ||
        !data.metadata().codec().properties().HasExtension(pbd::MediaCodecProperties::MediaProperties))
        return options;
    const auto& media = data.metadata().codec().properties().GetExtension(pbd::MediaCodecProperties::MediaProperties);
    const pbd::VideoCodecProperties* video = media.HasExtension(pbd::VideoCodecProperties::VideoProperties)
                                                 ? &media.GetExtension(pbd::VideoCodecProperties::VideoProperties)
                                                 : nullptr;
    // Both dimensions are needed, because half a size such as "1920x" would be no valid value.
    if (video && video->has_width() && video->has_height())
        options.insert("video_size", QString("%1x%2").arg(video->width()).arg(video->height()));
    if (media.has_codecid())
        if (const std::string* name = pbc::media_codec_names().find_name(media.codecid()))
            options.insert("format_whitelist", lower_case(*name));
    if (video && video->has_pixelformat())
        if (const std::string* name = pbc::pixel_format_names().find_name(video->pixelformat()))
        {
            // When FFmpeg has no format of this name, the table's own name is passed on in lower
            // case rather than dropping the option.
            const AVPixelFormat format = ffmpeg::ffmpeg_pixel_format_of_name(*name);
            const char* ffmpeg_name = format == AV_PIX_FMT_NONE ? nullptr : av_get_pix_fmt_name(format);
            options.insert("pixel_format", ffmpeg_name ? QString(ffmpeg_name) : lower_case(*name));
        }
    return options;
}

Format_options decoder_options(Format_options options)
{
    // insert replaces an existing key, so a configured "pixel_format" wins over the one derived
    // from the message. Binding the loop to the member keeps the returned temporary alive until
    // the loop ends.
    for (const auto& pair : video_playback_options().decoder_options)
        options.insert(QString::fromStdString(pair.key), QString::fromStdString(pair.value));
    return options;
}

Video_player::Video_player(qtav::QuickFBORenderer& renderer)
{
    const Video_playback_options settings = video_playback_options();
    // Runs before anything is allocated, so an unknown format name throws without leaving a player
    // attached to the renderer.
    formats_ = supported_video_formats(settings.video_format);
    player_ = new qtav::AVPlayer(&renderer);
    media_io_ = new Base_type_safe_idx_media_io(player_);

    // -1 means that no format is forced, and the renderer keeps its own preference.
    const int forced = ffmpeg_pixel_format_of(settings.video_format);
    if (forced != -1)
    {
        renderer.setPreferredPixelFormat(qtav::VideoFormat::pixelFormatFromFFmpeg(forced));
        renderer.forcePreferredPixelFormat(true);
    }
    renderer.setOutAspectRatio(1.0);
    renderer.setFillMode(qtav::QuickFBORenderer::Stretch);

    player_->setInput(media_io_);
    player_->setRenderer(&renderer);
    player_->setBufferValue(settings.buffer_packet_size);
    // The list keeps its order: "CUDA:D3D11:DXVA:FFmpeg" becomes four names with CUDA first.
    player_->setVideoDecoderPriority(QString::fromStdString(settings.decoder_priority).split(':'));
}

Video_player::~Video_player() { close(); }

bool Video_player::push(const Base_type_safe_idx_media_io::Message& message, int index)
{
    if (!options_applied_)
    {
        player_->setOptionsForFormat(decoder_options(format_options(message, index)));
        options_applied_ = true;
    }
    // The reset comes before the push, so the message at hand survives and is the first one queued
    // after the change.
    if (reset_pending_)
    {
        media_io_->reset();
        reset_pending_ = false;
    }
    return media_io_->push(message, index);
}

void Video_player::set_frame_rate(double rate)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%f", rate);
    KELDO_LOG(Debug, format("Setting video player framerate to %s.", std::string(text)));
    // A configured factor of 0.5 is raised to 1.0, while 1.2 turns a rate of 25 into 30.
    const double factor = std::max(video_playback_options().framerate_factor, minimum_framerate_factor);
    player_->setFrameRate(rate * factor);
    reset_pending_ = true;
}

void Video_player::play() { player_->play(); }

void Video_player::close()
{
    // The destructor calls this again after an explicit close. The first call uses objects that
    // the renderer owns, so it has to happen while the renderer is alive.
    if (closed_)
        return;
    closed_ = true;
    // Closing the media IO first lets a waiting read return, as stop joins the reading thread. The
    // renderers are cleared last, when no thread can deliver to them any more.
    media_io_->close();
    player_->stop();
    player_->clearVideoRenderers();
}

} // namespace keldo::ext::qt::media

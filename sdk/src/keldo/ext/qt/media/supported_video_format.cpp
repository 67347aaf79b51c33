/*
 * Builds the list of video formats on offer, resolving each name to an FFmpeg number and a schema
 * number. The name types do the lookups in their constructors and throw when one fails, so a
 * finished entry has passed them all. supported_video_formats first resolves the requested pixel
 * format, then either lists everything or narrows the list to that one format, and format_entry
 * copies the schema numbers into the result.
 */
#include "keldo/ext/qt/media/supported_video_format.h"

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/pb/container/media_name_tables.h"

#include <stdexcept>

namespace keldo::ext::qt::media
{
namespace pbc = keldo::pb::container;

Media_type_name::Media_type_name(std::string name_) : name(std::move(name_))
{
    // FFmpeg's side is looked up first, so a name unknown to both sides reports the missing FFmpeg
    // equivalent.
    const auto& table = ffmpeg::ffmpeg_media_type_names();
    const auto found = table.find(name);
    if (found == table.end())
        throw std::out_of_range("Media_type: no ffmpeg equivalent found");
    ffmpeg = found->second;
    container = pbc::media_type_names().value(name);
}

Codec_name::Codec_name(std::string name_) : name(std::move(name_))
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(name.c_str());
    if (!descriptor)
        throw std::out_of_range("Codec: no ffmpeg equivalent found");
    ffmpeg = descriptor->id;
    container = pbc::media_codec_names().value(name);
}

int ffmpeg_pixel_format_of(const std::string& name)
{
    // The project's own lookup has precedence; FFmpeg's parser sees only names that it does not
    // resolve.
    const AVPixelFormat format = ffmpeg::ffmpeg_pixel_format_of_name(name);
    if (format != AV_PIX_FMT_NONE)
        return format;
    return av_get_pix_fmt(name.c_str());
}

Pixel_format_name::Pixel_format_name(std::string name_) : name(std::move(name_))
{
    ffmpeg = ffmpeg_pixel_format_of(name);
    const std::int32_t schema =
        ffmpeg == AV_PIX_FMT_NONE ? -1 : ffmpeg::container_pixel_format_of(static_cast<AVPixelFormat>(ffmpeg));
    // The lookup by name is the fallback for a format without a schema number from FFmpeg's side.
    // A name known only to the schemas therefore succeeds, with ffmpeg left at -1.
    container = schema != -1 ? schema : pbc::pixel_format_names().value(name);
}

Pixel_format_name pixel_format_name_of(int ffmpeg_format)
{
    Pixel_format_name entry;
    const auto format = static_cast<AVPixelFormat>(ffmpeg_format);
    const char* name = av_get_pix_fmt_name(format);
    entry.name = name ? name : "none";
    entry.ffmpeg = name ? ffmpeg_format : -1;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // Tested before any schema lookup, since that lookup throws for a missing name and a hardware
    // surface has to come through with -1.
    if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_HWACCEL))
        entry.container = -1;
    else if (!name)
        entry.container = pbc::pixel_format_names().value("none");
    else
    {
        entry.container = ffmpeg::container_pixel_format_of(format);
        if (entry.container == -1)
            entry.container = pbc::pixel_format_names().value(entry.name);
    }
    return entry;
}

const std::vector<std::string>& offered_raw_pixel_formats()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const std::vector<std::string> names = {
        "rgb24",    "bgr24",    "argb",     "rgba",     "abgr",        "bgra",        "0rgb",
        "rgb0",     "0bgr",     "bgr0",     "gray8",    "yuv420p",     "yuv422p",     "yuv411p",
        "yuv444p",  "nv12",     "yuyv422",  "uyvy422",  "yuvj420p",    "yuvj422p",    "yuvj411p",
        "yuvj444p", "bayer_bggr8", "bayer_rggb8", "bayer_gbrg8", "bayer_grbg8"};
    return names;
}

namespace
{
// A null pixel marks a compressed format and leaves has_pixel_format false. That flag is what
// tells it apart from a hardware surface, whose pixel_format is also -1.
Supported_video_format format_entry(const Media_type_name& media, const Codec_name& codec,
                                    const Pixel_format_name* pixel)
{
    Supported_video_format format;
    format.media_type_name = media.name;
    format.codec_name = codec.name;
    format.media_type = media.container;
    format.codec_id = codec.container;
    if (pixel)
    {
        format.pixel_format_name = pixel->name;
        format.has_pixel_format = true;
        format.pixel_format = pixel->container;
    }
    return format;
}
} // namespace

std::shared_ptr<const Supported_video_formats> supported_video_formats(const std::string& video_format)
{
    const Media_type_name media("video");
    const Codec_name raw("rawvideo");
    const int forced = ffmpeg_pixel_format_of(video_format);
    auto formats = std::make_shared<Supported_video_formats>();
    if (forced == AV_PIX_FMT_NONE)
    {
        for (const std::string& name : offered_raw_pixel_formats())
        {
            // Each entry keeps the name as listed here, even where FFmpeg calls the format
            // something else.
            const Pixel_format_name pixel(name);
            formats->push_back(format_entry(media, raw, &pixel));
        }
        for (const char* name : {"mjpeg", "h264", "hevc", "mpeg4", "mpeg2video"})
            formats->push_back(format_entry(media, Codec_name(name), nullptr));
    }
    else
    {
        // Going back from the number replaces an alias in the request with FFmpeg's own name for
        // the format.
        const Pixel_format_name pixel = pixel_format_name_of(forced);
        formats->push_back(format_entry(media, raw, &pixel));
    }
    return formats;
}

} // namespace keldo::ext::qt::media

/*
 * Translates codec, media-type, pixel-format and sample-format values between the container schema
 * and FFmpeg by name. A schema value goes through its table to a name, which is lowered in case
 * and looked up at FFmpeg; the way back starts from FFmpeg's name and searches the table. Pixel
 * formats need a second, reverse map, because some tables' names are only aliases at FFmpeg. The
 * shared maps are filled once and only read after that. The remaining functions give display
 * names, paths and lists of choices.
 */
#include "keldo/ext/ffmpeg/value_conversions.h"

#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/pb/container/media_name_tables.h"

namespace keldo::ext::ffmpeg
{
namespace
{
namespace pbc = keldo::pb::container;

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string lower_case(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// FFmpeg's sample formats that the schema knows (u8 to s64p).
constexpr int first_sample_format = AV_SAMPLE_FMT_U8;
// The loops below count through this range, so both ends must follow FFmpeg's enum order; S64P
// comes after S64, the planar floats before both.
constexpr int last_sample_format = AV_SAMPLE_FMT_S64P;

// Built when the library is loaded; read by any thread afterwards.
const std::map<std::string, AVMediaType> ffmpeg_media_types = {
    {"unknown", AVMEDIA_TYPE_UNKNOWN},   {"video", AVMEDIA_TYPE_VIDEO},
    {"audio", AVMEDIA_TYPE_AUDIO},       {"data", AVMEDIA_TYPE_DATA},
    {"subtitle", AVMEDIA_TYPE_SUBTITLE}, {"attachment", AVMEDIA_TYPE_ATTACHMENT}};

// Filled during static initialization, so an initializer in another source file must not count on
// finding it ready.
const std::map<std::string, AVSampleFormat> ffmpeg_sample_formats = []
{
    std::map<std::string, AVSampleFormat> names;
    for (int f = first_sample_format; f <= last_sample_format; ++f)
        if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(f)))
            names.emplace(name, static_cast<AVSampleFormat>(f));
    return names;
}();

// A packed format and its planar form have one PCM codec: the packed
// (lower) format keeps it.
const std::map<AVCodecID, AVSampleFormat> pcm_sample_formats = []
{
    std::map<AVCodecID, AVSampleFormat> formats;
    // The -1 asks for the machine's own byte order. S16 and S16P give the same codec; S16 comes
    // first in the loop and emplace ignores the later S16P, so the codec maps to S16.
    for (int f = first_sample_format; f <= last_sample_format; ++f)
        formats.emplace(av_get_pcm_codec(static_cast<AVSampleFormat>(f), -1), static_cast<AVSampleFormat>(f));
    // Formats without a PCM codec would all land on this key; without the erase, looking up "no
    // codec" would give a sample format.
    formats.erase(AV_CODEC_ID_NONE);
    return formats;
}();

// Takes the table's find_name result directly: null, for a value without a row, gives none. FFmpeg
// compares descriptor names by case, hence the lowering.
AVCodecID ffmpeg_codec_of_table_name(const std::string* name)
{
    if (!name)
        return AV_CODEC_ID_NONE;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get_by_name(lower_case(*name).c_str());
    return descriptor ? descriptor->id : AV_CODEC_ID_NONE;
}

// FFmpeg knows the two monochrome formats only by their short names.
AVPixelFormat ffmpeg_pixel_format_of_table_name(const std::string* name)
{
    if (!name)
        return AV_PIX_FMT_NONE;
    static const std::map<std::string, std::string> short_names = {{"monowhite", "monow"},
                                                                   {"monoblack", "monob"}};
    std::string ffmpeg_name = lower_case(*name);
    const auto found = short_names.find(ffmpeg_name);
    if (found != short_names.end())
        ffmpeg_name = found->second;
    // FFmpeg also accepts aliases here, and names without a byte-order suffix: "gray16" gives the
    // variant of the machine's own order.
    return av_get_pix_fmt(ffmpeg_name.c_str());
}

// The row whose name gives each format, for formats that FFmpeg names
// otherwise than the table; the first such row of a format stays.
const std::map<AVPixelFormat, Container_pixel_format>& rows_by_ffmpeg_format()
{
    static const std::map<AVPixelFormat, Container_pixel_format> rows = []
    {
        std::map<AVPixelFormat, Container_pixel_format> formats;
        for (const auto& [value, name] : pbc::pixel_format_names().rows())
        {
            const AVPixelFormat format = ffmpeg_pixel_format_of_table_name(&name);
            // Rows that FFmpeg has no format for are left out, so that "none" never leads to a
            // row.
            if (format != AV_PIX_FMT_NONE)
                formats.emplace(format, static_cast<Container_pixel_format>(value));
        }
        return formats;
    }();
    return rows;
}
} // namespace

AVCodecID ffmpeg_codec_of_name(const std::string& name)
{
    const auto& table = pbc::media_codec_names();
    const auto value = table.find_value(name);
    // Goes from the name to its value and back to the table's own spelling, so a name that only
    // FFmpeg knows stops at the first lookup.
    return value ? ffmpeg_codec_of_table_name(table.find_name(*value)) : AV_CODEC_ID_NONE;
}

AVCodecID ffmpeg_codec_of(Container_codec codec)
{
    return ffmpeg_codec_of_table_name(pbc::media_codec_names().find_name(codec));
}

Container_codec container_codec_of(AVCodecID codec)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
    // AV_CODEC_ID_NONE has no descriptor either, so it ends here as the schema's none.
    if (!descriptor || !descriptor->name)
        return keldo::pb::container::v1::data::MediaCodecProperties::CODEC_ID_NONE;
    const auto value = pbc::media_codec_names().find_value(descriptor->name);
    return value ? static_cast<Container_codec>(*value)
                 : keldo::pb::container::v1::data::MediaCodecProperties::CODEC_ID_NONE;
}

std::string ffmpeg_codec_name(AVCodecID codec)
{
    // avcodec_get_name returns a text for every id, never null, so the string can be built from it
    // directly.
    return avcodec_get_name(codec);
}

const std::map<std::string, AVMediaType>& ffmpeg_media_type_names() { return ffmpeg_media_types; }

AVMediaType ffmpeg_media_type_of(Container_media_type type)
{
    const std::string* name = pbc::media_type_names().find_name(type);
    if (!name)
        return AVMEDIA_TYPE_UNKNOWN;
    const auto found = ffmpeg_media_types.find(lower_case(*name));
    // A row whose lowered name is not in the map, such as NB, becomes unknown.
    return found == ffmpeg_media_types.end() ? AVMEDIA_TYPE_UNKNOWN : found->second;
}

Container_media_type container_media_type_of(AVMediaType type)
{
    const char* name = av_get_media_type_string(type);
    // FFmpeg returns null for its unknown type, which must not reach the table lookup.
    const auto value = name ? pbc::media_type_names().find_value(name) : std::nullopt;
    return value ? static_cast<Container_media_type>(*value)
                 : keldo::pb::container::v1::data::Codec::UNKNOWN_MEDIACODECTYPE;
}

AVPixelFormat ffmpeg_pixel_format_of_name(const std::string& name)
{
    const auto& table = pbc::pixel_format_names();
    // A row found here decides the result, even if that is none; the lookup below is only for
    // names outside the table.
    if (const auto value = table.find_value(name))
        return ffmpeg_pixel_format_of_table_name(table.find_name(*value));
    const AVPixelFormat format = av_get_pix_fmt(name.c_str());
    // Accepts an FFmpeg name only if the format can be turned back into a schema value. For
    // "gray", the table has no such name, FFmpeg gives its gray format, and that maps back to
    // GRAY8, so it is returned.
    if (format != AV_PIX_FMT_NONE && container_pixel_format_of(format) !=
                                         keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_NONE)
        return format;
    return AV_PIX_FMT_NONE;
}

AVPixelFormat ffmpeg_pixel_format_of(Container_pixel_format format)
{
    return ffmpeg_pixel_format_of_table_name(pbc::pixel_format_names().find_name(format));
}

Container_pixel_format container_pixel_format_of(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    if (!descriptor || !descriptor->name)
        return keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_NONE;
    if (const auto value = pbc::pixel_format_names().find_value(descriptor->name))
        return static_cast<Container_pixel_format>(*value);
    // Reached when FFmpeg's main name is not in the table: "monow" is no row, but the MONOWHITE
    // row was translated to the same format when the map was built.
    const auto& rows = rows_by_ffmpeg_format();
    const auto found = rows.find(format);
    return found == rows.end() ? keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_NONE
                               : found->second;
}

AVSampleFormat ffmpeg_sample_format_of_name(const std::string& name)
{
    const auto found = ffmpeg_sample_formats.find(name);
    return found == ffmpeg_sample_formats.end() ? AV_SAMPLE_FMT_NONE : found->second;
}

AVSampleFormat ffmpeg_sample_format_of(Container_sample_format format)
{
    const std::string* name = pbc::sample_format_names().find_name(format);
    // The map holds FFmpeg's lower-case names and is matched exactly, so the table's name is
    // lowered first.
    return name ? ffmpeg_sample_format_of_name(lower_case(*name)) : AV_SAMPLE_FMT_NONE;
}

Container_sample_format container_sample_format_of(AVSampleFormat format)
{
    const char* name = av_get_sample_fmt_name(format);
    const auto value = name ? pbc::sample_format_names().find_value(name) : std::nullopt;
    return value ? static_cast<Container_sample_format>(*value)
                 : keldo::pb::container::v1::data::AudioCodecProperties::SAMPLE_FMT_NONE;
}

AVSampleFormat ffmpeg_sample_format_of_pcm_codec(AVCodecID codec)
{
    const auto found = pcm_sample_formats.find(codec);
    return found == pcm_sample_formats.end() ? AV_SAMPLE_FMT_NONE : found->second;
}

std::string ffmpeg_sample_format_name(AVSampleFormat format)
{
    const char* name = av_get_sample_fmt_name(format);
    return name ? name : "";
}

AVSampleFormat packed_sample_format(AVSampleFormat format)
{
    // A packed format comes back unchanged, S16P gives S16, and an unknown number gives none.
    return av_get_packed_sample_fmt(format);
}

// The number means something only together with the type: 0 is yuv420p for video but u8 for audio.
std::string stream_format_name(AVMediaType type, int format)
{
    const char* name = nullptr;
    if (type == AVMEDIA_TYPE_VIDEO)
        name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    else if (type == AVMEDIA_TYPE_AUDIO)
        name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
    return name ? name : "none";
}

std::string default_channel_layout_text(int channels)
{
    AVChannelLayout layout{};
    // A count without a standard layout still gets a layout of unspecified order, which is
    // described by its number of channels; 2 gives "stereo".
    av_channel_layout_default(&layout, channels);
    char text[64] = {};
    av_channel_layout_describe(&layout, text, sizeof(text));
    // Must follow the describe call, as it resets the layout.
    av_channel_layout_uninit(&layout);
    return text;
}

std::filesystem::path wide_path_of_utf8(const std::string& text)
{
    // A path built from a plain string would be read in the system's code page on Windows; u8path
    // reads the bytes as UTF-8.
    return std::filesystem::u8path(text);
}

const std::map<std::string, std::string>& format_choices()
{
    static const std::map<std::string, std::string> choices = []
    {
        std::map<std::string, std::string> map;
        for (int f = 0; f < AV_PIX_FMT_NB; ++f)
        {
            const auto format = static_cast<AVPixelFormat>(f);
            const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
            // Skips numbers without a named descriptor, and hardware formats, whose frames refer
            // to device surfaces instead of plain pixel data.
            if (!descriptor || !descriptor->name || is_hardware_pixel_format(format))
                continue;
            if (container_pixel_format_of(format) !=
                keldo::pb::container::v1::data::VideoCodecProperties::PIX_FMT_NONE)
                map.emplace(descriptor->name, descriptor->name);
        }
        for (int f = first_sample_format; f <= last_sample_format; ++f)
            if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(f)))
                map.emplace(std::string("audio_") + name, name);
        return map;
    }();
    return choices;
}

const std::vector<std::string>& common_pixel_format_names()
{
    // The order matters to callers that take the first as default. "gray8" is an alias, while
    // format_choices lists that format under FFmpeg's main name "gray", so compare the two through
    // ffmpeg_pixel_format_of_name and not as texts.
    static const std::vector<std::string> names = {
        "rgb24",   "bgr24",   "argb",     "rgba",     "abgr",     "bgra",    "0rgb",    "rgb0",
        "0bgr",    "bgr0",    "gray8",    "yuv420p",  "yuv422p",  "yuv411p", "yuv444p", "nv12",
        "yuyv422", "uyvy422", "yuvj420p", "yuvj422p", "yuvj411p", "yuvj444p"};
    return names;
}

} // namespace keldo::ext::ffmpeg

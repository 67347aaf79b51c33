// Media types as small enumerations instead of GUIDs: major type, video type
// and audio type, their names, their GUIDs and the codec and pixel-format
// codes of the container schema that a video type stands for.
#pragma once

#include "keldo/bijection.h"

#include <boost/variant.hpp>

#include <array>
#include <cstdint>
#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::wmf
{

// A 128-bit identifier laid out as the platform's GUIDs are. Subtypes take
// the FourCC form (the code in data1, the rest shared) where one exists.
struct Guid
{
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};

    friend bool operator==(const Guid& a, const Guid& b)
    {
        return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && a.data4 == b.data4;
    }
    friend bool operator!=(const Guid& a, const Guid& b) { return !(a == b); }
    friend bool operator<(const Guid& a, const Guid& b)
    {
        if (a.data1 != b.data1)
            return a.data1 < b.data1;
        if (a.data2 != b.data2)
            return a.data2 < b.data2;
        if (a.data3 != b.data3)
            return a.data3 < b.data3;
        return a.data4 < b.data4;
    }
};

// The FourCC of four characters, first character in the low byte.
constexpr std::uint32_t fourcc(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// A subtype of the FourCC family: the code and the shared tail.
Guid subtype_guid(std::uint32_t code);

namespace guids
{
// Major types.
extern const Guid media_type_audio;
extern const Guid media_type_binary;
extern const Guid media_type_file_transfer;
extern const Guid media_type_html;
extern const Guid media_type_image;
extern const Guid media_type_protected;
extern const Guid media_type_sami;
extern const Guid media_type_script;
extern const Guid media_type_video;
} // namespace guids

enum class major_type : std::int32_t
{
    AUDIO = 1,
    BINARY = 2,
    FILETRANSFER = 3,
    HTML = 4,
    IMAGE = 5,
    PROTECTED = 6,
    SAMI = 7,
    SCRIPT = 8,
    STREAM = 9,
    VIDEO = 10,
};

enum class video_type : std::int32_t
{
    UNKNOWN_VIDEO_TYPE = 0,
    RGB8 = 1,
    RGB555 = 2,
    RGB565 = 3,
    RGB24 = 4,
    RGB32 = 5,
    ARGB32 = 6,
    AI44 = 7,
    AYUV = 8,
    I420 = 9,
    IYUV = 10,
    NV11 = 11,
    NV12 = 12,
    UYVY = 13,
    Y41P = 14,
    Y41T = 15,
    Y42T = 16,
    YUY2 = 17,
    YV12 = 18,
    P010 = 19,
    P016 = 20,
    P210 = 21,
    P216 = 22,
    v210 = 23,
    v216 = 24,
    v410 = 25,
    Y210 = 26,
    Y216 = 27,
    Y410 = 28,
    Y416 = 29,
    DV25 = 30,
    DV50 = 31,
    DVC = 32,
    DVH1 = 33,
    DVHD = 34,
    DVSD = 35,
    DVSL = 36,
    H263 = 37,
    H264 = 38,
    H264_ES = 39,
    HEVC = 40,
    HEVC_ES = 41,
    M4S2 = 42,
    MJPG = 43,
    MP43 = 44,
    MP4S = 45,
    MP4V = 46,
    MPEG2 = 47,
    MPG1 = 48,
    MSS1 = 49,
    MSS2 = 50,
    WMV1 = 51,
    WMV2 = 52,
    WMV3 = 53,
    WVC1 = 54,
    VIDEO_TYPE_4200 = 55,
};

enum class audio_type : std::int32_t
{
    UNKNOWN_AUDIO_TYPE = 0,
};

// Alternative 0 audio, alternative 1 video.
using minor_media_type = boost::variant<audio_type, video_type>;

std::string major_type_name(major_type type);
std::string video_type_name(video_type type);
std::string minor_media_type_name(const minor_media_type& type);

// The 56 values and names; both directions hashed.
using Video_type_names = Bijection<std::int32_t, std::string>;
const Video_type_names& video_type_names();
// The value of the name (exact, case-sensitive); an unknown name throws
// std::out_of_range ("invalid unordered_map<K, T> key").
video_type video_type_of_name(const std::string& name);

// A major type without GUID (STREAM and values outside the table), and a
// GUID of no major type, throw std::invalid_argument ("Unknown major type").
Guid major_type_guid(major_type type);
major_type major_type_of_guid(const Guid& guid);

// A video type without subtype throws std::invalid_argument ("Unknown video
// type"); a GUID of no video type gives UNKNOWN_VIDEO_TYPE.
Guid video_type_subtype(video_type type);
video_type video_type_of_subtype(const Guid& guid);

// MediaCodecProperties.MediaCodecId and VideoCodecProperties.PixelFormatType
// values; -1 is no pixel format.
std::int32_t video_type_codec_id(video_type type);
std::int32_t video_type_pixel_format(video_type type);
// The lowest video type of the pair; UNKNOWN_VIDEO_TYPE for a pair of none.
video_type video_type_of_codec(std::int32_t codec_id, std::int32_t pixel_format);

} // namespace keldo::ext::wmf

#pragma GCC visibility pop

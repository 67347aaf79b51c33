// The video formats a video item offers to the presentation layer, each
// named once and numbered both as FFmpeg and as the container schemas number
// it. Numbers cross between the two only through names (the schemas keep
// FFmpeg 2's numbering, this FFmpeg has its own).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace keldo::ext::qt::media
{

// "video", ...: FFmpeg's media type from the media-type name table (an
// unknown name throws std::out_of_range "Media_type: no ffmpeg equivalent
// found") and the schema's media codec type of that name (any case; an
// unknown name throws std::out_of_range "invalid map<K, T> key").
struct Media_type_name
{
    explicit Media_type_name(std::string name);
    std::string name;
    int ffmpeg = -1;
    std::int32_t container = 0;
};

// "h264", ...: FFmpeg's codec descriptor of the name (else std::out_of_range
// "Codec: no ffmpeg equivalent found") and the schema's codec id of the name.
struct Codec_name
{
    explicit Codec_name(std::string name);
    std::string name;
    int ffmpeg = 0;
    std::int32_t container = 0;
};

// "rgb24", "gray8", ...: FFmpeg's format through FFmpeg's own lookup with
// its aliases (-1 when FFmpeg has none) and the schema's format of the same
// format, found from FFmpeg's side so that aliases meet; a name that neither
// side knows throws std::out_of_range ("invalid map<K, T> key").
struct Pixel_format_name
{
    explicit Pixel_format_name(std::string name);
    Pixel_format_name() = default;
    std::string name;
    int ffmpeg = -1;
    std::int32_t container = -1;
};

// FFmpeg's format by number: its FFmpeg name ("none" without one), the
// schema's number -1 for hardware surfaces (FFmpeg's descriptor flag), else
// the schema's format (a format the schemas lack throws std::out_of_range).
Pixel_format_name pixel_format_name_of(int ffmpeg_format);

// FFmpeg's format of a name through its lookup and aliases; -1 for "none" and unknown names.
int ffmpeg_pixel_format_of(const std::string& name);

struct Supported_video_format
{
    std::string media_type_name;
    std::string codec_name;
    std::string pixel_format_name;
    std::int32_t media_type = 0;
    std::int32_t codec_id = 0;
    bool has_pixel_format = false;
    std::int32_t pixel_format = -1;
};

using Supported_video_formats = std::vector<Supported_video_format>;

// Without a known pixel format ("none" or a name FFmpeg does not know): the
// 26 raw formats, then MJPEG, H.264, HEVC, MPEG-4 and MPEG-2; with one: raw
// video of that format only.
std::shared_ptr<const Supported_video_formats> supported_video_formats(const std::string& video_format);

// The 26 raw pixel formats in the order offered.
const std::vector<std::string>& offered_raw_pixel_formats();

} // namespace keldo::ext::qt::media

// The container schemas' codec, media-type, pixel-format and sample-format
// values against FFmpeg's. The two number these differently (the schema's
// H.264 is 28, FFmpeg's another number), so values cross only by name: the
// schema's name tables on one side, FFmpeg's names (and aliases) on the other.
// Every conversion is a lookup that never fails: an unknown value gives the
// "none" of the side it goes to.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace keldo::ext::ffmpeg
{

using Container_codec = keldo::pb::container::v1::data::MediaCodecProperties::MediaCodecId;
using Container_media_type = keldo::pb::container::v1::data::Codec::MediaCodecType;
using Container_pixel_format = keldo::pb::container::v1::data::VideoCodecProperties::PixelFormatType;
using Container_sample_format = keldo::pb::container::v1::data::AudioCodecProperties::SampleFormatType;

// Codecs. A name of the codec table (any case) in lower case names FFmpeg's
// codec ("H264" and "h264" give FFmpeg's H.264, "KLV" its KLV data codec);
// any other name, FFmpeg's encoder names among them, gives none.
AVCodecID ffmpeg_codec_of_name(const std::string& name);
AVCodecID ffmpeg_codec_of(Container_codec codec);
Container_codec container_codec_of(AVCodecID codec);
// FFmpeg's name of the codec, FFmpeg's own text for an unknown id.
std::string ffmpeg_codec_name(AVCodecID codec);

// Media types: UNKNOWN and NB give FFmpeg's unknown; FFmpeg types without a
// name give UNKNOWN.
AVMediaType ffmpeg_media_type_of(Container_media_type type);
// FFmpeg's media types by name ("unknown", "video", "audio", "data",
// "subtitle", "attachment"; matched exactly, "Video" is none of them).
const std::map<std::string, AVMediaType>& ffmpeg_media_type_names();
Container_media_type container_media_type_of(AVMediaType type);

// Pixel formats. A name of the pixel-format table (any case) in lower case is
// looked up among FFmpeg's names and aliases ("GRAY8" gives FFmpeg's gray;
// "MONOWHITE" and "MONOBLACK" give monow and monob); FFmpeg's own name of a
// format that the table has ("gray", "ya8") gives it too. Formats that FFmpeg
// does not have (YUVA422P_LIBAV) and values without a row give none.
AVPixelFormat ffmpeg_pixel_format_of_name(const std::string& name);
AVPixelFormat ffmpeg_pixel_format_of(Container_pixel_format format);
// The row of FFmpeg's name of the format, or else the row whose name gives the
// format (so that FFmpeg's gray, named "gray", is GRAY8); NONE otherwise.
Container_pixel_format container_pixel_format_of(AVPixelFormat format);

// Sample formats; FFmpeg's names are matched exactly.
AVSampleFormat ffmpeg_sample_format_of_name(const std::string& name);
AVSampleFormat ffmpeg_sample_format_of(Container_sample_format format);
Container_sample_format container_sample_format_of(AVSampleFormat format);
// The format of FFmpeg's native-endian PCM codec (32-bit float PCM gives flt,
// not fltp); none for other codecs.
AVSampleFormat ffmpeg_sample_format_of_pcm_codec(AVCodecID codec);
// FFmpeg's name, empty for a format without one.
std::string ffmpeg_sample_format_name(AVSampleFormat format);
AVSampleFormat packed_sample_format(AVSampleFormat format);

// FFmpeg's name of the pixel format (video) or sample format (audio) of the
// number; "none" for other media types and for numbers without a name.
std::string stream_format_name(AVMediaType type, int format);
// FFmpeg's description of its default channel layout for the count.
std::string default_channel_layout_text(int channels);
// The path of a UTF-8 text, for file-system calls.
std::filesystem::path wide_path_of_utf8(const std::string& text);

// The Media Converter's format choices, choice text to value: FFmpeg's name
// of each of its pixel formats that the pixel-format table has (not the
// hardware frame formats) to itself, and "audio_<name>" of each of FFmpeg's
// sample formats to the name.
const std::map<std::string, std::string>& format_choices();
// "rgb24", "bgr24", ... (22 names); the first is the converter's default.
const std::vector<std::string>& common_pixel_format_names();

} // namespace keldo::ext::ffmpeg

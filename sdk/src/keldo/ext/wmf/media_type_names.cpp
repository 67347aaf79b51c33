/*
 * Translates the media type enumerations to and from names, GUIDs and codec and pixel-format
 * numbers. Forward lookups use switches, the name array or the short major type table; backward
 * lookups search tables filled from the same data, so a changed code or name carries through to
 * both directions. The larger tables are function-local statics, built on first use and read-only
 * afterwards. A video_type value is also its index into the name array, so the enumeration, the
 * names and the numeric ranges tested here have to change together.
 */
#include "keldo/ext/wmf/media_type_names.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace keldo::ext::wmf
{

// Only data1 varies between GUIDs made here, so two of them are equal exactly when their codes
// are. For fourcc('a', 'u', 'd', 's') the code is 0x73647561, the first character being the low
// byte.
Guid subtype_guid(std::uint32_t code)
{
    return Guid{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

namespace guids
{
// subtype_guid is not constexpr, so these may be set at run time during static initialization.
// major_guids below stores their addresses, not copies of their values.
const Guid media_type_audio = subtype_guid(fourcc('a', 'u', 'd', 's'));
const Guid media_type_binary = subtype_guid(fourcc('b', 'i', 'n', 'a'));
const Guid media_type_file_transfer = subtype_guid(fourcc('f', 'i', 'l', 'e'));
const Guid media_type_html = subtype_guid(fourcc('h', 't', 'm', 'l'));
const Guid media_type_image = subtype_guid(fourcc('i', 'm', 'a', 'g'));
const Guid media_type_protected = subtype_guid(fourcc('p', 'r', 'o', 't'));
const Guid media_type_sami = subtype_guid(fourcc('s', 'a', 'm', 'i'));
const Guid media_type_script = subtype_guid(fourcc('s', 'c', 'r', 'i'));
const Guid media_type_video = subtype_guid(fourcc('v', 'i', 'd', 's'));
} // namespace guids

namespace
{

// One more than the highest video_type value. Loops and range checks rely on it, so a new type
// needs a new count and a new name together.
constexpr int video_type_count = 56;

// The position is the enumeration value: NV12 is 12 and stands at index 12. The strings are more
// than display text, since subtype_code builds FourCCs from them; swapping two would also swap
// their GUIDs.
const char* const video_names[video_type_count] = {
    "UNKNOWN_VIDEO_TYPE", "RGB8", "RGB555", "RGB565", "RGB24", "RGB32", "ARGB32", "AI44", "AYUV", "I420",
    "IYUV", "NV11", "NV12", "UYVY", "Y41P", "Y41T", "Y42T", "YUY2", "YV12", "P010", "P016", "P210", "P216",
    "v210", "v216", "v410", "Y210", "Y216", "Y410", "Y416", "DV25", "DV50", "DVC", "DVH1", "DVHD", "DVSD",
    "DVSL", "H263", "H264", "H264_ES", "HEVC", "HEVC_ES", "M4S2", "MJPG", "MP43", "MP4S", "MP4V", "MPEG2",
    "MPG1", "MSS1", "MSS2", "WMV1", "WMV2", "WMV3", "WVC1", "VIDEO_TYPE_4200"};

// Refuses UNKNOWN_VIDEO_TYPE, H263, H264_ES, HEVC, HEVC_ES and VIDEO_TYPE_4200. A true result also
// means that the value is a valid index into video_names.
bool has_subtype(std::int32_t value)
{
    return value > 0 && value < video_type_count && value != 37 && value != 39 && value != 40 && value != 41 &&
           value != 55;
}

// The subtype codes: the uncompressed RGB formats by their small numbers, the
// rest by the FourCC of their name; MPEG2, which has no FourCC of its own,
// by a code of ours.
std::uint32_t subtype_code(video_type type)
{
    switch (type)
    {
    case video_type::RGB8: return 41;
    case video_type::RGB555: return 25;
    case video_type::RGB565: return 23;
    case video_type::RGB24: return 20;
    case video_type::RGB32: return 22;
    case video_type::ARGB32: return 21;
    case video_type::DVC: return fourcc('d', 'v', 'c', ' ');
    // Needs its own case because the general path below keeps just the first four characters and
    // would yield MPEG.
    case video_type::MPEG2: return fourcc('M', 'P', 'G', '2');
    default: break;
    }
    // Indexes without a bounds check, so has_subtype must have accepted the type first; both
    // callers see to that. NV12 gives 0x3231564E, and DV25, lowered to dv25, gives 0x35327664.
    const std::string name = video_names[static_cast<int>(type)];
    auto at = [&](std::size_t i) { return i < name.size() ? name[i] : ' '; };
    // The DV family is lower case in its FourCC.
    if (name.rfind("DV", 0) == 0)
    {
        auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
        return fourcc(lower(at(0)), lower(at(1)), lower(at(2)), lower(at(3)));
    }
    return fourcc(at(0), at(1), at(2), at(3));
}

// The inverse of video_type_subtype, ordered by Guid's operator<. It has 50 entries: the 55 values
// from 1 up, less the five that has_subtype refuses.
const std::map<Guid, video_type>& subtypes()
{
    static const std::map<Guid, video_type> table = []
    {
        std::map<Guid, video_type> t;
        for (std::int32_t v = 1; v < video_type_count; ++v)
            if (has_subtype(v))
                t.emplace(subtype_guid(subtype_code(static_cast<video_type>(v))), static_cast<video_type>(v));
        return t;
    }();
    return table;
}

// Both directions scan these rows, so one new row makes a major type known to major_type_guid and
// major_type_of_guid alike.
const std::pair<major_type, const Guid*> major_guids[] = {
    {major_type::AUDIO, &guids::media_type_audio},
    {major_type::BINARY, &guids::media_type_binary},
    {major_type::FILETRANSFER, &guids::media_type_file_transfer},
    {major_type::HTML, &guids::media_type_html},
    {major_type::IMAGE, &guids::media_type_image},
    {major_type::PROTECTED, &guids::media_type_protected},
    {major_type::SAMI, &guids::media_type_sami},
    {major_type::SCRIPT, &guids::media_type_script},
    {major_type::VIDEO, &guids::media_type_video},
};

} // namespace

std::string major_type_name(major_type type)
{
    // A value outside the enumeration matches no case and reaches the return below, where
    // major_type_guid would throw.
    switch (type)
    {
    case major_type::AUDIO: return "AUDIO";
    case major_type::BINARY: return "BINARY";
    case major_type::FILETRANSFER: return "FILETRANSFER";
    case major_type::HTML: return "HTML";
    case major_type::IMAGE: return "IMAGE";
    case major_type::PROTECTED: return "PROTECTED";
    case major_type::SAMI: return "SAMI";
    case major_type::SCRIPT: return "SCRIPT";
    case major_type::STREAM: return "STREAM";
    case major_type::VIDEO: return "VIDEO";
    }
    return "UNKNOWN_MAJOR_TYPE";
}

std::string video_type_name(video_type type)
{
    const auto value = static_cast<std::int32_t>(type);
    // A cast can put any 32-bit value into the enumeration, so both ends are checked before
    // indexing; -1 and 56 give the same name as 0.
    if (value < 0 || value >= video_type_count)
        return "UNKNOWN_VIDEO_TYPE";
    return video_names[value];
}

std::string minor_media_type_name(const minor_media_type& type)
{
    // Index 0 is the audio alternative, whose value is not looked at. Past this test the variant
    // holds a video_type, so boost::get cannot throw.
    if (type.which() == 0)
        return "UNKNOWN_AUDIO_TYPE";
    return video_type_name(boost::get<video_type>(type));
}

const Video_type_names& video_type_names()
{
    static const Video_type_names table = []
    {
        Video_type_names t;
        // Starts at 0, unlike the subtype and codec tables, so video_type_of_name accepts
        // UNKNOWN_VIDEO_TYPE as a name.
        for (std::int32_t v = 0; v < video_type_count; ++v)
            t.insert(v, video_names[v]);
        return t;
    }();
    return table;
}

video_type video_type_of_name(const std::string& name)
{
    return static_cast<video_type>(video_type_names().first(name));
}

Guid major_type_guid(major_type type)
{
    for (const auto& [value, guid] : major_guids)
        if (value == type)
            return *guid;
    throw std::invalid_argument("Unknown major type");
}

major_type major_type_of_guid(const Guid& guid)
{
    for (const auto& [value, known] : major_guids)
        if (*known == guid)
            return value;
    throw std::invalid_argument("Unknown major type");
}

Guid video_type_subtype(video_type type)
{
    if (!has_subtype(static_cast<std::int32_t>(type)))
        throw std::invalid_argument("Unknown video type");
    return subtype_guid(subtype_code(type));
}

video_type video_type_of_subtype(const Guid& guid)
{
    const auto& table = subtypes();
    const auto it = table.find(guid);
    return it == table.end() ? video_type::UNKNOWN_VIDEO_TYPE : it->second;
}

std::int32_t video_type_codec_id(video_type type)
{
    const auto value = static_cast<std::int32_t>(type);
    // RGB8 to Y416, the uncompressed types. ffmpeg_format_of tests for this 14, so an uncompressed
    // type numbered outside the range would be refused there.
    if (value >= 1 && value <= 29)
        return 14; // CODEC_ID_RAWVIDEO
    switch (type)
    {
    case video_type::H263: return 5;
    case video_type::H264: return 28;
    case video_type::HEVC: return 1211250229;
    case video_type::M4S2:
    case video_type::MP43:
    case video_type::MP4S:
    case video_type::MP4V: return 13;
    case video_type::MJPG: return 8;
    case video_type::MPEG2: return 2;
    case video_type::MPG1: return 1;
    default: return 0;
    }
}

std::int32_t video_type_pixel_format(video_type type)
{
    switch (type)
    {
    case video_type::RGB8: return 19;
    case video_type::RGB555: return 50;
    case video_type::RGB565: return 48;
    case video_type::RGB24: return 3;
    case video_type::RGB32: return 298;
    case video_type::ARGB32: return 29;
    case video_type::I420:
    case video_type::IYUV:
    case video_type::YV12: return 0;
    case video_type::NV12: return 25;
    case video_type::UYVY:
    case video_type::Y42T:
    case video_type::v216: return 17;
    case video_type::YUY2:
    case video_type::Y216: return 1;
    case video_type::P010: return 72;
    case video_type::P016: return 54;
    case video_type::P210: return 74;
    case video_type::P216: return 56;
    default: return -1;
    }
}

video_type video_type_of_codec(std::int32_t codec_id, std::int32_t pixel_format)
{
    // Filled once, lowest video type first, under the static guard.
    static const std::map<std::pair<std::int32_t, std::int32_t>, video_type> table = []
    {
        std::map<std::pair<std::int32_t, std::int32_t>, video_type> t;
        for (std::int32_t v = 1; v < video_type_count; ++v)
        {
            const auto type = static_cast<video_type>(v);
            // emplace keeps an entry that is already there, so the ascending loop lets the lowest
            // type win. The pair (14, 0) comes from I420 (9), IYUV (10) and YV12 (18) and stays
            // I420; (14, -1) stays AI44 (7).
            t.emplace(std::make_pair(video_type_codec_id(type), video_type_pixel_format(type)), type);
        }
        return t;
    }();
    // Both numbers must match. Compressed types are stored with -1, so (28, -1) finds H264 while
    // (28, 0) finds nothing.
    const auto it = table.find({codec_id, pixel_format});
    return it == table.end() ? video_type::UNKNOWN_VIDEO_TYPE : it->second;
}

} // namespace keldo::ext::wmf

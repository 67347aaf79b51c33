// The media type tables: names, GUIDs both ways, and the codec and pixel
// format of each video type with the reverse mapping's lowest-type rule.
#include "keldo/ext/wmf/media_attributes.h"
#include "keldo/ext/wmf/media_foundation.h"
#include "keldo/ext/wmf/media_type_names.h"
#include "keldo/ext/wmf/v4l2_formats.h"

#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <set>
#include <stdexcept>

namespace keldo::ext::wmf
{
namespace
{

// Checks the conversions between media type enumerations, names, GUIDs, V4L2 formats and the codec
// and pixel format numbers. They differ in how they report a value without a counterpart: names
// and codec look-ups fall back to an "unknown" result, while GUID look-ups mostly throw, and the
// tests fix which one does what. The helper returns the text of an invalid_argument as a copy that
// outlives the exception; an exception of another type passes through and fails the test.
std::string thrown_text(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::invalid_argument& e)
    {
        return e.what();
    }
    return "no exception";
}

TEST(Media_type_names, names_outside_the_tables_read_unknown)
{
    EXPECT_EQ(major_type_name(static_cast<major_type>(0)), "UNKNOWN_MAJOR_TYPE");
    // The enumerations can be cast from foreign integers, so values past either end of the table,
    // negative ones too, must give a name and not read outside it.
    EXPECT_EQ(major_type_name(static_cast<major_type>(11)), "UNKNOWN_MAJOR_TYPE");
    EXPECT_EQ(major_type_name(major_type::STREAM), "STREAM");
    EXPECT_EQ(video_type_name(static_cast<video_type>(0)), "UNKNOWN_VIDEO_TYPE");
    EXPECT_EQ(video_type_name(static_cast<video_type>(56)), "UNKNOWN_VIDEO_TYPE");
    EXPECT_EQ(video_type_name(static_cast<video_type>(-3)), "UNKNOWN_VIDEO_TYPE");
    EXPECT_EQ(video_type_name(video_type::v210), "v210");
    EXPECT_EQ(minor_media_type_name(audio_type::UNKNOWN_AUDIO_TYPE), "UNKNOWN_AUDIO_TYPE");
    EXPECT_EQ(minor_media_type_name(video_type::NV12), "NV12");
}

TEST(Media_type_names, the_name_table_is_exact_and_throws_the_map_text)
{
    EXPECT_EQ(video_type_of_name("MJPG"), video_type::MJPG);
    EXPECT_EQ(video_type_of_name("VIDEO_TYPE_4200"), video_type::VIDEO_TYPE_4200);
    EXPECT_EQ(video_type_names().second(43), "MJPG");
    // The look-up compares case and has no aliases: "H265" is not a name here, although HEVC is a
    // video type. The exception text is part of the contract.
    for (const char* name : {"mjpg", "", "Mjpg", "H265"})
    {
        try
        {
            video_type_of_name(name);
            ADD_FAILURE() << name;
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key") << name;
        }
    }
}

TEST(Media_type_names, guid_mappings_go_both_ways_and_refuse_what_has_none)
{
    for (int v = 1; v <= 10; ++v)
    {
        // Value 9 stays out of the round trip. STREAM, tested below, is a type with a name but
        // without a GUID.
        if (v == 9)
            continue;
        const auto type = static_cast<major_type>(v);
        EXPECT_EQ(major_type_of_guid(major_type_guid(type)), type) << v;
    }
    EXPECT_EQ(major_type_of_guid(guids::media_type_image), major_type::IMAGE);
    EXPECT_EQ(thrown_text([] { major_type_guid(major_type::STREAM); }), "Unknown major type");
    EXPECT_EQ(thrown_text([] { major_type_guid(static_cast<major_type>(12)); }), "Unknown major type");
    EXPECT_EQ(thrown_text([] { major_type_of_guid(subtype_guid(fourcc('M', 'J', 'P', 'G'))); }),
              "Unknown major type");

    // Collects the subtypes met so far. Two video types with one subtype would make the way back
    // ambiguous, so insert() must find each one new.
    std::set<Guid> seen;
    for (int v = 0; v <= 56; ++v)
    {
        const auto type = static_cast<video_type>(v);
        // These values have no subtype and must throw; 0 and 56 are the values just outside the
        // table.
        const bool none = v == 0 || v == 37 || v == 39 || v == 40 || v == 41 || v == 55 || v == 56;
        if (none)
        {
            EXPECT_EQ(thrown_text([&] { video_type_subtype(type); }), "Unknown video type") << v;
            continue;
        }
        const Guid subtype = video_type_subtype(type);
        EXPECT_TRUE(seen.insert(subtype).second) << v;
        EXPECT_EQ(video_type_of_subtype(subtype), type) << v;
    }
    EXPECT_EQ(video_type_subtype(video_type::MJPG).data1, fourcc('M', 'J', 'P', 'G'));
    // In this direction an unknown subtype gives UNKNOWN_VIDEO_TYPE and does not throw, unlike
    // major_type_of_guid() above.
    EXPECT_EQ(video_type_of_subtype(subtype_guid(fourcc('H', 'E', 'V', 'C'))), video_type::UNKNOWN_VIDEO_TYPE);
}

struct Codec_case
{
    video_type type;
    std::int32_t codec;
    // -1 means that there is no pixel format. Compressed types have it, and so do raw types
    // without a matching format, such as AI44 and Y416.
    std::int32_t pixel_format;
};

TEST(Media_type_names, codec_and_pixel_format_of_video_types)
{
    // The mapping loses information: I420 and YV12 share 14 and 0, and several types without a
    // codec number share 0 and -1. A value outside the enumeration, 77, gets that same pair and no
    // exception.
    const Codec_case cases[] = {
        {video_type::RGB8, 14, 19},         {video_type::RGB32, 14, 298},      {video_type::ARGB32, 14, 29},
        {video_type::AI44, 14, -1},         {video_type::I420, 14, 0},         {video_type::YV12, 14, 0},
        {video_type::NV12, 14, 25},         {video_type::Y42T, 14, 17},        {video_type::YUY2, 14, 1},
        {video_type::P216, 14, 56},         {video_type::Y416, 14, -1},        {video_type::DV25, 0, -1},
        {video_type::H263, 5, -1},          {video_type::H264, 28, -1},        {video_type::H264_ES, 0, -1},
        {video_type::HEVC, 1211250229, -1}, {video_type::MP43, 13, -1},        {video_type::MJPG, 8, -1},
        {video_type::MPEG2, 2, -1},         {video_type::MPG1, 1, -1},         {video_type::WVC1, 0, -1},
        {video_type::VIDEO_TYPE_4200, 0, -1}, {static_cast<video_type>(77), 0, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(video_type_codec_id(c.type), c.codec) << video_type_name(c.type);
        EXPECT_EQ(video_type_pixel_format(c.type), c.pixel_format) << video_type_name(c.type);
    }
}

TEST(Media_type_names, the_reverse_mapping_takes_the_lowest_video_type)
{
    struct Case
    {
        std::int32_t codec, pixel_format;
        video_type expected;
    };
    // Where several types share a pair, the one with the lowest enumeration value wins: MP43 maps
    // to 13 and -1, but the way back gives M4S2. A pair that no type has gives UNKNOWN_VIDEO_TYPE.
    const Case cases[] = {
        {14, 0, video_type::I420},   // YV12's codes
        {0, -1, video_type::DV25},   // the codes of UNKNOWN_VIDEO_TYPE
        {14, 8, video_type::UNKNOWN_VIDEO_TYPE}, // RAWVIDEO, GRAY8
        {14, -1, video_type::AI44},  {13, -1, video_type::M4S2}, {14, 17, video_type::UYVY},
        {14, 1, video_type::YUY2},   {8, -1, video_type::MJPG},  {28, -1, video_type::H264},
        {1211250229, -1, video_type::HEVC},
    };
    for (const auto& c : cases)
        EXPECT_EQ(video_type_of_codec(c.codec, c.pixel_format), c.expected) << c.codec << "," << c.pixel_format;
    for (int v = 1; v <= 55; ++v)
    {
        const auto type = static_cast<video_type>(v);
        const auto back = video_type_of_codec(video_type_codec_id(type), video_type_pixel_format(type));
        // A round trip may end at another type with the same codes, but never at a higher one.
        EXPECT_LE(static_cast<int>(back), v);
    }
}

TEST(Media_type_names, minor_types_of_media_types)
{
    media_type video(make_video_attributes(video_type::NV12, 640, 480, 30, 1));
    EXPECT_EQ(minor_media_type_name(video.minor_type()), "NV12");
    media_type audio;
    audio.set_major_type(major_type::AUDIO);
    // The major type decides how the subtype is read, so this one comes back as an audio type,
    // unknown to the table but without an error.
    audio.attributes().set_guid(attributes::subtype, subtype_guid(0x1610));
    EXPECT_EQ(minor_media_type_name(audio.minor_type()), "UNKNOWN_AUDIO_TYPE");
    EXPECT_FALSE(make_video_media_type_details(audio));
    // The make function reports a type that is not video by an empty result. The direct
    // constructor accepts it, and the error comes only when the video type is asked for, because
    // the variant then holds an audio type.
    EXPECT_THROW(video_media_type_details(audio).video_type(), boost::bad_get);
    // A media type without a subtype fails the read with the layer's exception.
    media_type bare;
    bare.set_major_type(major_type::VIDEO);
    EXPECT_THROW(bare.minor_type(), Windows_media_foundation_exception);
}

TEST(Media_type_names, v4l2_formats_map_to_subtypes)
{
    EXPECT_EQ(pimpl::video_type_of_v4l2_format(V4L2_PIX_FMT_MJPEG), video_type::MJPG);
    EXPECT_EQ(pimpl::video_type_of_v4l2_format(V4L2_PIX_FMT_YUYV), video_type::YUY2);
    EXPECT_EQ(pimpl::video_type_of_v4l2_format(V4L2_PIX_FMT_NV12), video_type::NV12);
    EXPECT_EQ(pimpl::video_type_of_v4l2_format(V4L2_PIX_FMT_YUV420), video_type::I420);
    EXPECT_EQ(pimpl::video_type_of_v4l2_format(V4L2_PIX_FMT_H264), video_type::H264);
    // A camera format without a counterpart gives the unknown type, so a caller can pass over it
    // without handling an exception.
    EXPECT_EQ(pimpl::video_type_of_v4l2_format(V4L2_PIX_FMT_GREY), video_type::UNKNOWN_VIDEO_TYPE);
    EXPECT_EQ(pimpl::v4l2_format_of_video_type(video_type::YUY2), V4L2_PIX_FMT_YUYV);
    // Intervals are seconds per frame: 1/30 s is 30 frames per second.
    EXPECT_EQ(pimpl::frame_rate_of_interval(1001, 30000), (std::pair<std::uint32_t, std::uint32_t>{30000, 1001}));
}

TEST(Media_foundation_exception, carries_the_category_and_the_text_of_the_code)
{
    const Windows_media_foundation_exception known(codes::no_more_types);
    EXPECT_EQ(known.category(), "keldo::ext::wmf");
    EXPECT_EQ(known.message().str(), "There are no more media types.");
    EXPECT_STREQ(known.what(), "keldo::ext::wmf: There are no more media types.");
    // A code without a text is shown as eight upper-case hex digits.
    EXPECT_EQ(result_code_text(static_cast<hresult>(0x80AB0123u)), "Unknown error 0x80AB0123");
    // Codes from 0x80040200 upward are numbered from that base: 0x80040205 - 0x80040200 = 5.
    EXPECT_EQ(result_code_text(static_cast<hresult>(0x80040205u)), "IDispatch error #5");
}

} // namespace
} // namespace keldo::ext::wmf

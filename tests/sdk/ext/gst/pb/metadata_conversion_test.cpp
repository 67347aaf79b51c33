/*
 * Exercises the two conversions between codec metadata and GStreamer caps, mostly as tables of
 * input and expected output. Forward tests build a Metadata from a compact Video row through
 * metadata_of, pass it to metadata_to_caps and compare the result with caps parsed from text.
 * Reverse tests parse caps text, run caps_to_metadata on a fresh message and check which fields
 * were set. Further tests ask installed GStreamer elements whether they take the produced caps,
 * and one encodes and decodes a real H.264 stream. The last test scans the source tree for frame
 * rates read from caps without the shared check. The fixture initialises GStreamer before each
 * test body, and Caps owns the reference counted caps the tests create.
 */
#include "keldo/ext/gst/pb/metadata_conversion.h"

#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include "support/component/gst_test_support.h"
#include "support/file_text.h"
#include "support/source_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace keldo::test
{
namespace
{

using keldo::ext::gst::pb::caps_to_metadata;
using keldo::ext::gst::pb::metadata_to_caps;
using keldo::pb::container::v1::data::AudioCodecProperties;
using keldo::pb::container::v1::data::Codec;
using keldo::pb::container::v1::data::MediaCodecProperties;
using keldo::pb::container::v1::data::Metadata;
using keldo::pb::container::v1::data::VideoCodecProperties;
using M = MediaCodecProperties;
using V = VideoCodecProperties;

// A video description as a camera component writes it.
struct Video
{
    // The defaults let a row of just {codec} mean 640x480 at 30 frames per second. A {} in an
    // optional position is an unset value and not the default, so {codec, {}} describes a video
    // without a width. The constructor is not explicit, because the tables build rows from nested
    // braces.
    Video(std::int32_t codec, std::optional<std::uint32_t> width = 640, std::uint32_t height = 480,
          std::optional<double> frame_rate = 30.0, std::optional<std::int32_t> pixel_format = std::nullopt,
          std::string extra_data = {}, std::optional<std::int32_t> codec_tag = std::nullopt)
        : codec(codec), width(width), height(height), frame_rate(frame_rate), pixel_format(pixel_format),
          extra_data(std::move(extra_data)), codec_tag(codec_tag)
    {
    }

    // Kept as a plain integer so that a row can hold any codec number; metadata_of casts it to the
    // enumeration.
    std::int32_t codec;
    // Decides for both dimensions: when it is unset, metadata_of writes neither width nor height.
    std::optional<std::uint32_t> width;
    std::uint32_t height;
    std::optional<double> frame_rate;
    std::optional<std::int32_t> pixel_format;
    // Empty means that no extra data is set. Binary values need the std::string constructor with a
    // length, since a literal would end at its first zero byte.
    std::string extra_data;
    // A four character code packed into an integer, as GST_MAKE_FOURCC makes it; the ProRes rows
    // depend on it.
    std::optional<std::int32_t> codec_tag;
};

// Writes optional fields only when the row has them, so that the conversion sees a field as absent
// and not as zero. The message nests as codec, properties, media extension, video extension.
Metadata metadata_of(const Video& v)
{
    Metadata metadata;
    Codec* codec = metadata.mutable_codec();
    codec->set_majortype(Codec::MEDIA);
    codec->set_mediacodec(Codec::VIDEO);
    // MutableExtension creates the extension when it is absent, so this call alone makes the media
    // level present.
    MediaCodecProperties* media = codec->mutable_properties()->MutableExtension(M::MediaProperties);
    media->set_codecid(static_cast<M::MediaCodecId>(v.codec));
    if (!v.extra_data.empty())
        media->set_extradata(v.extra_data);
    if (v.codec_tag)
        media->set_codectag(*v.codec_tag);
    // The video extension is created for all rows, even for audio codec ids and when no field in
    // it gets a value. Its presence matters: a description without it converts to empty caps, as
    // the test of incomplete descriptions shows.
    VideoCodecProperties* video = media->MutableExtension(V::VideoProperties);
    // A height given without a width is dropped here, which is why rows without a width pass 0 for
    // it.
    if (v.width)
    {
        video->set_width(*v.width);
        video->set_height(v.height);
    }
    if (v.pixel_format)
        video->set_pixelformat(static_cast<V::PixelFormatType>(*v.pixel_format));
    // The frame rate belongs to the top level message and not to the video properties, so it can
    // be set while the size is missing.
    if (v.frame_rate)
        metadata.set_framerate(*v.frame_rate);
    return metadata;
}

// Owns caps for a test.
struct Caps
{
    // Takes over the caller's reference, so the result of metadata_to_caps can be passed straight
    // in. Null is accepted, because an unknown codec yields no caps.
    explicit Caps(GstCaps* caps) : caps(caps) {}
    // gst_caps_from_string returns null for text it cannot parse; tests that need valid caps
    // assert on the pointer.
    explicit Caps(const std::string& text) : caps(gst_caps_from_string(text.c_str())) {}
    ~Caps()
    {
        // gst_caps_unref does not accept null, and null is a legal state of this holder.
        if (caps)
            gst_caps_unref(caps);
    }
    // A copy would hold the same pointer without a reference of its own, and the two destructors
    // would then release one reference twice.
    Caps(const Caps&) = delete;
    Caps& operator=(const Caps&) = delete;
    std::string text() const
    {
        // Lets failure messages print a holder without caps, for which gst_caps_to_string is not
        // called.
        if (!caps)
            return "(no caps)";
        gchar* t = gst_caps_to_string(caps);
        // GStreamer allocates the text with GLib, so it is copied into a string first and then
        // released with g_free.
        std::string result = t;
        g_free(t);
        return result;
    }
    // Borrowed by callers: the pointer stays valid for the lifetime of this holder and must not be
    // unreferenced outside it.
    GstCaps* caps;
};

// Fixture that readies GStreamer and holds the comparison helpers for the direction from metadata
// to caps.
class Metadata_conversion_test : public ::testing::Test
{
  protected:
    // Caps parsing and element lookup need an initialised GStreamer, and this runs ahead of each
    // test body that uses the fixture.
    void SetUp() override { gst_init_once(); }

    // The caps of the description equal the expected caps text.
    void expect_caps(const Video& video, const std::string& expected)
    {
        // Both holders release their caps when this helper returns, also when an assertion leaves
        // it early.
        Caps made(metadata_to_caps(metadata_of(video)));
        Caps wanted(expected);
        // A failed ASSERT leaves this helper and not the calling test, so a table loop still goes
        // on to its next row.
        ASSERT_TRUE(made.caps) << expected;
        ASSERT_TRUE(wanted.caps) << expected;
        // Strict equality compares the structures pairwise in order, while the order of fields
        // inside a structure does not matter. An extra or missing field fails, and so does a
        // different value type, which is why the expected texts spell out (int), (fraction) and
        // the like.
        EXPECT_TRUE(gst_caps_is_strictly_equal(made.caps, wanted.caps))
            << "made:     " << made.text() << "\nexpected: " << wanted.text();
    }

    // Each description's caps, the expected text naming the failing row.
    void expect_caps_rows(const std::vector<std::pair<Video, std::string>>& rows)
    {
        for (const auto& [video, expected] : rows)
        {
            // Adds the expected text to failures raised inside expect_caps, whose own line number
            // is the same for all rows.
            SCOPED_TRACE(expected);
            expect_caps(video, expected);
        }
    }
};

// The caps form of the Video defaults: 640 by 480 at 30.0, which becomes 30/1. Changing either
// side means changing the other.
const std::string vga = "width=(int)640, height=(int)480, framerate=(fraction)30/1";

TEST_F(Metadata_conversion_test, RawPixelFormatsNameTheirGStreamerFormat)
{
    struct Row
    {
        std::int32_t pixel_format;
        const char* caps;
    };
    // Several pixel formats may share one GStreamer name, as YUV420P and YUVJ420P both become
    // I420, so the mapping cannot be inverted without loss. The four 8-bit Bayer patterns use the
    // media type video/x-bayer with lower case names, where the other rows use video/x-raw.
    const Row rows[] = {
        {V::PIX_FMT_YUV420P, "video/x-raw, format=(string)I420"},
        {V::PIX_FMT_YUVJ420P, "video/x-raw, format=(string)I420"},
        {V::PIX_FMT_UYVY422, "video/x-raw, format=(string)UYVY"},
        {V::PIX_FMT_0BGR, "video/x-raw, format=(string)xBGR"},
        {V::PIX_FMT_BGRA, "video/x-raw, format=(string)BGRA"},
        {V::PIX_FMT_YUVJ444P, "video/x-raw, format=(string)Y444"},
        {V::PIX_FMT_NV21, "video/x-raw, format=(string)NV21"},
        {V::PIX_FMT_GRAY16LE, "video/x-raw, format=(string)GRAY16_LE"},
        {V::PIX_FMT_PAL8, "video/x-raw, format=(string)RGB8P"},
        {V::PIX_FMT_YUV410P, "video/x-raw, format=(string)YUV9"},
        {V::PIX_FMT_YUV422P12BE, "video/x-raw, format=(string)I422_12BE"},
        {V::PIX_FMT_GBRAP, "video/x-raw, format=(string)GBRA"},
        {V::PIX_FMT_YUVA444P10LE, "video/x-raw, format=(string)A444_10LE"},
        {V::PIX_FMT_BAYER_BGGR8, "video/x-bayer, format=(string)bggr"},
        {V::PIX_FMT_BAYER_RGGB8, "video/x-bayer, format=(string)rggb"},
        {V::PIX_FMT_BAYER_GBRG8, "video/x-bayer, format=(string)gbrg"},
        {V::PIX_FMT_BAYER_GRBG8, "video/x-bayer, format=(string)grbg"},
        {V::PIX_FMT_BAYER_RGGB16LE, "video/x-raw, format=(string)\"\""},
        {V::PIX_FMT_XYZ12LE, "video/x-raw, format=(string)\"\""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.caps);
        // Size and rate repeat the defaults because the pixel format comes after them in the
        // constructor; they account for the shared suffix in the expected text.
        expect_caps({M::CODEC_ID_RAWVIDEO, 640, 480, 30.0, row.pixel_format},
                    std::string(row.caps) + ", " + vga);
    }
    // An unset pixel format reads as the first of the enumeration.
    expect_caps({M::CODEC_ID_RAWVIDEO}, "video/x-raw, format=(string)I420, " + vga);
}

// Every named format is one that GStreamer's converters take.
TEST_F(Metadata_conversion_test, EveryNamedPixelFormatIsAcceptedByAConverter)
{
    // The lookup returns a reference that is released at the end, or null when the plugin is not
    // installed. The test therefore needs the plugins that provide both elements.
    GstElementFactory* videoconvert = gst_element_factory_find("videoconvert");
    GstElementFactory* bayer2rgb = gst_element_factory_find("bayer2rgb");
    ASSERT_TRUE(videoconvert && bayer2rgb);
    // Walking the enumeration's descriptor covers all its declared values, so a pixel format added
    // to the proto is checked without editing this test.
    const auto* values = V::PixelFormatType_descriptor();
    int named = 0;
    for (int i = 0; i < values->value_count(); ++i)
    {
        const int format = values->value(i)->number();
        // Formats without a GStreamer name have nothing for a converter to accept and are left out
        // of the count.
        if (keldo::ext::gst::pb::gst_video_format_name(format).empty())
            continue;
        ++named;
        Caps caps(metadata_to_caps(metadata_of({M::CODEC_ID_RAWVIDEO, 640, 480, 30.0, format})));
        // videoconvert does not take video/x-bayer, so Bayer formats are checked against bayer2rgb
        // instead.
        GstElementFactory* converter =
            keldo::ext::gst::pb::is_bayer_pixel_format(format) ? bayer2rgb : videoconvert;
        // Asks whether the element's sink template covers the whole caps, which is stricter than
        // mere overlap.
        EXPECT_TRUE(gst_element_factory_can_sink_all_caps(converter, caps.caps))
            << values->value(i)->name() << ": " << caps.text();
    }
    // Guards against a loop that skips too much and still passes. Giving another pixel format a
    // name means raising this number.
    EXPECT_EQ(named, 55); // every entry of the pixel table
    gst_object_unref(videoconvert);
    gst_object_unref(bayer2rgb);
}

TEST_F(Metadata_conversion_test, H264AndH265AreByteStreamWithoutExtraDataAndPackedWithIt)
{
    // The presence of extra data alone selects the packed form. The bytes 01 64 00 1f turn H.264
    // from byte-stream into avc and reappear as codec_data 0164001f; HEVC changes to hvc1 in the
    // same way. The explicit length 4 is needed because the third byte is zero and would otherwise
    // end the string after two bytes.
    expect_caps_rows({
        {{M::CODEC_ID_H264}, "video/x-h264, alignment=(string)au, stream-format=(string)byte-stream, " + vga},
        {{M::CODEC_ID_HEVC}, "video/x-h265, alignment=(string)au, stream-format=(string)byte-stream, " + vga},
        {{M::CODEC_ID_H264, 640, 480, 30.0, {}, std::string("\x01\x64\x00\x1f", 4)},
         "video/x-h264, alignment=(string)au, stream-format=(string)avc, " + vga +
             ", codec_data=(buffer)0164001f"},
        {{M::CODEC_ID_HEVC, 640, 480, 30.0, {}, std::string("\x01\x02", 2)},
         "video/x-h265, alignment=(string)au, stream-format=(string)hvc1, " + vga +
             ", codec_data=(buffer)0102"},
    });
}

TEST_F(Metadata_conversion_test, CodecDataLandsOnEveryStructure)
{
    // Some codecs have more than one caps name, and the result then holds one structure for each.
    // MPEG-4 yields video/mpeg and video/x-divx, and both must carry the size, rate and codec
    // data, since a decoder may match either one. The JPEG 2000 row passes {} for the width, so
    // its three structures stay without size and rate.
    expect_caps_rows({
        {{M::CODEC_ID_MPEG4, 640, 480, 30.0, {}, std::string("\x00\x00\x01\xb0", 4)},
         "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false, " + vga +
             ", codec_data=(buffer)000001b0; video/x-divx, divxversion=(int)[ 4, 5 ], " + vga +
             ", codec_data=(buffer)000001b0"},
        {{M::CODEC_ID_MSMPEG4V3},
         "video/x-msmpeg, msmpegversion=(int)43, " + vga + "; video/x-divx, divxversion=(int)3, " + vga},
        {{M::CODEC_ID_JPEG2000, {}}, "image/x-j2c; image/x-jpc; image/jp2"},
    });
}

TEST_F(Metadata_conversion_test, ProResVariantFollowsTheCodecTag)
{
    // The tag picks the variant: the code 'apch' gives hq, for example. A missing tag falls back
    // to standard, the same result as the explicit tag 'apcn'.
    const std::pair<std::optional<std::int32_t>, const char*> rows[] = {
        {GST_MAKE_FOURCC('a', 'p', '4', 'h'), "4444"},
        {GST_MAKE_FOURCC('a', 'p', 'c', 'h'), "hq"},
        {GST_MAKE_FOURCC('a', 'p', 'c', 'o'), "proxy"},
        {GST_MAKE_FOURCC('a', 'p', 'c', 's'), "lt"},
        {GST_MAKE_FOURCC('a', 'p', '4', 'x'), "4444xq"},
        {GST_MAKE_FOURCC('a', 'p', 'c', 'n'), "standard"},
        {std::nullopt, "standard"},
    };
    for (const auto& [tag, variant] : rows)
    {
        SCOPED_TRACE(variant);
        // Width and frame rate are unset so that the variant is the sole field in the caps and the
        // comparison rests on the tag alone.
        expect_caps({M::CODEC_ID_PRORES, {}, 0, {}, {}, {}, tag},
                    std::string("video/x-prores, variant=(string)") + variant);
    }
}

TEST_F(Metadata_conversion_test, CommonVideoStepTakesSizeAndRateOnlyWithAWidth)
{
    // With a width present the caps always get a rate here: 29.97 becomes 2997/100 and 1000.0
    // becomes 1000/1, while 2000.0 and a missing rate both become 0/1, GStreamer's notation for a
    // variable rate. Without a width even a given rate of 25.0 is left out. The MPEG-2 and BMP
    // rows have the default size and rate, yet their caps show neither.
    expect_caps_rows({
        {{M::CODEC_ID_MJPEG, 640, 480, 29.97},
         "image/jpeg, parsed=(boolean)true, width=(int)640, height=(int)480, framerate=(fraction)2997/100"},
        {{M::CODEC_ID_MJPEG, 640, 480, 1000.0},
         "image/jpeg, parsed=(boolean)true, width=(int)640, height=(int)480, framerate=(fraction)1000/1"},
        {{M::CODEC_ID_MJPEG, 640, 480, 2000.0},
         "image/jpeg, parsed=(boolean)true, width=(int)640, height=(int)480, framerate=(fraction)0/1"},
        {{M::CODEC_ID_MJPEG, 640, 480, std::nullopt},
         "image/jpeg, parsed=(boolean)true, width=(int)640, height=(int)480, framerate=(fraction)0/1"},
        {{M::CODEC_ID_MJPEG, std::nullopt, 0, 25.0}, "image/jpeg, parsed=(boolean)true"},
        // Bare rows never carry them.
        {{M::CODEC_ID_MPEG2VIDEO}, "video/mpeg, mpegversion=(int)[ 1, 2 ], systemstream=(boolean)false"},
        {{M::CODEC_ID_BMP}, "image/bmp"},
    });
}

TEST_F(Metadata_conversion_test, RowsWithFieldsOfTheirOwn)
{
    // The RV40 subformat is the first four extra data bytes read as a big-endian number: 10 00 30
    // 00 is 0x10003000, or 268447744. The RV10 row, with just those four bytes, gets codec_data
    // but no subformat. Audio rows keep the default 640x480, which must not show up in their caps.
    expect_caps_rows({
        {{M::CODEC_ID_RV40, {}, 0, {}, {}, std::string("\x10\x00\x30\x00\x00\x00\x00\x00", 8)},
         "video/x-pn-realvideo, rmversion=(int)4, subformat=(int)268447744, "
         "codec_data=(buffer)1000300000000000"},
        {{M::CODEC_ID_RV10, {}, 0, {}, {}, std::string("\x10\x00\x30\x00", 4)},
         "video/x-pn-realvideo, rmversion=(int)1, codec_data=(buffer)10003000"},
        {{M::CODEC_ID_VC1, {}}, "video/x-wmv, wmvversion=(int)3, format=(string){ WVC1, WMVA }"},
        {{M::CODEC_ID_MSS1, {}}, "video/x-wmv, wmvversion=(int)1, format=(string)MSS1"},
        {{M::CODEC_ID_QTRLE, {}}, "video/x-rle, layout=(string)quicktime, depth=(int)[ 1, 64 ]"},
        {{M::CODEC_ID_H263P, {}}, "video/x-h263, variant=(string)itu, h263version=(string)h263p"},
        // Audio rows, reachable while the description also carries video properties.
        {{M::CODEC_ID_PCM_S16LE}, "audio/x-raw, format=(string)S16LE, layout=(string)interleaved"},
        {{M::CODEC_ID_AAC},
         "audio/mpeg, mpegversion=(int){ 2, 4 }, stream-format=(string){ raw, adts, adif }"},
        {{M::CODEC_ID_ADPCM_G726},
         "audio/x-adpcm, layout=(string)g726; audio/x-adpcm, layout=(string)g721, channels=(int)1, "
         "rate=(int)8000"},
        {{M::CODEC_ID_ADPCM_EA_R2}, "audio/x-adpcm, layout=(string)ea-r3"},
        {{M::CODEC_ID_WMAV2},
         "audio/x-wma, wmaversion=(int)2, block_align=(int)[ 0, 2147483647 ], "
         "bitrate=(int)[ 0, 2147483647 ]"},
    });
}

TEST_F(Metadata_conversion_test, IncompleteDescriptionsGiveEmptyCapsAndUnknownCodecsNone)
{
    // Four copies of a description that converts properly, each then broken at one level, so that
    // a failure points to a single missing part.
    std::vector<Metadata> incomplete(4, metadata_of({M::CODEC_ID_H264}));
    // Clears the media kind while the properties stay, so the conversion cannot go by the codec id
    // alone.
    incomplete[0].mutable_codec()->clear_mediacodec();
    incomplete[1].mutable_codec()->clear_properties();
    incomplete[2].mutable_codec()->mutable_properties()->ClearExtension(M::MediaProperties);
    // Keeps the codec id and the media extension and removes just the video part, the innermost
    // level that is required.
    incomplete[3]
        .mutable_codec()
        ->mutable_properties()
        ->MutableExtension(M::MediaProperties)
        ->ClearExtension(V::VideoProperties);
    incomplete.emplace_back(); // no codec at all
    for (const Metadata& metadata : incomplete)
    {
        Caps caps(metadata_to_caps(metadata));
        // Empty caps and null are different answers: an incomplete description gives a valid caps
        // object without structures, and a codec without a mapping gives null.
        ASSERT_TRUE(caps.caps);
        EXPECT_TRUE(gst_caps_is_empty(caps.caps));
    }
    // These descriptions are complete, with size, rate and video properties, so the null result
    // comes from the codec id alone.
    for (std::int32_t unknown :
         {M::CODEC_ID_NONE, M::CODEC_ID_DIRAC, M::CODEC_ID_TEXT, M::CODEC_ID_WMV3IMAGE})
    {
        Caps caps(metadata_to_caps(metadata_of({unknown})));
        EXPECT_FALSE(caps.caps) << unknown;
    }
}

// The caps that metadata_to_caps makes for common codecs are what the
// decoders (and, for raw video, the converter) of the registry take.
TEST_F(Metadata_conversion_test, CapsIntersectTheSinkTemplateOfTheirDecoder)
{
    // Each row pairs a description with the element expected to take its caps. MPEG-4 has extra
    // data so that its codec_data field is part of the check.
    const std::pair<Video, const char*> rows[] = {
        {{M::CODEC_ID_H264}, "avdec_h264"},
        {{M::CODEC_ID_HEVC}, "avdec_h265"},
        {{M::CODEC_ID_MJPEG}, "jpegdec"},
        {{M::CODEC_ID_MPEG4, 640, 480, 30.0, {}, std::string("\x00\x00\x01\xb0", 4)}, "avdec_mpeg4"},
        {{M::CODEC_ID_RAWVIDEO, 640, 480, 30.0, V::PIX_FMT_YUV420P}, "videoconvert"},
    };
    // GST_RANK_NONE sets no lower limit on rank, so decoders that autoplugging would pass over are
    // listed too. The list holds references and is released after the loop.
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    for (const auto& [video, named] : rows)
    {
        SCOPED_TRACE(named);
        Caps caps(metadata_to_caps(metadata_of(video)));
        ASSERT_TRUE(caps.caps);
        GstElementFactory* factory = gst_element_factory_find(named);
        ASSERT_TRUE(factory);
        bool intersects = false;
        // The template list belongs to the factory and is neither freed nor changed here; the
        // factory reference must outlive this loop.
        for (const GList* t = gst_element_factory_get_static_pad_templates(factory); t; t = t->next)
        {
            auto* pad_template = static_cast<GstStaticPadTemplate*>(t->data);
            // Source templates describe what the element produces, and a match there would say
            // nothing about the input it accepts.
            if (pad_template->direction != GST_PAD_SINK)
                continue;
            GstCaps* template_caps = gst_static_pad_template_get_caps(pad_template);
            // Overlap with a single sink template is enough, so the results are combined with or.
            // Overlap is asked for and not full coverage, because the produced caps may hold
            // several alternative structures.
            intersects |= gst_caps_can_intersect(caps.caps, template_caps);
            // The static template hands out a reference on each call, which is given back before
            // the next turn.
            gst_caps_unref(template_caps);
        }
        EXPECT_TRUE(intersects) << caps.text();
        gst_object_unref(factory);
        // Raw video is paired with a converter, which is not in the decoder list, so the second
        // question is asked for coded formats only.
        if (video.codec != M::CODEC_ID_RAWVIDEO)
        {
            // FALSE asks for overlap instead of a subset, the same rule as above. The result is a
            // new list with its own references and needs its own release.
            GList* found = gst_element_factory_list_filter(decoders, caps.caps, GST_PAD_SINK, FALSE);
            EXPECT_TRUE(found) << "no decoder offered for " << caps.text();
            gst_plugin_feature_list_free(found);
        }
    }
    gst_plugin_feature_list_free(decoders);
}

// An H.264 elementary stream pushed through an appsrc with the caps made from
// its metadata decodes in a decodebin pipeline.
TEST_F(Metadata_conversion_test, H264StreamWithTheseCapsDecodes)
{
    GError* error = nullptr;
    // The caps filter forces byte-stream with one access unit per buffer, the form
    // metadata_to_caps announces for H.264 without extra data. With sync=false the sink hands out
    // units without waiting for the clock.
    GstElement* encoder =
        gst_parse_launch("videotestsrc num-buffers=30 ! video/x-raw,width=320,height=240,framerate=30/1 ! "
                         "x264enc tune=zerolatency ! "
                         "video/x-h264,stream-format=byte-stream,alignment=au ! appsink name=out sync=false",
                         &error);
    // The error text is read only when an error was set, so the message is safe to build for a
    // null pipeline without one.
    ASSERT_TRUE(encoder) << (error ? error->message : "");
    GstElement* out = gst_bin_get_by_name(GST_BIN(encoder), "out");
    gst_element_set_state(encoder, GST_STATE_PLAYING);
    std::vector<GstBuffer*> units;
    // Each pull blocks until a unit is ready and returns null once the stream has ended, which
    // ends the loop after the last of the 30 source buffers.
    for (;;)
    {
        GstSample* sample = nullptr;
        g_signal_emit_by_name(out, "pull-sample", &sample);
        if (!sample)
            break;
        // The sample owns its buffer, so an extra reference is taken before the sample is
        // released; otherwise the stored pointer would dangle.
        units.push_back(gst_buffer_ref(gst_sample_get_buffer(sample)));
        gst_sample_unref(sample);
    }
    // A pipeline has to be in the NULL state before its last reference goes, or its elements would
    // be disposed while running. The collected units survive through their own references.
    gst_element_set_state(encoder, GST_STATE_NULL);
    gst_object_unref(out);
    gst_object_unref(encoder);
    // One unit per source frame; the later count of decoded frames relies on this number.
    ASSERT_EQ(units.size(), 30u);

    // format=time matches the timestamps the encoded buffers already carry. The fakesink emits its
    // handoff signal only when signal-handoffs is switched on, and the frame count depends on that
    // signal.
    GstElement* decoder = gst_parse_launch("appsrc name=in format=time ! decodebin ! video/x-raw ! fakesink "
                                           "name=sink signal-handoffs=true sync=false",
                                           &error);
    ASSERT_TRUE(decoder) << (error ? error->message : "");
    GstElement* in = gst_bin_get_by_name(GST_BIN(decoder), "in");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(decoder), "sink");
    // Size and rate repeat those of the encoder pipeline, so the caps describe the stream that is
    // pushed.
    Caps caps(metadata_to_caps(metadata_of({M::CODEC_ID_H264, 320, 240, 30.0})));
    // The Caps holder keeps its own reference after this call, and the closing nullptr ends the
    // variable argument list.
    g_object_set(in, "caps", caps.caps, nullptr);
    int decoded = 0;
    // The unary plus turns the captureless lambda into a plain function pointer, which G_CALLBACK
    // needs. The counter travels as user data and is incremented on a streaming thread.
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &decoded);
    gst_element_set_state(decoder, GST_STATE_PLAYING);
    for (GstBuffer* unit : units)
    {
        GstFlowReturn flow = GST_FLOW_OK;
        // The push-buffer action signal does not take over the caller's reference, unlike the
        // function gst_app_src_push_buffer, so the unit is released right after it.
        g_signal_emit_by_name(in, "push-buffer", unit, &flow);
        gst_buffer_unref(unit);
        EXPECT_EQ(flow, GST_FLOW_OK);
    }
    GstFlowReturn flow = GST_FLOW_OK;
    // Without this the appsrc would keep waiting for data, no end-of-stream message would arrive
    // and the wait below would run to its limit.
    g_signal_emit_by_name(in, "end-of-stream", &flow);
    GstBus* bus = gst_element_get_bus(decoder);
    // Returns at the first end-of-stream or error message, or null after 20 seconds, so a stalled
    // pipeline fails the test instead of hanging it.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_TRUE(message);
    // An error message also ends the wait, and this check tells the two outcomes apart.
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
    gst_object_unref(bus);
    // Going to NULL stops the streaming threads, so the counter is no longer being written when it
    // is read on the next line.
    gst_element_set_state(decoder, GST_STATE_NULL);
    // All 30 units must come out as frames, so a decoder that starts late or drops the first units
    // fails here.
    EXPECT_EQ(decoded, 30);
    gst_object_unref(in);
    gst_object_unref(sink);
    gst_object_unref(decoder);
}

// --- caps to metadata ---

struct Filled
{
    // Checked separately from the codec, because the conversion has to set the audio or video kind
    // as well as the id.
    Codec::MediaCodecType kind;
    std::int32_t codec;
};

// Runs the reverse conversion on a fresh message and condenses it to kind and codec id. The
// absence of a codec submessage is the sign that the caps were not recognised.
std::optional<Filled> filled_by(const std::string& caps_text)
{
    // Text that does not parse gives null caps, which fill no codec either, so a row expecting
    // none needs valid caps syntax to be meaningful.
    Caps caps(caps_text);
    Metadata metadata;
    // No buffer is passed, since the codec choice is tested from the caps alone.
    caps_to_metadata(nullptr, caps.caps, metadata);
    if (!metadata.has_codec())
        return std::nullopt;
    return Filled{metadata.codec().mediacodec(),
                  metadata.codec().properties().GetExtension(M::MediaProperties).codecid()};
}

using Filled_row = std::pair<const char*, std::optional<Filled>>;

// Each caps text fills the expected codec and media kind, or none.
template <std::size_t N> void expect_filled(const Filled_row (&rows)[N])
{
    for (const auto& [text, expected] : rows)
    {
        SCOPED_TRACE(text);
        const std::optional<Filled> filled = filled_by(text);
        // Compares presence before value. A mismatch leaves expect_filled altogether, so the rows
        // after it are not checked in that run, while a wrong kind or id lets the loop continue.
        ASSERT_EQ(filled.has_value(), expected.has_value());
        if (filled)
        {
            EXPECT_EQ(filled->kind, expected->kind);
            EXPECT_EQ(filled->codec, expected->codec);
        }
    }
}

TEST_F(Metadata_conversion_test, ReverseRowsGiveTheCodecAndItsMediaKind)
{
    const auto video = Codec::VIDEO;
    const auto audio = Codec::AUDIO;
    // Some names need a field before they mean a codec: video/x-dv counts only with
    // systemstream=false, and MPEG audio version 1 needs a layer. A format field can refine a
    // version, as wmvversion 3 gives WMV3 but VC1 with format WVC1. The reverse table is not a
    // mirror of the forward one: the QuickTime run-length layout, which the forward direction
    // writes, fills nothing here.
    const Filled_row rows[] = {
        {"video/x-dv, systemstream=(boolean)false", Filled{video, M::CODEC_ID_DVVIDEO}},
        {"video/x-dv", std::nullopt},
        {"video/x-h263, h263version=(string)h263p", Filled{video, M::CODEC_ID_H263P}},
        {"video/x-h263", Filled{video, M::CODEC_ID_H263}},
        {"video/mpeg, mpegversion=(int)2, systemstream=(boolean)false",
         Filled{video, M::CODEC_ID_MPEG2VIDEO}},
        {"video/mpeg, mpegversion=(int)4, systemstream=(boolean)false", Filled{video, M::CODEC_ID_MPEG4}},
        {"video/mpeg, mpegversion=(int)4, systemstream=(boolean)true", std::nullopt},
        {"image/jpeg", Filled{video, M::CODEC_ID_MJPEG}},
        {"video/x-jpeg-b", Filled{video, M::CODEC_ID_MJPEGB}},
        {"video/x-wmv, wmvversion=(int)3, format=(string)WVC1", Filled{video, M::CODEC_ID_VC1}},
        {"video/x-wmv, wmvversion=(int)3", Filled{video, M::CODEC_ID_WMV3}},
        {"video/x-wmv, wmvversion=(int)2", Filled{video, M::CODEC_ID_WMV2}},
        {"video/x-wmv, wmvversion=(int)4", std::nullopt},
        {"video/x-msmpeg, msmpegversion=(int)42", Filled{video, M::CODEC_ID_MSMPEG4V2}},
        {"video/x-divx, divxversion=(int)3", Filled{video, M::CODEC_ID_MSMPEG4V3}},
        {"video/x-divx, divxversion=(int)5", Filled{video, M::CODEC_ID_MPEG4}},
        {"video/x-indeo, indeoversion=(int)5", Filled{video, M::CODEC_ID_INDEO5}},
        {"video/x-pn-realvideo, rmversion=(int)3", Filled{video, M::CODEC_ID_RV30}},
        {"video/x-rle, layout=(string)microsoft", Filled{video, M::CODEC_ID_MSRLE}},
        {"video/x-rle, layout=(string)quicktime", std::nullopt},
        {"video/x-ffv, ffvversion=(int)2", std::nullopt},
        {"video/x-flash-video, flvversion=(int)1", Filled{video, M::CODEC_ID_FLV1}},
        {"video/x-h265", Filled{video, M::CODEC_ID_HEVC}},
        {"video/x-vp6-flash", Filled{video, M::CODEC_ID_VP6F}},
        {"audio/mpeg, mpegversion=(int)1, layer=(int)3", Filled{audio, M::CODEC_ID_MP3}},
        {"audio/mpeg, mpegversion=(int)1", std::nullopt},
        {"audio/mpeg, mpegversion=(int)4", Filled{audio, M::CODEC_ID_AAC}},
        {"audio/x-wma, wmaversion=(int)3", Filled{audio, M::CODEC_ID_WMAPRO}},
        {"audio/x-pn-realaudio, raversion=(int)8", Filled{audio, M::CODEC_ID_COOK}},
        {"audio/x-adpcm, layout=(string)g721", Filled{audio, M::CODEC_ID_ADPCM_G726}},
        {"audio/x-adpcm, layout=(string)dvi", Filled{audio, M::CODEC_ID_ADPCM_IMA_WAV}},
        {"audio/x-adpcm, layout=(string)thp", std::nullopt},
        {"audio/x-dpcm, layout=(string)sol", Filled{audio, M::CODEC_ID_SOL_DPCM}},
        {"audio/atrac3", Filled{audio, M::CODEC_ID_ATRAC3}},
        {"audio/x-raw, format=(string)U8", Filled{audio, M::CODEC_ID_PCM_U8}},
        {"audio/x-raw, format=(string)F32LE", std::nullopt},
        {"audio/x-alaw", Filled{audio, M::CODEC_ID_PCM_ALAW}},
        {"audio/x-musepack, streamversion=(int)7", std::nullopt},
        {"application/x-rtp", std::nullopt},
    };
    // The array is passed by reference, so its length is deduced and a new row needs no count.
    expect_filled(rows);
}

// The rest of the caps-name table, row by row, with the conditions that
// give no codec.
TEST_F(Metadata_conversion_test, EveryOtherRowOfTheCapsNameTable)
{
    const auto video = Codec::VIDEO;
    const auto audio = Codec::AUDIO;
    // Versioned names are tried with each accepted version and often with one outside the set,
    // such as svqversion 2 between 1 and 3. Different caps may lead to one codec: divxversion 4
    // gives MPEG4, and both ATRAC3 names give the same id. A bare video/x-raw is enough for
    // RAWVIDEO, whereas a bare audio/x-raw fills nothing, because the PCM codec depends on the
    // sample format.
    const Filled_row rows[] = {
        {"video/x-intel-h263", Filled{video, M::CODEC_ID_H263I}},
        {"video/x-h261", Filled{video, M::CODEC_ID_H261}},
        {"video/mpeg, mpegversion=(int)1, systemstream=(boolean)false",
         Filled{video, M::CODEC_ID_MPEG1VIDEO}},
        {"video/x-wmv, wmvversion=(int)1", Filled{video, M::CODEC_ID_WMV1}},
        {"video/x-wmv, wmvversion=(int)3, format=(string)WMVA", Filled{video, M::CODEC_ID_VC1}},
        {"video/x-msmpeg, msmpegversion=(int)41", Filled{video, M::CODEC_ID_MSMPEG4V1}},
        {"video/x-msmpeg, msmpegversion=(int)43", Filled{video, M::CODEC_ID_MSMPEG4V3}},
        {"video/x-msmpeg, msmpegversion=(int)40", std::nullopt},
        {"video/x-svq, svqversion=(int)1", Filled{video, M::CODEC_ID_SVQ1}},
        {"video/x-svq, svqversion=(int)3", Filled{video, M::CODEC_ID_SVQ3}},
        {"video/x-svq, svqversion=(int)2", std::nullopt},
        {"video/x-huffyuv", Filled{video, M::CODEC_ID_HUFFYUV}},
        {"video/x-theora", Filled{video, M::CODEC_ID_THEORA}},
        {"video/x-vp3", Filled{video, M::CODEC_ID_VP3}},
        {"video/x-vp5", Filled{video, M::CODEC_ID_VP5}},
        {"video/x-vp6", Filled{video, M::CODEC_ID_VP6}},
        {"video/x-vp6-alpha", Filled{video, M::CODEC_ID_VP6A}},
        {"video/x-vp8", Filled{video, M::CODEC_ID_VP8}},
        {"video/x-flash-screen", Filled{video, M::CODEC_ID_FLASHSV}},
        {"video/x-flash-screen2", Filled{video, M::CODEC_ID_FLASHSV2}},
        {"video/x-indeo, indeoversion=(int)2", Filled{video, M::CODEC_ID_INDEO2}},
        {"video/x-indeo, indeoversion=(int)3", Filled{video, M::CODEC_ID_INDEO3}},
        {"video/x-indeo, indeoversion=(int)4", Filled{video, M::CODEC_ID_INDEO4}},
        {"video/x-indeo, indeoversion=(int)6", std::nullopt},
        {"video/x-divx, divxversion=(int)4", Filled{video, M::CODEC_ID_MPEG4}},
        {"video/x-divx, divxversion=(int)6", std::nullopt},
        {"video/x-ffv, ffvversion=(int)1", Filled{video, M::CODEC_ID_FFV1}},
        {"video/x-4xm", Filled{video, M::CODEC_ID_4XM}},
        {"video/x-cinepak", Filled{video, M::CODEC_ID_CINEPAK}},
        {"video/x-pn-realvideo, rmversion=(int)1", Filled{video, M::CODEC_ID_RV10}},
        {"video/x-pn-realvideo, rmversion=(int)2", Filled{video, M::CODEC_ID_RV20}},
        {"video/x-pn-realvideo, rmversion=(int)4", Filled{video, M::CODEC_ID_RV40}},
        {"video/x-pn-realvideo, rmversion=(int)5", std::nullopt},
        {"video/x-xan, wcversion=(int)3", Filled{video, M::CODEC_ID_XAN_WC3}},
        {"video/x-xan, wcversion=(int)4", Filled{video, M::CODEC_ID_XAN_WC4}},
        {"video/x-xan, wcversion=(int)5", std::nullopt},
        {"video/x-h264", Filled{video, M::CODEC_ID_H264}},
        {"video/x-flash-video, flvversion=(int)2", std::nullopt},
        {"video/mpeg, mpegversion=(int)4", std::nullopt},
        {"video/x-raw", Filled{video, M::CODEC_ID_RAWVIDEO}},
        {"audio/x-mulaw", Filled{audio, M::CODEC_ID_PCM_MULAW}},
        {"audio/x-dv", Filled{audio, M::CODEC_ID_DVAUDIO}},
        {"audio/x-vorbis", Filled{audio, M::CODEC_ID_VORBIS}},
        {"audio/x-qdm2", Filled{audio, M::CODEC_ID_QDM2}},
        {"audio/mpeg, mpegversion=(int)1, layer=(int)1", Filled{audio, M::CODEC_ID_MP1}},
        {"audio/mpeg, mpegversion=(int)1, layer=(int)2", Filled{audio, M::CODEC_ID_MP2}},
        {"audio/mpeg, mpegversion=(int)1, layer=(int)4", std::nullopt},
        {"audio/mpeg, mpegversion=(int)2", Filled{audio, M::CODEC_ID_AAC}},
        {"audio/mpeg, mpegversion=(int)3", std::nullopt},
        {"audio/x-wma, wmaversion=(int)1", Filled{audio, M::CODEC_ID_WMAV1}},
        {"audio/x-wma, wmaversion=(int)2", Filled{audio, M::CODEC_ID_WMAV2}},
        {"audio/x-wma, wmaversion=(int)4", std::nullopt},
        {"audio/x-wms", Filled{audio, M::CODEC_ID_WMAVOICE}},
        {"audio/x-ac3", Filled{audio, M::CODEC_ID_AC3}},
        {"audio/x-eac3", Filled{audio, M::CODEC_ID_EAC3}},
        {"audio/x-vnd.sony.atrac3", Filled{audio, M::CODEC_ID_ATRAC3}},
        {"audio/x-dts", Filled{audio, M::CODEC_ID_DTS}},
        {"application/x-ape", Filled{audio, M::CODEC_ID_APE}},
        {"audio/x-mace, maceversion=(int)3", Filled{audio, M::CODEC_ID_MACE3}},
        {"audio/x-mace, maceversion=(int)6", Filled{audio, M::CODEC_ID_MACE6}},
        {"audio/x-mace, maceversion=(int)4", std::nullopt},
        {"audio/x-dpcm, layout=(string)roq", Filled{audio, M::CODEC_ID_ROQ_DPCM}},
        {"audio/x-dpcm, layout=(string)interplay", Filled{audio, M::CODEC_ID_INTERPLAY_DPCM}},
        {"audio/x-dpcm, layout=(string)xan", Filled{audio, M::CODEC_ID_XAN_DPCM}},
        {"audio/x-dpcm, layout=(string)other", std::nullopt},
        {"audio/x-flac", Filled{audio, M::CODEC_ID_FLAC}},
        {"audio/x-shorten", Filled{audio, M::CODEC_ID_SHORTEN}},
        {"audio/x-alac", Filled{audio, M::CODEC_ID_ALAC}},
        {"audio/x-sipro", Filled{audio, M::CODEC_ID_SIPR}},
        {"audio/x-pn-realaudio, raversion=(int)1", Filled{audio, M::CODEC_ID_RA_144}},
        {"audio/x-pn-realaudio, raversion=(int)2", Filled{audio, M::CODEC_ID_RA_288}},
        {"audio/x-pn-realaudio, raversion=(int)3", std::nullopt},
        {"audio/AMR", Filled{audio, M::CODEC_ID_AMR_NB}},
        {"audio/AMR-WB", Filled{audio, M::CODEC_ID_AMR_WB}},
        {"audio/qcelp", Filled{audio, M::CODEC_ID_QCELP}},
        {"audio/x-nellymoser", Filled{audio, M::CODEC_ID_NELLYMOSER}},
        {"audio/x-raw, format=(string)S8", Filled{audio, M::CODEC_ID_PCM_S8}},
        {"audio/x-raw, format=(string)S16LE", Filled{audio, M::CODEC_ID_PCM_S16LE}},
        {"audio/x-raw, format=(string)S16BE", Filled{audio, M::CODEC_ID_PCM_S16BE}},
        {"audio/x-raw, format=(string)U16LE", Filled{audio, M::CODEC_ID_PCM_U16LE}},
        {"audio/x-raw, format=(string)U16BE", Filled{audio, M::CODEC_ID_PCM_U16BE}},
        {"audio/x-raw", std::nullopt},
        {"audio/x-adpcm", std::nullopt},
        {"audio/x-adpcm, layout=(string)quicktime", Filled{audio, M::CODEC_ID_ADPCM_IMA_QT}},
        {"audio/x-adpcm, layout=(string)microsoft", Filled{audio, M::CODEC_ID_ADPCM_MS}},
        {"audio/x-adpcm, layout=(string)4xm", Filled{audio, M::CODEC_ID_ADPCM_4XM}},
        {"audio/x-adpcm, layout=(string)smjpeg", Filled{audio, M::CODEC_ID_ADPCM_IMA_SMJPEG}},
        {"audio/x-adpcm, layout=(string)dk3", Filled{audio, M::CODEC_ID_ADPCM_IMA_DK3}},
        {"audio/x-adpcm, layout=(string)dk4", Filled{audio, M::CODEC_ID_ADPCM_IMA_DK4}},
        {"audio/x-adpcm, layout=(string)westwood", Filled{audio, M::CODEC_ID_ADPCM_IMA_WS}},
        {"audio/x-adpcm, layout=(string)iss", Filled{audio, M::CODEC_ID_ADPCM_IMA_ISS}},
        {"audio/x-adpcm, layout=(string)xa", Filled{audio, M::CODEC_ID_ADPCM_XA}},
        {"audio/x-adpcm, layout=(string)adx", Filled{audio, M::CODEC_ID_ADPCM_ADX}},
        {"audio/x-adpcm, layout=(string)ea", Filled{audio, M::CODEC_ID_ADPCM_EA}},
        {"audio/x-adpcm, layout=(string)g726", Filled{audio, M::CODEC_ID_ADPCM_G726}},
        {"audio/x-adpcm, layout=(string)ct", Filled{audio, M::CODEC_ID_ADPCM_CT}},
        {"audio/x-adpcm, layout=(string)swf", Filled{audio, M::CODEC_ID_ADPCM_SWF}},
        {"audio/x-adpcm, layout=(string)yamaha", Filled{audio, M::CODEC_ID_ADPCM_YAMAHA}},
        {"audio/x-adpcm, layout=(string)sbpro2", Filled{audio, M::CODEC_ID_ADPCM_SBPRO_2}},
        {"audio/x-adpcm, layout=(string)sbpro3", Filled{audio, M::CODEC_ID_ADPCM_SBPRO_3}},
        {"audio/x-adpcm, layout=(string)sbpro4", Filled{audio, M::CODEC_ID_ADPCM_SBPRO_4}},
    };
    expect_filled(rows);
}

TEST_F(Metadata_conversion_test, VideoCapsFillSizeRateAndKeyFrameFlag)
{
    Caps caps("video/x-h264, width=(int)1920, height=(int)1080, framerate=(fraction)25/1");
    // One buffer without data serves both passes, because the conversion is tested on its flags.
    GstBuffer* buffer = gst_buffer_new();
    // The order matters: the flag set in the second pass is never cleared, so the unflagged case
    // has to come first.
    for (const bool delta : {false, true})
    {
        // GStreamer marks units that depend on others with DELTA_UNIT, so a buffer without the
        // flag counts as a key frame.
        if (delta)
            GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        Metadata metadata;
        caps_to_metadata(buffer, caps.caps, metadata);
        EXPECT_EQ(metadata.codec().majortype(), Codec::MEDIA);
        EXPECT_EQ(metadata.codec().mediacodec(), Codec::VIDEO);
        const auto& media = metadata.codec().properties().GetExtension(M::MediaProperties);
        const auto& video = media.GetExtension(V::VideoProperties);
        EXPECT_EQ(media.codecid(), M::CODEC_ID_H264);
        EXPECT_EQ(video.width(), 1920u);
        EXPECT_EQ(video.height(), 1080u);
        EXPECT_EQ(metadata.framerate(), 25.0);
        // The time base is 1/1000000000, one nanosecond, the unit of GStreamer timestamps. It does
        // not follow from the frame rate of 25.
        EXPECT_EQ(metadata.timebase().numerator(), 1u);
        EXPECT_EQ(metadata.timebase().denominator(), 1000000000u);
        // Presence is asserted first, because an unset field would read as its default and could
        // pass for a real answer.
        ASSERT_TRUE(video.has_iskeyframe());
        EXPECT_EQ(video.iskeyframe(), !delta);
        // A pixel format is filled for raw video and must stay unset for coded video.
        EXPECT_FALSE(video.has_pixelformat());
    }
    gst_buffer_unref(buffer);
}

TEST_F(Metadata_conversion_test, RawVideoCapsFillThePixelFormatOfTheReverseTable)
{
    // The reverse table knows fewer formats than the forward one: UYVY and NV21 are written for
    // their pixel formats but not read back. An unknown format leaves just the pixel format unset;
    // codec, size and rate are still filled.
    const std::pair<const char*, std::optional<V::PixelFormatType>> rows[] = {
        {"I420", V::PIX_FMT_YUV420P}, {"YUY2", V::PIX_FMT_YUYV422}, {"GRAY8", V::PIX_FMT_GRAY8},
        {"RGB8P", V::PIX_FMT_PAL8},   {"RGBA", std::nullopt},       {"UYVY", std::nullopt},
        {"NV21", std::nullopt},
    };
    for (const auto& [format, pixel] : rows)
    {
        SCOPED_TRACE(format);
        Caps caps(std::string("video/x-raw, format=(string)") + format +
                  ", width=(int)640, height=(int)480, framerate=(fraction)30/1");
        Metadata metadata;
        caps_to_metadata(nullptr, caps.caps, metadata);
        const auto& media = metadata.codec().properties().GetExtension(M::MediaProperties);
        const auto& video = media.GetExtension(V::VideoProperties);
        EXPECT_EQ(media.codecid(), M::CODEC_ID_RAWVIDEO);
        EXPECT_EQ(video.width(), 640u);
        EXPECT_EQ(video.height(), 480u);
        EXPECT_EQ(metadata.framerate(), 30.0);
        EXPECT_EQ(metadata.timebase().denominator(), 1000000000u);
        // The key frame flag comes from the buffer, and without a buffer it stays unset instead of
        // turning false.
        EXPECT_FALSE(video.has_iskeyframe());
        ASSERT_EQ(video.has_pixelformat(), pixel.has_value());
        if (pixel)
        {
            EXPECT_EQ(video.pixelformat(), *pixel);
        }
    }
}

TEST_F(Metadata_conversion_test, VariableRateKeepsTheFrameRateAndSetsTheTimeBase)
{
    // 0/1 is valid and fixed in GStreamer and means a variable rate, so the caps are usable
    // although they name no rate.
    Caps caps("video/x-h264, width=(int)640, height=(int)480, framerate=(fraction)0/1");
    Metadata metadata;
    // Set beforehand to show that the conversion leaves an existing rate alone: 12.5 must survive,
    // while the time base is still written.
    metadata.set_framerate(12.5);
    caps_to_metadata(nullptr, caps.caps, metadata);
    EXPECT_EQ(metadata.framerate(), 12.5);
    EXPECT_EQ(metadata.timebase().numerator(), 1u);
    EXPECT_EQ(metadata.timebase().denominator(), 1000000000u);
}

TEST_F(Metadata_conversion_test, AudioCapsFillChannelsAndRate)
{
    Caps caps(
        "audio/x-raw, format=(string)S16LE, channels=(int)2, rate=(int)48000, layout=(string)interleaved");
    Metadata metadata;
    caps_to_metadata(nullptr, caps.caps, metadata);
    EXPECT_EQ(metadata.codec().majortype(), Codec::MEDIA);
    EXPECT_EQ(metadata.codec().mediacodec(), Codec::AUDIO);
    const auto& media = metadata.codec().properties().GetExtension(M::MediaProperties);
    EXPECT_EQ(media.codecid(), M::CODEC_ID_PCM_S16LE);
    // The audio properties extend the media message beside the video properties, so a reader can
    // tell the kinds apart by which extension is present.
    const auto& sound = media.GetExtension(AudioCodecProperties::AudioProperties);
    EXPECT_EQ(sound.channels(), 2u);
    EXPECT_EQ(sound.samplerate(), 48000u);
    // Merely creating the video extension would make an audio description look like video, even
    // with no field set in it.
    EXPECT_FALSE(media.HasExtension(V::VideoProperties));
}

TEST_F(Metadata_conversion_test, UnusableCapsWriteNothing)
{
    Metadata untouched;
    // Null caps are a permitted input and leave the message as it was.
    caps_to_metadata(nullptr, nullptr, untouched);
    EXPECT_FALSE(untouched.has_codec());
    // Covers the different reasons for refusal: two structures, a width given as a range, caps
    // with no structure, caps that allow anything, and two single structures that match no codec
    // row because a required field is missing.
    for (const char* text : {"video/x-h264; video/x-h265", "video/x-h264, width=(int)[ 1, 100 ]", "EMPTY",
                             "ANY", "video/mpeg, mpegversion=(int)4", "audio/x-musepack"})
    {
        // The braces are needed: with parentheses this line would declare a function taking a
        // string parameter named text.
        Caps caps{std::string(text)};
        // Proves that the text parsed, so the empty result below comes from the content of the
        // caps and not from a null pointer.
        ASSERT_TRUE(caps.caps) << text;
        Metadata metadata;
        caps_to_metadata(nullptr, caps.caps, metadata);
        EXPECT_FALSE(metadata.has_codec()) << text;
        // The time base is checked too, because a refusal has to happen before anything is written
        // and not just skip the codec.
        EXPECT_FALSE(metadata.has_timebase()) << text;
    }
}

TEST_F(Metadata_conversion_test, CapsMadeFromMetadataReadBack)
{
    // Uses values that survive both directions exactly: 25.0 becomes 25/1 and reads back as 25.0.
    // A different size from the defaults shows that the numbers come from the description.
    Caps caps(metadata_to_caps(metadata_of({M::CODEC_ID_H264, 1280, 720, 25.0})));
    Metadata metadata;
    caps_to_metadata(nullptr, caps.caps, metadata);
    const auto& media = metadata.codec().properties().GetExtension(M::MediaProperties);
    const auto& video = media.GetExtension(V::VideoProperties);
    EXPECT_EQ(media.codecid(), M::CODEC_ID_H264);
    EXPECT_EQ(video.width(), 1280u);
    EXPECT_EQ(video.height(), 720u);
    EXPECT_EQ(metadata.framerate(), 25.0);
}

// A caps frame rate reaches the metadata only as checked_frame_rate takes
// it: the fraction GStreamer makes of infinity or of any larger number
// (G_MAXINT/1) is no rate.
TEST_F(Metadata_conversion_test, a_caps_frame_rate_is_taken_only_when_it_is_a_rate)
{
    // The limit sits at the largest int: 2147483646/1 is still a rate and 2147483647/1 is not.
    // Zero and negative fractions are refused as well, while a very small rate such as
    // 1/2147483647 is kept, so a large denominator is no reason to refuse.
    const std::pair<const char*, std::optional<double>> rows[] = {
        {"25/1", 25.0},
        {"30000/1001", 30000.0 / 1001},
        {"2147483646/1", 2147483646.0},
        {"2147483647/1", std::nullopt},
        {"0/1", std::nullopt},
        {"-25/1", std::nullopt},
        {"1/2147483647", 1.0 / 2147483647},
    };
    for (const auto& [fraction, rate] : rows)
    {
        SCOPED_TRACE(fraction);
        Caps caps(std::string("video/x-h264, width=(int)64, height=(int)64, framerate=(fraction)") +
                  fraction);
        Metadata metadata;
        caps_to_metadata(nullptr, caps.caps, metadata);
        // The message starts out empty, so the presence of the field shows whether this conversion
        // accepted the rate.
        EXPECT_EQ(metadata.has_framerate(), rate.has_value());
        if (rate)
        {
            // Compares with a tolerance of a few units in the last place, since 30000/1001 has no
            // exact binary form.
            EXPECT_DOUBLE_EQ(metadata.framerate(), *rate);
        }
    }
}

// No source reads a frame rate out of caps for its messages but through
// checked_frame_rate (the RTSP server reads its own streams' caps).
TEST(Metadata_conversion_sources, every_caps_frame_rate_passes_the_one_check)
{
    namespace fs = std::filesystem;
    // Matches a get_fraction call whose arguments include "framerate". Excluding the semicolon
    // keeps the match within one statement, so a call for another field followed by an unrelated
    // mention of the name does not count.
    static const std::regex caps_rate(R"(get_fraction\s*\([^;]*"framerate")");
    std::vector<std::string> found;
    // The source root is derived from this file's own path, so the scan reads the source tree and
    // has to run where that tree is available.
    for_each_source(source_root(__FILE__), {"sdk", "extensions", "plugins", "apps"},
                    [&](const fs::path& file, const std::string& relative)
                    {
                        // The exemption goes by exact relative path, so moving or renaming that
                        // source means changing this string as well.
                        if (relative == "sdk/src/keldo/ext/gst/rtsp/server/rtsp_server.cpp")
                            return;
                        std::string text = file_text(file);
                        // Joins the lines so that a call wrapped over several of them is searched
                        // as one piece of text.
                        std::replace(text.begin(), text.end(), '\n', ' ');
                        // The decision is made per file: a source that reads the rate is reported
                        // when checked_frame_rate( appears nowhere in it.
                        if (std::regex_search(text, caps_rate) &&
                            text.find("checked_frame_rate(") == std::string::npos)
                            found.push_back(relative);
                    });
    // Offending paths are collected and printed together, so one run names them all.
    EXPECT_TRUE(found.empty()) << testing::PrintToString(found);
}

} // namespace
} // namespace keldo::test

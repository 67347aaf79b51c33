// Values between the schemas and FFmpeg, which number them differently,
// crossing only by name: the cases of the media model, and every row of the
// four name tables against the linked FFmpeg.
#include "keldo/ext/ffmpeg/value_conversions.h"
#include "keldo/pb/container/media_name_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
namespace fx = keldo::ext::ffmpeg;
namespace pbd = keldo::pb::container::v1::data;
using Codec_id = pbd::MediaCodecProperties;
using Pixel = pbd::VideoCodecProperties;
using Sample = pbd::AudioCodecProperties;

// The lookup by name and the two conversions by value are separate entry points, checked here with
// codecs that have a counterpart on both sides and with some that have none.
TEST(Ffmpeg_value_conversions, codecs_cross_by_name)
{
    // Upper and lower case must reach the same codec, because the schema's spelling is upper case
    // while FFmpeg's own name is "h264".
    for (const char* name : {"H264", "h264", "H264"})
        EXPECT_EQ(fx::ffmpeg_codec_of_name(name), AV_CODEC_ID_H264) << name;
    // This codec answers to the short name KLV, which FFmpeg also uses, and not to the longer
    // identifier of its enumerators; the list below refuses "SMPTE_KLV".
    EXPECT_EQ(fx::ffmpeg_codec_of_name("KLV"), AV_CODEC_ID_SMPTE_KLV);
    // Names of encoders and decoders, such as libx264 and h264_cuvid, are not codec names. They
    // give NONE, just as the empty text does, so a caller must test for NONE before using the
    // result.
    for (const char* name : {"none", "libx264", "h264_cuvid", "SMPTE_KLV", ""})
        EXPECT_EQ(fx::ffmpeg_codec_of_name(name), AV_CODEC_ID_NONE) << name;

    // The pairs are written out by enumerator, so a table row that slipped to a neighbouring codec
    // fails here even if it still converts back to itself. The last pair fixes that NONE maps to
    // NONE in both directions.
    const std::vector<std::pair<Codec_id::MediaCodecId, AVCodecID>> pairs = {
        {Codec_id::CODEC_ID_H264, AV_CODEC_ID_H264},
        {Codec_id::CODEC_ID_HEVC, AV_CODEC_ID_HEVC},
        {Codec_id::CODEC_ID_RAWVIDEO, AV_CODEC_ID_RAWVIDEO},
        {Codec_id::CODEC_ID_MJPEG, AV_CODEC_ID_MJPEG},
        {Codec_id::CODEC_ID_AAC, AV_CODEC_ID_AAC},
        {Codec_id::CODEC_ID_SMPTE_KLV, AV_CODEC_ID_SMPTE_KLV},
        {Codec_id::CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32LE},
        {Codec_id::CODEC_ID_NONE, AV_CODEC_ID_NONE}};
    // Each pair is tested both ways, since a correct forward lookup says nothing about the reverse
    // one.
    for (const auto& [container, ffmpeg] : pairs)
    {
        EXPECT_EQ(fx::ffmpeg_codec_of(container), ffmpeg) << container;
        EXPECT_EQ(fx::container_codec_of(ffmpeg), container) << container;
    }
    // FFmpeg codecs that the schema does not name.
    EXPECT_EQ(fx::container_codec_of(AV_CODEC_ID_AV1), Codec_id::CODEC_ID_NONE);
    // The gap exists in the other direction too: the schema has a codec that FFmpeg lacks, and it
    // becomes NONE, which cannot be turned back into the original value.
    EXPECT_EQ(fx::ffmpeg_codec_of(Codec_id::CODEC_ID_LADYBUG_RAW), AV_CODEC_ID_NONE);
    EXPECT_EQ(fx::ffmpeg_codec_name(AV_CODEC_ID_H264), "h264");
}

TEST(Ffmpeg_value_conversions, media_types_cross_by_name)
{
    // Known types map one to one. NB, the end marker of either enumeration, is no media type and
    // becomes the other side's unknown value, so it must not pass as a real stream type.
    EXPECT_EQ(fx::ffmpeg_media_type_of(pbd::Codec::VIDEO), AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(fx::ffmpeg_media_type_of(pbd::Codec::AUDIO), AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(fx::ffmpeg_media_type_of(pbd::Codec::ATTACHMENT), AVMEDIA_TYPE_ATTACHMENT);
    EXPECT_EQ(fx::ffmpeg_media_type_of(pbd::Codec::NB), AVMEDIA_TYPE_UNKNOWN);
    EXPECT_EQ(fx::ffmpeg_media_type_of(pbd::Codec::UNKNOWN_MEDIACODECTYPE), AVMEDIA_TYPE_UNKNOWN);
    EXPECT_EQ(fx::container_media_type_of(AVMEDIA_TYPE_UNKNOWN), pbd::Codec::UNKNOWN_MEDIACODECTYPE);
    EXPECT_EQ(fx::container_media_type_of(AVMEDIA_TYPE_SUBTITLE), pbd::Codec::SUBTITLE);
    EXPECT_EQ(fx::container_media_type_of(AVMEDIA_TYPE_NB), pbd::Codec::UNKNOWN_MEDIACODECTYPE);
}

TEST(Ffmpeg_value_conversions, pixel_formats_cross_by_name_and_alias)
{
    // The first three go through rows of the table. A value without a row and the NONE row both
    // end at AV_PIX_FMT_NONE, so the result alone does not tell these cases apart.
    EXPECT_EQ(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_NV12), AV_PIX_FMT_NV12);
    EXPECT_EQ(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_RGBA), AV_PIX_FMT_RGBA);
    EXPECT_EQ(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_0RGB), AV_PIX_FMT_0RGB);
    EXPECT_EQ(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_XVMC_MPEG2_MC), AV_PIX_FMT_NONE); // 15: no row
    EXPECT_EQ(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_NONE), AV_PIX_FMT_NONE);
    // Pixel format names ignore case, as codec names do, whereas sample format names do not.
    EXPECT_EQ(fx::ffmpeg_pixel_format_of_name("YUV420p"), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(fx::ffmpeg_pixel_format_of_name("rgb24"), AV_PIX_FMT_RGB24);
    // FFmpeg's own names of formats the table has, which are no rows.
    EXPECT_EQ(fx::ffmpeg_pixel_format_of_name("gray"), AV_PIX_FMT_GRAY8);
    // FFmpeg calls this format ya8 and the schema's row calls it GRAY8A, so an exact match against
    // the rows alone would miss it.
    EXPECT_EQ(fx::ffmpeg_pixel_format_of_name("ya8"), AV_PIX_FMT_YA8);
    EXPECT_EQ(fx::ffmpeg_pixel_format_of_name("monob"), AV_PIX_FMT_MONOBLACK);
    // Several of these are real FFmpeg formats, for example cuda and p010le, yet they are refused
    // because the schema's table has no row for them. A name is accepted only if the format can
    // also be expressed in the schema.
    for (const char* name : {"vdpau", "cuda", "vaapi", "p010le", "none", "rgb", ""})
        EXPECT_EQ(fx::ffmpeg_pixel_format_of_name(name), AV_PIX_FMT_NONE) << name;

    // On the way back, a format whose FFmpeg name differs from the row must still find its row:
    // YA8 arrives at GRAY8A. Formats without a row, such as P010LE and VDPAU, become NONE and not
    // some similar format.
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_NV12), Pixel::PIX_FMT_NV12);
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_GRAY8), Pixel::PIX_FMT_GRAY8);
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_YA8), Pixel::PIX_FMT_GRAY8A);
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_MONOWHITE), Pixel::PIX_FMT_MONOWHITE);
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_P010LE), Pixel::PIX_FMT_NONE);
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_VDPAU), Pixel::PIX_FMT_NONE);
    EXPECT_EQ(fx::container_pixel_format_of(AV_PIX_FMT_NONE), Pixel::PIX_FMT_NONE);
}

TEST(Ffmpeg_value_conversions, sample_formats_cross_by_name)
{
    EXPECT_EQ(fx::ffmpeg_sample_format_of(Sample::SAMPLE_FMT_FLTP), AV_SAMPLE_FMT_FLTP);
    EXPECT_EQ(fx::container_sample_format_of(AV_SAMPLE_FMT_FLTP), Sample::SAMPLE_FMT_FLTP);
    EXPECT_EQ(fx::ffmpeg_sample_format_of(Sample::SAMPLE_FMT_NONE), AV_SAMPLE_FMT_NONE);
    EXPECT_EQ(fx::container_sample_format_of(AV_SAMPLE_FMT_NONE), Sample::SAMPLE_FMT_NONE);
    // Sample format names are matched exactly: "s16" is found and "S16" is not.
    EXPECT_EQ(fx::ffmpeg_sample_format_of_name("s16"), AV_SAMPLE_FMT_S16);
    EXPECT_EQ(fx::ffmpeg_sample_format_of_name("S16"), AV_SAMPLE_FMT_NONE);
    // A planar format and its packed form share one PCM codec: the packed one keeps it.
    EXPECT_EQ(fx::ffmpeg_sample_format_of_pcm_codec(av_get_pcm_codec(AV_SAMPLE_FMT_FLT, -1)),
              AV_SAMPLE_FMT_FLT);
    // The -1 asks FFmpeg for the machine's own byte order. S16P goes in, the 16-bit PCM codec
    // comes out, and that codec leads to packed S16, so the planar layout is lost on this route.
    EXPECT_EQ(fx::ffmpeg_sample_format_of_pcm_codec(av_get_pcm_codec(AV_SAMPLE_FMT_S16P, -1)),
              AV_SAMPLE_FMT_S16);
    // A compressed codec does not fix a sample format, so there is nothing to derive from it.
    EXPECT_EQ(fx::ffmpeg_sample_format_of_pcm_codec(AV_CODEC_ID_AAC), AV_SAMPLE_FMT_NONE);
    EXPECT_EQ(fx::ffmpeg_sample_format_name(AV_SAMPLE_FMT_DBLP), "dblp");
    // FFmpeg's own lookup gives a null pointer for this value; here the name has to be an empty
    // text that can be compared and printed.
    EXPECT_EQ(fx::ffmpeg_sample_format_name(AV_SAMPLE_FMT_NONE), "");
    EXPECT_EQ(fx::packed_sample_format(AV_SAMPLE_FMT_FLTP), AV_SAMPLE_FMT_FLT);
}

TEST(Ffmpeg_value_conversions, name_stream_formats_layouts_and_paths)
{
    // The second argument is a plain number whose meaning depends on the media type: a pixel
    // format for video, a sample format for audio. Data streams have neither, and a number beyond
    // FFmpeg's formats, here 100000, also gives "none" without failing.
    EXPECT_EQ(fx::stream_format_name(AVMEDIA_TYPE_VIDEO, AV_PIX_FMT_NV12), "nv12");
    EXPECT_EQ(fx::stream_format_name(AVMEDIA_TYPE_AUDIO, AV_SAMPLE_FMT_FLTP), "fltp");
    EXPECT_EQ(fx::stream_format_name(AVMEDIA_TYPE_DATA, 0), "none");
    EXPECT_EQ(fx::stream_format_name(AVMEDIA_TYPE_VIDEO, 100000), "none");
    // The text comes from the channel count alone, so six channels are taken to be 5.1.
    EXPECT_EQ(fx::default_channel_layout_text(1), "mono");
    EXPECT_EQ(fx::default_channel_layout_text(2), "stereo");
    EXPECT_EQ(fx::default_channel_layout_text(6), "5.1");
    // The bytes C3 A4 are one letter in UTF-8. They must come out of the path unchanged, or a file
    // with such a name could not be found again.
    EXPECT_EQ(fx::wide_path_of_utf8("/tmp/K\xc3\xa4se.mp4").filename().string(), "K\xc3\xa4se.mp4");
    EXPECT_TRUE(fx::wide_path_of_utf8("").empty());
}

TEST(Ffmpeg_value_conversions, offer_the_converters_format_choices)
{
    // The keys are the texts offered and the values are the format names behind them. Audio keys
    // carry the prefix "audio_", which the value drops: "audio_fltp" gives "fltp".
    const auto& choices = fx::format_choices();
    EXPECT_EQ(choices.at("yuv420p"), "yuv420p");
    EXPECT_EQ(choices.at("rgb24"), "rgb24");
    EXPECT_EQ(choices.at("gray"), "gray");
    EXPECT_EQ(choices.at("ya8"), "ya8");
    EXPECT_EQ(choices.at("monow"), "monow");
    EXPECT_EQ(choices.at("audio_fltp"), "fltp");
    EXPECT_EQ(choices.at("audio_s64p"), "s64p");
    // These keys must be missing for different reasons: hardware formats and p010le have no row in
    // the table, gray8 is offered under FFmpeg's name gray, and fltp only with its prefix.
    for (const char* absent : {"cuda", "vaapi", "vdpau", "d3d11", "drm_prime", "p010le", "gray8", "fltp"})
        EXPECT_EQ(choices.count(absent), 0u) << absent;
    // Every choice converts back: a pixel format the table has, or a sample format.
    for (const auto& [text, value] : choices)
        EXPECT_TRUE(fx::ffmpeg_pixel_format_of_name(value) != AV_PIX_FMT_NONE ||
                    fx::ffmpeg_sample_format_of_name(value) != AV_SAMPLE_FMT_NONE)
            << text;
    // Both the length and the first entry are fixed, so adding a name or changing the front of the
    // list means changing this test as well.
    EXPECT_EQ(fx::common_pixel_format_names().size(), 22u);
    EXPECT_EQ(fx::common_pixel_format_names().front(), "rgb24");
    for (const auto& name : fx::common_pixel_format_names())
        EXPECT_NE(fx::ffmpeg_pixel_format_of_name(name), AV_PIX_FMT_NONE) << name;
}

// Every row of the four tables: each that FFmpeg knows comes back to itself.
TEST(Ffmpeg_value_conversions, every_table_row_that_ffmpeg_knows_comes_back)
{
    namespace pbc = keldo::pb::container;
    // Rows that FFmpeg does not know are collected instead of skipped silently, so that the exact
    // list can be compared after the loop.
    std::vector<std::string> unknown_pixels;
    for (const auto& [value, name] : pbc::pixel_format_names().rows())
    {
        const auto row = static_cast<Pixel::PixelFormatType>(value);
        const AVPixelFormat format = fx::ffmpeg_pixel_format_of(row);
        if (format == AV_PIX_FMT_NONE)
        {
            unknown_pixels.push_back(name);
            continue;
        }
        EXPECT_EQ(fx::container_pixel_format_of(format), row) << name;
    }
    // The comparison includes the order of the table. A further row that stops converting, or one
    // of these that starts to, shows up as a difference in this list.
    EXPECT_EQ(unknown_pixels, (std::vector<std::string>{"YUVA422P_LIBAV", "YUVA444P_LIBAV", "NONE"}));
    // A round trip would also succeed if two rows were swapped in both directions, so the rows
    // whose names differ from FFmpeg's are checked against FFmpeg's own names.
    EXPECT_STREQ(av_get_pix_fmt_name(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_GRAY8)), "gray");
    EXPECT_STREQ(av_get_pix_fmt_name(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_GRAY8A)), "ya8");
    EXPECT_STREQ(av_get_pix_fmt_name(fx::ffmpeg_pixel_format_of(Pixel::PIX_FMT_MONOWHITE)), "monow");

    // Unknown codecs are passed over in the loop, so the count is what keeps the test from
    // succeeding when the conversion returns NONE for every row.
    int known_codecs = 0;
    for (const auto& [value, name] : pbc::media_codec_names().rows())
    {
        const auto row = static_cast<Codec_id::MediaCodecId>(value);
        const AVCodecID codec = fx::ffmpeg_codec_of(row);
        if (codec == AV_CODEC_ID_NONE)
            continue;
        ++known_codecs;
        EXPECT_EQ(fx::container_codec_of(codec), row) << name;
    }
    EXPECT_GT(known_codecs, 330);

    for (const auto& [value, name] : pbc::media_type_names().rows())
    {
        const auto row = static_cast<pbd::Codec::MediaCodecType>(value);
        const AVMediaType type = fx::ffmpeg_media_type_of(row);
        // Comparing two truth values checks both directions at once: UNKNOWN and NB must have no
        // FFmpeg type, and any other row must have one. For VIDEO both sides are false, for NB
        // both are true.
        EXPECT_EQ(type == AVMEDIA_TYPE_UNKNOWN, name == "UNKNOWN" || name == "NB") << name;
        if (type != AVMEDIA_TYPE_UNKNOWN)
        {
            EXPECT_EQ(fx::container_media_type_of(type), row) << name;
        }
    }
    for (const auto& [value, name] : pbc::sample_format_names().rows())
    {
        const auto row = static_cast<Sample::SampleFormatType>(value);
        const AVSampleFormat format = fx::ffmpeg_sample_format_of(row);
        // The same two-way check, with NONE as the only row that may lack an FFmpeg format.
        EXPECT_EQ(format == AV_SAMPLE_FMT_NONE, name == "NONE") << name;
        if (format != AV_SAMPLE_FMT_NONE)
        {
            EXPECT_EQ(fx::container_sample_format_of(format), row) << name;
        }
    }
}

} // namespace

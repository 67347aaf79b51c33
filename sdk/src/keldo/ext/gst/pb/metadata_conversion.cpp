/*
 * Translates between the container's codec metadata and GStreamer caps, in both directions.
 * metadata_to_caps passes the codec id to video_caps and then audio_caps, which add structures
 * through one Caps_maker; extradata is attached last as codec_data. caps_to_metadata goes the
 * other way: codec_of_structure identifies the codec of a single structure, whose fields then fill
 * the metadata. The two directions are not mirror images: some ids produce ranges, lists or
 * several structures, while the way back accepts only fixed caps with one structure. No state is
 * kept between calls.
 */
#include "keldo/ext/gst/pb/metadata_conversion.h"

#include "keldo/pb/container/v1/data/AudioCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/Codec.pb.h"
#include "keldo/pb/container/v1/data/CodecProperties.pb.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace keldo::ext::gst::pb
{
namespace
{

using keldo::pb::container::v1::data::AudioCodecProperties;
using keldo::pb::container::v1::data::Codec;
using keldo::pb::container::v1::data::CodecProperties;
using keldo::pb::container::v1::data::MediaCodecProperties;
using keldo::pb::container::v1::data::Metadata;
using keldo::pb::container::v1::data::VideoCodecProperties;
using M = MediaCodecProperties;
using V = VideoCodecProperties;

// The pixel table, searched first match first.
const std::pair<std::int32_t, const char*> pixel_formats[] = {
    {V::PIX_FMT_YUV420P, "I420"},
    {V::PIX_FMT_YUVJ420P, "I420"},
    {V::PIX_FMT_YUYV422, "YUY2"},
    {V::PIX_FMT_UYVY422, "UYVY"},
    {V::PIX_FMT_RGB0, "RGBx"},
    {V::PIX_FMT_BGR0, "BGRx"},
    {V::PIX_FMT_0RGB, "xRGB"},
    {V::PIX_FMT_0BGR, "xBGR"},
    {V::PIX_FMT_RGBA, "RGBA"},
    {V::PIX_FMT_BGRA, "BGRA"},
    {V::PIX_FMT_ARGB, "ARGB"},
    {V::PIX_FMT_ABGR, "ABGR"},
    {V::PIX_FMT_RGB24, "RGB"},
    {V::PIX_FMT_BGR24, "BGR"},
    {V::PIX_FMT_YUV411P, "Y41B"},
    {V::PIX_FMT_YUV422P, "Y42B"},
    {V::PIX_FMT_YUVJ422P, "Y42B"},
    {V::PIX_FMT_YUV444P, "Y444"},
    {V::PIX_FMT_YUVJ444P, "Y444"},
    {V::PIX_FMT_NV12, "NV12"},
    {V::PIX_FMT_NV21, "NV21"},
    {V::PIX_FMT_GRAY8, "GRAY8"},
    {V::PIX_FMT_GRAY16BE, "GRAY16_BE"},
    {V::PIX_FMT_GRAY16LE, "GRAY16_LE"},
    {V::PIX_FMT_YUVA420P, "A420"},
    {V::PIX_FMT_PAL8, "RGB8P"},
    {V::PIX_FMT_YUV410P, "YUV9"},
    {V::PIX_FMT_YUV420P10LE, "I420_10LE"},
    {V::PIX_FMT_YUV420P10BE, "I420_10BE"},
    {V::PIX_FMT_YUV420P12LE, "I420_12LE"},
    {V::PIX_FMT_YUV420P12BE, "I420_12BE"},
    {V::PIX_FMT_YUV422P10LE, "I422_10LE"},
    {V::PIX_FMT_YUV422P10BE, "I422_10BE"},
    {V::PIX_FMT_YUV422P12LE, "I422_12LE"},
    {V::PIX_FMT_YUV422P12BE, "I422_12BE"},
    {V::PIX_FMT_YUV444P10LE, "Y444_10LE"},
    {V::PIX_FMT_YUV444P10BE, "Y444_10BE"},
    {V::PIX_FMT_YUV444P12LE, "Y444_12LE"},
    {V::PIX_FMT_YUV444P12BE, "Y444_12BE"},
    {V::PIX_FMT_GBRP, "GBR"},
    {V::PIX_FMT_GBRAP, "GBRA"},
    {V::PIX_FMT_GBRP10LE, "GBR_10LE"},
    {V::PIX_FMT_GBRP10BE, "GBR_10BE"},
    {V::PIX_FMT_GBRP12LE, "GBR_12LE"},
    {V::PIX_FMT_GBRP12BE, "GBR_12BE"},
    {V::PIX_FMT_YUVA420P10LE, "A420_10LE"},
    {V::PIX_FMT_YUVA420P10BE, "A420_10BE"},
    {V::PIX_FMT_YUVA422P10LE, "A422_10LE"},
    {V::PIX_FMT_YUVA422P10BE, "A422_10BE"},
    {V::PIX_FMT_YUVA444P10LE, "A444_10LE"},
    {V::PIX_FMT_YUVA444P10BE, "A444_10BE"},
    {V::PIX_FMT_BAYER_BGGR8, "bggr"},
    {V::PIX_FMT_BAYER_RGGB8, "rggb"},
    {V::PIX_FMT_BAYER_GBRG8, "gbrg"},
    {V::PIX_FMT_BAYER_GRBG8, "grbg"},
};

// The reverse pixel table: GStreamer format names read back.
const std::pair<const char*, V::PixelFormatType> reverse_pixel_formats[] = {
    {"I420", V::PIX_FMT_YUV420P},  {"YUY2", V::PIX_FMT_YUYV422}, {"RGB", V::PIX_FMT_RGB24},
    {"BGR", V::PIX_FMT_BGR24},     {"Y41B", V::PIX_FMT_YUV411P}, {"Y42B", V::PIX_FMT_YUV422P},
    {"Y444", V::PIX_FMT_YUV444P},  {"NV12", V::PIX_FMT_NV12},    {"GRAY8", V::PIX_FMT_GRAY8},
    {"A420", V::PIX_FMT_YUVA420P}, {"RGB8P", V::PIX_FMT_PAL8},   {"YUV9", V::PIX_FMT_YUV410P},
};

// Field setters for the rows below.
void set_int(GstStructure* s, const char* field, int value)
{
    // The variable arguments are a field name, a GType and a value of the C type that belongs to
    // it, closed by a null. The compiler checks none of this, so the typed setters are where the
    // pairing is kept right.
    gst_structure_set(s, field, G_TYPE_INT, value, nullptr);
}
void set_bool(GstStructure* s, const char* field, bool value)
{
    gst_structure_set(s, field, G_TYPE_BOOLEAN, value ? TRUE : FALSE, nullptr);
}
void set_string(GstStructure* s, const char* field, const char* value)
{
    // The structure stores its own copy of the text, so a caller may pass the c_str() of a
    // temporary string, as the raw video row does.
    gst_structure_set(s, field, G_TYPE_STRING, value, nullptr);
}
void set_int_range(GstStructure* s, const char* field, int low, int high)
{
    // GStreamer requires low to be below high. A range leaves the caps unfixed: they describe what
    // is acceptable, and caps_to_metadata would ignore them until negotiation has settled on one
    // value.
    gst_structure_set(s, field, GST_TYPE_INT_RANGE, low, high, nullptr);
}
void set_int_list(GstStructure* s, const char* field, std::initializer_list<int> values)
{
    // A list holds alternatives for one field. {2, 4} means that either value matches, and like a
    // range it leaves the caps unfixed.
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (int v : values)
    {
        GValue item = G_VALUE_INIT;
        g_value_init(&item, G_TYPE_INT);
        g_value_set_int(&item, v);
        // The append moves the item's contents into the list, so the item is not unset here; a
        // copying append would need a g_value_unset in each round.
        gst_value_list_append_and_take_value(&list, &item);
    }
    // The list now belongs to the structure. Unsetting it afterwards would free values that the
    // structure still uses.
    gst_structure_take_value(s, field, &list);
}
void set_string_list(GstStructure* s, const char* field, std::initializer_list<const char*> values)
{
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (const char* v : values)
    {
        GValue item = G_VALUE_INIT;
        g_value_init(&item, G_TYPE_STRING);
        // The value gets its own copy of the literal, which the list frees with itself.
        g_value_set_string(&item, v);
        gst_value_list_append_and_take_value(&list, &item);
    }
    // Ownership of the list passes to the structure here too, so nothing is left to release.
    gst_structure_take_value(s, field, &list);
}

// Collects the structures of one codec's caps.
class Caps_maker
{
  public:
    // Keeps references, not copies: the metadata and the video properties must outlive the maker.
    // gst_ffmpeg_codecid_to_caps meets this by using the maker as a local over its own arguments.
    Caps_maker(const Metadata& metadata, const VideoCodecProperties& video)
        : metadata_(metadata), video_(video)
    {
    }
    // Releases caps that were started but never taken. After take() the pointer is null and there
    // is nothing to do.
    ~Caps_maker()
    {
        if (caps_)
            gst_caps_unref(caps_);
    }
    // A copy would be a second owner of the same single reference, and the two destructors would
    // release it twice.
    Caps_maker(const Caps_maker&) = delete;
    Caps_maker& operator=(const Caps_maker&) = delete;

    // A video structure with the common video step: width, height and frame
    // rate when the description has a width.
    GstStructure* video(const char* media_type)
    {
        GstStructure* s = bare(media_type);
        // Without a width the structure says nothing about size or rate and so matches any of
        // them. The width decides for the whole group: height is written with it, without a
        // presence check of its own.
        if (video_.has_width())
        {
            set_int(s, "width", static_cast<int>(video_.width()));
            set_int(s, "height", static_cast<int>(video_.height()));
            gint numerator = 0;
            gint denominator = 1;
            // Without a frame rate the fraction stays 0/1, which GStreamer reads as a variable
            // rate. With one, 25.0 becomes 25/1. A zero denominator is replaced because GStreamer
            // does not accept it in a fraction.
            if (metadata_.has_framerate())
            {
                gst_util_double_to_fraction(metadata_.framerate(), &numerator, &denominator);
                if (denominator == 0)
                    denominator = 1;
            }
            // Rates above 1000 are written as variable: 90000.0 becomes 90000/1 and then 0/1,
            // while 1000.0 stays 1000/1. The product is formed in 64 bits because 1000 times a
            // large denominator would overflow a gint.
            if (static_cast<gint64>(numerator) > 1000 * static_cast<gint64>(denominator))
            {
                numerator = 0;
                denominator = 1;
            }
            gst_structure_set(s, "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
        }
        return s;
    }
    // A structure with only its own fields (also every audio structure: the
    // audio step adds nothing for decoding).
    GstStructure* bare(const char* media_type)
    {
        // The caps are created by the first structure. An id that matches no row therefore
        // allocates nothing, and take() would return null.
        if (!caps_)
            caps_ = gst_caps_new_empty();
        GstStructure* s = gst_structure_new_empty(media_type);
        // The caps own the structure from here on; the returned pointer is borrowed and lives as
        // long as they do. Callers go on setting fields through it, which GStreamer allows while
        // the caps have only the maker's reference.
        gst_caps_append_structure(caps_, s);
        return s;
    }
    GstStructure* audio(const char* media_type) { return bare(media_type); }

    // Hands the maker's only reference to the caller. The exchange leaves null behind, so the
    // destructor does not release what the caller now owns.
    GstCaps* take() { return std::exchange(caps_, nullptr); }

  private:
    const Metadata& metadata_;
    const VideoCodecProperties& video_;
    // Null until the first structure is made, and null again after take().
    GstCaps* caps_ = nullptr;
};

// Reads the first four bytes big-endian.
int big_endian_int(const std::string& bytes)
{
    // Precondition: at least four bytes, which the caller checks. Reading as unsigned char stops
    // bytes from 0x80 up being sign-extended, and widening to 32 bits before the shift keeps the
    // top byte out of a signed int's sign bit. The bytes 00 00 01 02 give 258.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    return static_cast<int>((std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                            (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]));
}

// Chooses the ProRes variant from the codec tag, since all variants share one codec id. The tag is
// compared as a little-endian fourcc, first character in the lowest byte: 'apch' is 0x68637061 and
// gives "hq". Any other tag, zero included, gives "standard".
const char* prores_variant(std::int32_t tag)
{
    const auto fourcc = static_cast<std::uint32_t>(tag);
    if (fourcc == GST_MAKE_FOURCC('a', 'p', '4', 'h'))
        return "4444";
    if (fourcc == GST_MAKE_FOURCC('a', 'p', 'c', 'h'))
        return "hq";
    if (fourcc == GST_MAKE_FOURCC('a', 'p', 'c', 'o'))
        return "proxy";
    if (fourcc == GST_MAKE_FOURCC('a', 'p', 'c', 's'))
        return "lt";
    if (fourcc == GST_MAKE_FOURCC('a', 'p', '4', 'x'))
        return "4444xq";
    return "standard";
}

// Gives the layout text that tells the ADPCM flavours apart within audio/x-adpcm. Null means that
// the id is not in this table, and audio_caps relies on that to reject unknown ids. G.722 and
// G.726 are absent because audio_caps has rows for them. The results are literals, so nobody frees
// them.
const char* adpcm_layout(std::int32_t id)
{
    switch (id)
    {
    case M::CODEC_ID_ADPCM_IMA_QT:
        return "quicktime";
    case M::CODEC_ID_ADPCM_IMA_WAV:
        return "dvi";
    case M::CODEC_ID_ADPCM_IMA_DK3:
        return "dk3";
    case M::CODEC_ID_ADPCM_IMA_DK4:
        return "dk4";
    case M::CODEC_ID_ADPCM_IMA_WS:
        return "westwood";
    case M::CODEC_ID_ADPCM_IMA_SMJPEG:
        return "smjpeg";
    case M::CODEC_ID_ADPCM_MS:
        return "microsoft";
    case M::CODEC_ID_ADPCM_4XM:
        return "4xm";
    case M::CODEC_ID_ADPCM_XA:
        return "xa";
    case M::CODEC_ID_ADPCM_ADX:
        return "adx";
    case M::CODEC_ID_ADPCM_EA:
        return "ea";
    case M::CODEC_ID_ADPCM_CT:
        return "ct";
    case M::CODEC_ID_ADPCM_SWF:
        return "swf";
    case M::CODEC_ID_ADPCM_YAMAHA:
        return "yamaha";
    case M::CODEC_ID_ADPCM_SBPRO_4:
        return "sbpro4";
    case M::CODEC_ID_ADPCM_SBPRO_3:
        return "sbpro3";
    case M::CODEC_ID_ADPCM_SBPRO_2:
        return "sbpro2";
    case M::CODEC_ID_ADPCM_THP:
        return "thp";
    case M::CODEC_ID_ADPCM_IMA_AMV:
        return "amv";
    case M::CODEC_ID_ADPCM_EA_R1:
        return "ea-r1";
    case M::CODEC_ID_ADPCM_EA_R2:
        return "ea-r3";
    case M::CODEC_ID_ADPCM_EA_R3:
        return "ea-r3";
    case M::CODEC_ID_ADPCM_IMA_EA_SEAD:
        return "ea-sead";
    case M::CODEC_ID_ADPCM_IMA_EA_EACS:
        return "ea-eacs";
    case M::CODEC_ID_ADPCM_EA_XAS:
        return "ea-xas";
    case M::CODEC_ID_ADPCM_EA_MAXIS_XA:
        return "ea-maxis-xa";
    case M::CODEC_ID_ADPCM_IMA_ISS:
        return "iss";
    default:
        return nullptr;
    }
}

// The video rows; false when the id is not one of them.
bool video_caps(Caps_maker& make, std::int32_t id, const MediaCodecProperties& media,
                const VideoCodecProperties& video)
{
    // Each matching row adds at least one structure before it returns true. The default case
    // leaves the maker untouched, which is what lets audio_caps try the same maker afterwards.
    GstStructure* s = nullptr;
    switch (id)
    {
    case M::CODEC_ID_MPEG1VIDEO:
        s = make.video("video/mpeg");
        set_int(s, "mpegversion", 1);
        set_bool(s, "systemstream", false);
        return true;
    case M::CODEC_ID_MPEG2VIDEO:
        // Made with bare(), so size and frame rate stay open even when the description has a
        // width. The version range 1 to 2 also admits MPEG-1 video.
        s = make.bare("video/mpeg");
        set_int_range(s, "mpegversion", 1, 2);
        set_bool(s, "systemstream", false);
        return true;
    case M::CODEC_ID_H261:
        make.video("video/x-h261");
        return true;
    case M::CODEC_ID_H263:
        set_string(make.video("video/x-h263"), "variant", "itu");
        return true;
    case M::CODEC_ID_RV10:
    case M::CODEC_ID_RV20:
    case M::CODEC_ID_RV30:
    case M::CODEC_ID_RV40:
    {
        // RV10 to RV40 become rmversion 1 to 4, the numbers that codec_of_structure maps back. The
        // last branch needs no test because the case labels leave only RV40 for it; a further
        // label would need a branch of its own.
        const int version = id == M::CODEC_ID_RV10   ? 1
                            : id == M::CODEC_ID_RV20 ? 2
                            : id == M::CODEC_ID_RV30 ? 3
                                                     : 4;
        s = make.video("video/x-pn-realvideo");
        set_int(s, "rmversion", version);
        // The subformat is written only when at least eight bytes are present, although just the
        // first four are read. The check also satisfies the length that big_endian_int takes for
        // granted.
        if (media.has_extradata() && media.extradata().size() >= 8)
            set_int(s, "subformat", big_endian_int(media.extradata()));
        return true;
    }
    case M::CODEC_ID_MJPEG:
    case M::CODEC_ID_LJPEG:
        set_bool(make.video("image/jpeg"), "parsed", true);
        return true;
    case M::CODEC_ID_MJPEGB:
        make.video("video/x-mjpeg-b");
        return true;
    case M::CODEC_ID_SP5X:
        make.video("video/sp5x");
        return true;
    case M::CODEC_ID_MPEG4:
        // Two alternatives for one stream: MPEG-4 video, and DivX with version 4 or 5. The order
        // of structures in caps expresses preference, so video/mpeg is made first. Caps with two
        // structures are not read back by caps_to_metadata; the one chosen in negotiation is.
        s = make.video("video/mpeg");
        set_int(s, "mpegversion", 4);
        set_bool(s, "systemstream", false);
        set_int_range(make.video("video/x-divx"), "divxversion", 4, 5);
        return true;
    case M::CODEC_ID_RAWVIDEO:
    {
        // Bayer layouts have their own media type in GStreamer, and names such as "bggr" are not
        // formats of video/x-raw. A new Bayer row in pixel_formats must therefore also be added to
        // is_bayer_pixel_format, or it would go out under the wrong type.
        const std::int32_t format = video.pixelformat();
        if (is_bayer_pixel_format(format))
            set_string(make.video("video/x-bayer"), "format", gst_video_format_name(format).c_str());
        else
            set_string(make.video("video/x-raw"), "format", gst_video_format_name(format).c_str());
        return true;
    }
    case M::CODEC_ID_MSMPEG4V1:
        // The values 41, 42 and 43 stand for V1, V2 and V3; codec_of_structure expects the same
        // numbers.
        set_int(make.video("video/x-msmpeg"), "msmpegversion", 41);
        return true;
    case M::CODEC_ID_MSMPEG4V2:
        set_int(make.video("video/x-msmpeg"), "msmpegversion", 42);
        return true;
    case M::CODEC_ID_MSMPEG4V3:
        // The stream is offered under two types, video/x-msmpeg and then DivX 3. Either one, once
        // fixed, is read back as MSMPEG4V3.
        set_int(make.video("video/x-msmpeg"), "msmpegversion", 43);
        set_int(make.video("video/x-divx"), "divxversion", 3);
        return true;
    case M::CODEC_ID_WMV1:
        set_int(make.video("video/x-wmv"), "wmvversion", 1);
        return true;
    case M::CODEC_ID_WMV2:
        set_int(make.video("video/x-wmv"), "wmvversion", 2);
        return true;
    case M::CODEC_ID_H263P:
        s = make.video("video/x-h263");
        // Plain H.263 uses the same media type and variant. Only h263version sets this id apart,
        // and codec_of_structure looks at that field to tell the two.
        set_string(s, "variant", "itu");
        set_string(s, "h263version", "h263p");
        return true;
    case M::CODEC_ID_H263I:
        set_string(make.video("video/x-intel-h263"), "variant", "intel");
        return true;
    case M::CODEC_ID_FLV1:
        set_int(make.video("video/x-flash-video"), "flvversion", 1);
        return true;
    case M::CODEC_ID_SVQ1:
        set_int(make.video("video/x-svq"), "svqversion", 1);
        return true;
    case M::CODEC_ID_SVQ3:
        set_int(make.video("video/x-svq"), "svqversion", 3);
        return true;
    case M::CODEC_ID_DVVIDEO:
        set_bool(make.video("video/x-dv"), "systemstream", false);
        return true;
    case M::CODEC_ID_HUFFYUV:
        make.video("video/x-huffyuv");
        return true;
    case M::CODEC_ID_CYUV:
        make.video("video/x-compressed-yuv");
        return true;
    case M::CODEC_ID_H264:
    case M::CODEC_ID_HEVC:
    {
        const bool h264 = id == M::CODEC_ID_H264;
        // Extradata decides the framing. With it the stream is announced as "avc" or "hvc1", whose
        // parameter sets travel in codec_data; without it as "byte-stream", where they are in the
        // stream itself. gst_ffmpeg_codecid_to_caps attaches codec_data under the same condition,
        // and the two tests must stay equal or the format would promise data that is not there.
        const bool packed = media.has_extradata() && !media.extradata().empty();
        s = make.video(h264 ? "video/x-h264" : "video/x-h265");
        set_string(s, "alignment", "au");
        set_string(s, "stream-format", packed ? (h264 ? "avc" : "hvc1") : "byte-stream");
        return true;
    }
    case M::CODEC_ID_INDEO2:
        set_int(make.video("video/x-indeo"), "indeoversion", 2);
        return true;
    case M::CODEC_ID_INDEO3:
        set_int(make.video("video/x-indeo"), "indeoversion", 3);
        return true;
    case M::CODEC_ID_INDEO4:
        set_int(make.video("video/x-indeo"), "indeoversion", 4);
        return true;
    case M::CODEC_ID_INDEO5:
        set_int(make.video("video/x-indeo"), "indeoversion", 5);
        return true;
    case M::CODEC_ID_VP3:
        make.video("video/x-vp3");
        return true;
    case M::CODEC_ID_THEORA:
        make.video("video/x-theora");
        return true;
    case M::CODEC_ID_VP5:
        make.video("video/x-vp5");
        return true;
    case M::CODEC_ID_VP6:
        make.video("video/x-vp6");
        return true;
    case M::CODEC_ID_VP6F:
        make.video("video/x-vp6-flash");
        return true;
    case M::CODEC_ID_VP6A:
        make.video("video/x-vp6-alpha");
        return true;
    case M::CODEC_ID_VP8:
        make.video("video/x-vp8");
        return true;
    case M::CODEC_ID_ASV1:
        set_int(make.video("video/x-asus"), "asusversion", 1);
        return true;
    case M::CODEC_ID_ASV2:
        set_int(make.video("video/x-asus"), "asusversion", 2);
        return true;
    case M::CODEC_ID_FFV1:
        set_int(make.video("video/x-ffv"), "ffvversion", 1);
        return true;
    case M::CODEC_ID_4XM:
        make.video("video/x-4xm");
        return true;
    case M::CODEC_ID_VCR1:
        set_int(make.video("video/x-ati-vcr"), "vcrversion", 1);
        return true;
    case M::CODEC_ID_CLJR:
        make.video("video/x-cirrus-logic-accupak");
        return true;
    case M::CODEC_ID_XAN_WC3:
        set_int(make.video("video/x-xan"), "wcversion", 3);
        return true;
    case M::CODEC_ID_XAN_WC4:
        set_int(make.video("video/x-xan"), "wcversion", 4);
        return true;
    case M::CODEC_ID_RPZA:
        make.video("video/x-apple-video");
        return true;
    case M::CODEC_ID_CINEPAK:
        make.video("video/x-cinepak");
        return true;
    case M::CODEC_ID_MSRLE:
    case M::CODEC_ID_QTRLE:
        // Both run-length codecs share one media type, and the layout tells them apart. The depth
        // is a range because the pixel depth is not looked up here.
        s = make.video("video/x-rle");
        set_string(s, "layout", id == M::CODEC_ID_MSRLE ? "microsoft" : "quicktime");
        set_int_range(s, "depth", 1, 64);
        return true;
    case M::CODEC_ID_MSVIDEO1:
        set_int(make.video("video/x-msvideocodec"), "msvideoversion", 1);
        return true;
    case M::CODEC_ID_SMC:
        make.video("video/x-smc");
        return true;
    case M::CODEC_ID_TRUEMOTION1:
        set_int(make.video("video/x-truemotion"), "trueversion", 1);
        return true;
    case M::CODEC_ID_TRUEMOTION2:
        set_int(make.video("video/x-truemotion"), "trueversion", 2);
        return true;
    case M::CODEC_ID_MSZH:
        make.video("video/x-mszh");
        return true;
    case M::CODEC_ID_ZLIB:
        make.video("video/x-zlib");
        return true;
    case M::CODEC_ID_TSCC:
        // The depth range 8 to 32 leaves the caps unfixed until a peer settles on one depth.
        set_int_range(make.video("video/x-camtasia"), "depth", 8, 32);
        return true;
    case M::CODEC_ID_TSCC2:
        set_int(make.video("video/x-tscc"), "tsccversion", 2);
        return true;
    case M::CODEC_ID_ULTI:
        make.video("video/x-ultimotion");
        return true;
    case M::CODEC_ID_QDRAW:
        make.video("video/x-qdrw");
        return true;
    case M::CODEC_ID_PNG:
        make.video("image/png");
        return true;
    case M::CODEC_ID_PPM:
        make.video("image/ppm");
        return true;
    case M::CODEC_ID_PBM:
        make.video("image/pbm");
        return true;
    case M::CODEC_ID_PGM:
        make.video("image/x-portable-graymap");
        return true;
    case M::CODEC_ID_PAM:
        make.video("image/x-portable-anymap");
        return true;
    case M::CODEC_ID_BMP:
        // Carries no size or frame rate, unlike the other image rows, which go through video().
        make.bare("image/bmp");
        return true;
    case M::CODEC_ID_VC1:
        // Both names in the format list stand for this codec: codec_of_structure maps wmvversion 3
        // with either "WVC1" or "WMVA" to VC1. Without the format field the same version would be
        // read as WMV3.
        s = make.video("video/x-wmv");
        set_int(s, "wmvversion", 3);
        set_string_list(s, "format", {"WVC1", "WMVA"});
        return true;
    case M::CODEC_ID_WMV3:
    case M::CODEC_ID_MSS1:
    case M::CODEC_ID_MSS2:
        s = make.video("video/x-wmv");
        set_int(s, "wmvversion", id == M::CODEC_ID_MSS1 ? 1 : 3);
        set_string(s, "format", id == M::CODEC_ID_WMV3 ? "WMV3" : id == M::CODEC_ID_MSS1 ? "MSS1" : "MSS2");
        return true;
    case M::CODEC_ID_LOCO:
        make.video("video/x-loco");
        return true;
    case M::CODEC_ID_AASC:
        make.video("video/x-aasc");
        return true;
    case M::CODEC_ID_FRAPS:
        make.video("video/x-fraps");
        return true;
    case M::CODEC_ID_CSCD:
        set_int_range(make.video("video/x-camstudio"), "depth", 8, 32);
        return true;
    case M::CODEC_ID_ZMBV:
        make.video("video/x-zmbv");
        return true;
    case M::CODEC_ID_NUV:
        make.video("video/x-nuv");
        return true;
    case M::CODEC_ID_KMVC:
        make.video("video/x-kmvc");
        return true;
    case M::CODEC_ID_FLASHSV:
        make.video("video/x-flash-screen");
        return true;
    case M::CODEC_ID_FLASHSV2:
        make.video("video/x-flash-screen2");
        return true;
    case M::CODEC_ID_CAVS:
        make.video("video/x-cavs");
        return true;
    case M::CODEC_ID_VMNC:
        make.video("video/x-vmnc");
        return true;
    case M::CODEC_ID_JPEG2000:
        // Three media types for the same codec, in order of preference and each with the common
        // video fields. A peer needs to accept only one of them.
        make.video("image/x-j2c");
        make.video("image/x-jpc");
        make.video("image/jp2");
        return true;
    case M::CODEC_ID_TARGA:
        make.video("image/x-tga");
        return true;
    case M::CODEC_ID_TIFF:
        make.video("image/tiff");
        return true;
    case M::CODEC_ID_SGI:
        make.video("image/x-sgi");
        return true;
    case M::CODEC_ID_PCX:
        make.video("image/x-pcx");
        return true;
    case M::CODEC_ID_SUNRAST:
        make.video("image/x-sun-raster");
        return true;
    case M::CODEC_ID_GIF:
        set_bool(make.video("image/gst-libav-gif"), "parsed", true);
        return true;
    case M::CODEC_ID_DNXHD:
        make.video("video/x-dnxhd");
        return true;
    case M::CODEC_ID_AMV:
        make.video("video/x-amv");
        return true;
    case M::CODEC_ID_MIMIC:
        make.video("video/x-mimic");
        return true;
    case M::CODEC_ID_LAGARITH:
        make.video("video/x-lagarith");
        return true;
    case M::CODEC_ID_PRORES:
        // The id alone does not name the variant, so this is the one row that uses the codec tag.
        set_string(make.video("video/x-prores"), "variant", prores_variant(media.codectag()));
        return true;
    default:
        return false;
    }
}

// The audio rows; false when the id is not one of them.
bool audio_caps(Caps_maker& make, std::int32_t id)
{
    // Only the id reaches this function, so the rows say nothing of the stream's channels or
    // sample rate and match any. The exception is the g721 alternative, which is fixed to one
    // channel at 8000.
    GstStructure* s = nullptr;
    // Shared by the PCM rows. Sample width, sign and byte order are all in the format name, so one
    // text separates the ids: "S16LE" and "S16BE" differ only in byte order.
    auto raw = [&](const char* format)
    {
        s = make.audio("audio/x-raw");
        set_string(s, "format", format);
        set_string(s, "layout", "interleaved");
    };
    // Returns the structure so that a row can add a second field in the same statement, as the
    // MPEG audio rows do with the layer.
    auto versioned = [&](const char* media_type, const char* field, int version)
    {
        s = make.audio(media_type);
        set_int(s, field, version);
        return s;
    };
    switch (id)
    {
    case M::CODEC_ID_PCM_S16LE:
        raw("S16LE");
        return true;
    case M::CODEC_ID_PCM_S16BE:
        raw("S16BE");
        return true;
    case M::CODEC_ID_PCM_U16LE:
        raw("U16LE");
        return true;
    case M::CODEC_ID_PCM_U16BE:
        raw("U16BE");
        return true;
    case M::CODEC_ID_PCM_S8:
        raw("S8");
        return true;
    case M::CODEC_ID_PCM_U8:
        raw("U8");
        return true;
    case M::CODEC_ID_PCM_MULAW:
        make.audio("audio/x-mulaw");
        return true;
    case M::CODEC_ID_PCM_ALAW:
        make.audio("audio/x-alaw");
        return true;
    case M::CODEC_ID_S302M:
        make.audio("audio/x-smpte-302m");
        return true;
    case M::CODEC_ID_MP1:
    case M::CODEC_ID_MP2:
        // MP1 gives mpegversion 1 with layer 1, MP2 the same version with layer 2. Reading back
        // depends on the layer, since all three MPEG audio ids share the type and the version.
        set_int(versioned("audio/mpeg", "mpegversion", 1), "layer", id == M::CODEC_ID_MP1 ? 1 : 2);
        return true;
    case M::CODEC_ID_MP3:
        // Accepts layers 1 to 3, so these caps are unfixed. Fixed caps with mpegversion 1 and
        // layer 3 are what codec_of_structure reads as MP3.
        set_int_range(versioned("audio/mpeg", "mpegversion", 1), "layer", 1, 3);
        return true;
    case M::CODEC_ID_AAC:
        s = make.audio("audio/mpeg");
        // The two lists combine freely: 2 versions times 3 framings make 6 acceptable combinations
        // in one structure.
        set_int_list(s, "mpegversion", {2, 4});
        set_string_list(s, "stream-format", {"raw", "adts", "adif"});
        return true;
    case M::CODEC_ID_AAC_LATM:
        // This id shares audio/mpeg with plain AAC and is set apart here by its "loas" framing.
        // The way back looks at the version only, so mpegversion 4 is read as AAC whatever the
        // framing.
        set_string(versioned("audio/mpeg", "mpegversion", 4), "stream-format", "loas");
        return true;
    case M::CODEC_ID_AC3:
        make.audio("audio/x-ac3");
        return true;
    case M::CODEC_ID_EAC3:
        make.audio("audio/x-eac3");
        return true;
    case M::CODEC_ID_DTS:
        make.audio("audio/x-dts");
        return true;
    case M::CODEC_ID_DVAUDIO:
        make.audio("audio/x-dv");
        return true;
    case M::CODEC_ID_MLP:
        make.audio("audio/x-mlp");
        return true;
    case M::CODEC_ID_TRUEHD:
        make.audio("audio/x-true-hd");
        return true;
    case M::CODEC_ID_WMAV1:
    case M::CODEC_ID_WMAV2:
        s = versioned("audio/x-wma", "wmaversion", id == M::CODEC_ID_WMAV1 ? 1 : 2);
        // The actual block alignment and bitrate are not passed in, so both fields are present but
        // open to any value from 0 to G_MAXINT.
        set_int_range(s, "block_align", 0, G_MAXINT);
        set_int_range(s, "bitrate", 0, G_MAXINT);
        return true;
    case M::CODEC_ID_WMAPRO:
        versioned("audio/x-wma", "wmaversion", 3);
        return true;
    case M::CODEC_ID_WMALOSSLESS:
        set_int(versioned("audio/x-wma", "wmaversion", 4), "depth", 16);
        return true;
    case M::CODEC_ID_WMAVOICE:
        make.audio("audio/x-wms");
        return true;
    case M::CODEC_ID_MACE3:
        versioned("audio/x-mace", "maceversion", 3);
        return true;
    case M::CODEC_ID_MACE6:
        versioned("audio/x-mace", "maceversion", 6);
        return true;
    case M::CODEC_ID_FLAC:
        make.audio("audio/x-flac");
        return true;
    case M::CODEC_ID_SHORTEN:
        make.audio("audio/x-shorten");
        return true;
    case M::CODEC_ID_ALAC:
        make.audio("audio/x-alac");
        return true;
    case M::CODEC_ID_GSM:
        make.audio("audio/x-gsm");
        return true;
    case M::CODEC_ID_GSM_MS:
        make.audio("audio/ms-gsm");
        return true;
    case M::CODEC_ID_QDM2:
        make.audio("audio/x-qdm2");
        return true;
    case M::CODEC_ID_TRUESPEECH:
        make.audio("audio/x-truespeech");
        return true;
    case M::CODEC_ID_TTA:
        make.audio("audio/x-tta");
        return true;
    case M::CODEC_ID_QCELP:
        make.audio("audio/qcelp");
        return true;
    case M::CODEC_ID_IMC:
        make.audio("audio/x-imc");
        return true;
    case M::CODEC_ID_NELLYMOSER:
        make.audio("audio/x-nellymoser");
        return true;
    case M::CODEC_ID_SIPR:
        make.audio("audio/x-sipro");
        return true;
    case M::CODEC_ID_TWINVQ:
        make.audio("audio/x-twin-vq");
        return true;
    case M::CODEC_ID_G729:
        make.audio("audio/G729");
        return true;
    case M::CODEC_ID_ADPCM_G722:
        make.audio("audio/G722");
        return true;
    case M::CODEC_ID_AMR_NB:
        make.audio("audio/AMR");
        return true;
    case M::CODEC_ID_AMR_WB:
        make.audio("audio/AMR-WB");
        return true;
    case M::CODEC_ID_ATRAC3:
        make.audio("audio/x-vnd.sony.atrac3");
        return true;
    case M::CODEC_ID_ATRAC1:
        make.audio("audio/x-vnd.sony.atrac1");
        return true;
    case M::CODEC_ID_APE:
        make.audio("audio/x-ffmpeg-parsed-ape");
        return true;
    case M::CODEC_ID_MUSEPACK7:
    case M::CODEC_ID_MUSEPACK8:
        versioned("audio/x-ffmpeg-parsed-musepack", "streamversion", id == M::CODEC_ID_MUSEPACK7 ? 7 : 8);
        return true;
    case M::CODEC_ID_RA_144:
        versioned("audio/x-pn-realaudio", "raversion", 1);
        return true;
    case M::CODEC_ID_RA_288:
        versioned("audio/x-pn-realaudio", "raversion", 2);
        return true;
    case M::CODEC_ID_COOK:
        versioned("audio/x-pn-realaudio", "raversion", 8);
        return true;
    case M::CODEC_ID_OPUS:
        // Family 0 is the Opus mapping for mono and stereo streams, so other mappings do not match
        // these caps.
        set_int(make.audio("audio/x-opus"), "channel-mapping-family", 0);
        return true;
    case M::CODEC_ID_ROQ_DPCM:
        set_string(make.audio("audio/x-dpcm"), "layout", "roq");
        return true;
    case M::CODEC_ID_INTERPLAY_DPCM:
        set_string(make.audio("audio/x-dpcm"), "layout", "interplay");
        return true;
    case M::CODEC_ID_XAN_DPCM:
        set_string(make.audio("audio/x-dpcm"), "layout", "xan");
        return true;
    case M::CODEC_ID_SOL_DPCM:
        set_string(make.audio("audio/x-dpcm"), "layout", "sol");
        return true;
    case M::CODEC_ID_ADPCM_G726:
        // One id, two alternatives: G.726 with open channels and rate, then G.721 restricted to
        // mono at 8000. Both layout names lead back to ADPCM_G726.
        set_string(make.audio("audio/x-adpcm"), "layout", "g726");
        s = make.audio("audio/x-adpcm");
        set_string(s, "layout", "g721");
        set_int(s, "channels", 1);
        set_int(s, "rate", 8000);
        return true;
    default:
        // The remaining ADPCM ids differ only in the layout text, so the table in adpcm_layout
        // takes the place of a case for each. A null layout means that no audio row exists either,
        // and the whole conversion fails.
        if (const char* layout = adpcm_layout(id))
        {
            set_string(make.audio("audio/x-adpcm"), "layout", layout);
            return true;
        }
        return false;
    }
}

// Codec id, media properties, video properties and metadata to caps; only the
// decoder direction (encode false) exists.
GstCaps* gst_ffmpeg_codecid_to_caps(std::int32_t id, const MediaCodecProperties& media,
                                    const VideoCodecProperties& video, const Metadata& metadata, bool encode)
{
    (void)encode;
    // A local maker covers every exit: on the failing return its destructor finds no caps, and on
    // success take() has emptied it.
    Caps_maker make(metadata, video);
    // The video rows go first; the audio rows are tried only when none of them matched. Null means
    // that neither table knows the id, which callers must keep apart from empty caps.
    if (!video_caps(make, id, media, video) && !audio_caps(make, id))
        return nullptr;
    GstCaps* caps = make.take();
    if (caps && media.has_extradata() && !media.extradata().empty())
    {
        // The bytes are copied, so the caps do not depend on the lifetime of the metadata.
        GstBuffer* data = gst_buffer_new_memdup(media.extradata().data(), media.extradata().size());
        // gst_caps_set_simple sets the field on every structure, so each alternative of a codec
        // with several media types carries the same codec_data. The caps hold references of their
        // own to the buffer, which is why the local one is dropped next.
        gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, data, nullptr);
        gst_buffer_unref(data);
    }
    return caps;
}

// --- caps to metadata ---

enum class Media_kind
{
    // Marks caps without a known codec; caps_to_metadata then leaves the metadata as it was.
    unknown,
    video,
    audio
};

// The answer of codec_of_structure. The kind selects which property extension caps_to_metadata
// fills, so it must agree with the id. A value made with {} means not recognised, and every lookup
// that fails returns it.
struct Codec_kind
{
    Media_kind kind = Media_kind::unknown;
    std::int32_t id = M::CODEC_ID_NONE;
};

Codec_kind video_kind(std::int32_t id)
{
    return {Media_kind::video, id};
}
Codec_kind audio_kind(std::int32_t id)
{
    return {Media_kind::audio, id};
}

// False when the field is missing or is not a plain int, which includes ranges and lists. A
// version that is still open therefore matches no codec. On false the value keeps what the caller
// put there, so callers test the result before they use it.
bool int_field(const GstStructure* s, const char* field, int& value)
{
    return gst_structure_get_int(s, field, &value);
}

// An exact, case-sensitive comparison. Neither pointer may be null, so optional fields are checked
// before they come here.
bool is(const char* name, const char* expected)
{
    return std::strcmp(name, expected) == 0;
}

// "systemstream" present and false.
bool not_system_stream(const GstStructure* s)
{
    // TRUE is only a starting value: when the field is missing the lookup itself returns false and
    // the second half is not evaluated.
    gboolean system = TRUE;
    return gst_structure_get_boolean(s, "systemstream", &system) && !system;
}

// False also when the field is missing or is not a string, a list of strings included. Callers can
// use it on optional fields without a check of their own.
bool string_field_is(const GstStructure* s, const char* field, const char* expected)
{
    const char* value = gst_structure_get_string(s, field);
    return value && is(value, expected);
}

// Finds the codec of a media type whose versions are separate ids. With the svqversion pairs {1,
// SVQ1} and {3, SVQ3}, a field of 3 gives SVQ3, while 2 or a missing field gives the unknown kind.
// The first matching pair wins.
Codec_kind by_version(const GstStructure* s, const char* field, Media_kind kind,
                      std::initializer_list<std::pair<int, std::int32_t>> versions)
{
    int version = 0;
    if (!int_field(s, field, version))
        return {};
    for (const auto& [v, id] : versions)
        if (v == version)
            return {kind, id};
    return {};
}

// Identifies the codec from the media type and, where several codecs share one, from further
// fields. Once a name has matched, its branch returns, with the unknown kind when the fields do
// not settle the codec; no later test gets a second try. The structure is only read, so the result
// may be dropped without effect.
Codec_kind codec_of_structure(const GstStructure* s)
{
    const char* name = gst_structure_get_name(s);
    const auto V_ = Media_kind::video;
    const auto A_ = Media_kind::audio;

    if (is(name, "video/x-raw"))
        return video_kind(M::CODEC_ID_RAWVIDEO);
    if (is(name, "audio/x-raw"))
    {
        const char* format = gst_structure_get_string(s, "format");
        // The format may be absent or still a list; both give null, which must not reach is().
        if (!format)
            return {};
        // These are the six formats that audio_caps writes. Any other raw format, such as "F32LE",
        // ends as unknown and leaves no audio description.
        const std::pair<const char*, std::int32_t> formats[] = {
            {"S8", M::CODEC_ID_PCM_S8},       {"U8", M::CODEC_ID_PCM_U8},
            {"S16LE", M::CODEC_ID_PCM_S16LE}, {"S16BE", M::CODEC_ID_PCM_S16BE},
            {"U16LE", M::CODEC_ID_PCM_U16LE}, {"U16BE", M::CODEC_ID_PCM_U16BE}};
        for (const auto& [f, id] : formats)
            if (is(format, f))
                return audio_kind(id);
        return {};
    }
    if (is(name, "audio/x-mulaw"))
        return audio_kind(M::CODEC_ID_PCM_MULAW);
    if (is(name, "audio/x-alaw"))
        return audio_kind(M::CODEC_ID_PCM_ALAW);
    // Counts only when systemstream is present and false; a DV stream that does not state it is
    // not taken for plain video.
    if (is(name, "video/x-dv"))
        return not_system_stream(s) ? video_kind(M::CODEC_ID_DVVIDEO) : Codec_kind{};
    if (is(name, "audio/x-dv"))
        return audio_kind(M::CODEC_ID_DVAUDIO);
    // Only the value "h263p" selects H263P. A missing h263version or any other value counts as
    // plain H.263.
    if (is(name, "video/x-h263"))
        return video_kind(string_field_is(s, "h263version", "h263p") ? M::CODEC_ID_H263P : M::CODEC_ID_H263);
    if (is(name, "video/x-intel-h263"))
        return video_kind(M::CODEC_ID_H263I);
    if (is(name, "video/x-h261"))
        return video_kind(M::CODEC_ID_H261);
    if (is(name, "video/mpeg"))
    {
        // An MPEG system stream is a multiplex of several streams and not one video codec, so the
        // version is looked at only after the field has ruled that out.
        if (!not_system_stream(s))
            return {};
        return by_version(s, "mpegversion", V_,
                          {{1, M::CODEC_ID_MPEG1VIDEO}, {2, M::CODEC_ID_MPEG2VIDEO}, {4, M::CODEC_ID_MPEG4}});
    }
    if (is(name, "image/jpeg"))
        return video_kind(M::CODEC_ID_MJPEG);
    if (is(name, "video/x-jpeg-b"))
        return video_kind(M::CODEC_ID_MJPEGB);
    if (is(name, "video/x-wmv"))
    {
        int version = 0;
        if (!int_field(s, "wmvversion", version))
            return {};
        if (version == 1)
            return video_kind(M::CODEC_ID_WMV1);
        if (version == 2)
            return video_kind(M::CODEC_ID_WMV2);
        // Version 3 is shared, and the format decides: "WVC1" and "WMVA" give VC1, while anything
        // else, a missing format included, gives WMV3.
        if (version == 3)
            return video_kind(string_field_is(s, "format", "WVC1") || string_field_is(s, "format", "WMVA")
                                  ? M::CODEC_ID_VC1
                                  : M::CODEC_ID_WMV3);
        return {};
    }
    if (is(name, "video/x-msmpeg"))
        return by_version(
            s, "msmpegversion", V_,
            {{41, M::CODEC_ID_MSMPEG4V1}, {42, M::CODEC_ID_MSMPEG4V2}, {43, M::CODEC_ID_MSMPEG4V3}});
    if (is(name, "video/x-svq"))
        return by_version(s, "svqversion", V_, {{1, M::CODEC_ID_SVQ1}, {3, M::CODEC_ID_SVQ3}});

    // Types whose name alone settles the codec. The comparison covers the whole name, so
    // "video/x-vp6" does not catch "video/x-vp6-flash" and the order of the rows does not matter.
    // For H.264 and H.265 the stream-format is not consulted: packed and byte-stream data get the
    // same id.
    const std::pair<const char*, std::int32_t> plain_video[] = {
        {"video/x-huffyuv", M::CODEC_ID_HUFFYUV},
        {"video/x-theora", M::CODEC_ID_THEORA},
        {"video/x-vp3", M::CODEC_ID_VP3},
        {"video/x-vp5", M::CODEC_ID_VP5},
        {"video/x-vp6", M::CODEC_ID_VP6},
        {"video/x-vp6-flash", M::CODEC_ID_VP6F},
        {"video/x-vp6-alpha", M::CODEC_ID_VP6A},
        {"video/x-vp8", M::CODEC_ID_VP8},
        {"video/x-flash-screen", M::CODEC_ID_FLASHSV},
        {"video/x-flash-screen2", M::CODEC_ID_FLASHSV2},
        {"video/x-4xm", M::CODEC_ID_4XM},
        {"video/x-cinepak", M::CODEC_ID_CINEPAK},
        {"video/x-h264", M::CODEC_ID_H264},
        {"video/x-h265", M::CODEC_ID_HEVC},
    };
    for (const auto& [n, id] : plain_video)
        if (is(name, n))
            return video_kind(id);

    if (is(name, "video/x-indeo"))
        return by_version(s, "indeoversion", V_,
                          {{2, M::CODEC_ID_INDEO2},
                           {3, M::CODEC_ID_INDEO3},
                           {4, M::CODEC_ID_INDEO4},
                           {5, M::CODEC_ID_INDEO5}});
    // DivX 3 is the third MS-MPEG4 version, while 4 and 5 are both MPEG-4. Version 5 and version 4
    // thus give the same id, and the metadata does not keep which one it was.
    if (is(name, "video/x-divx"))
        return by_version(s, "divxversion", V_,
                          {{3, M::CODEC_ID_MSMPEG4V3}, {4, M::CODEC_ID_MPEG4}, {5, M::CODEC_ID_MPEG4}});
    if (is(name, "video/x-ffv"))
        return by_version(s, "ffvversion", V_, {{1, M::CODEC_ID_FFV1}});
    if (is(name, "video/x-pn-realvideo"))
        return by_version(
            s, "rmversion", V_,
            {{1, M::CODEC_ID_RV10}, {2, M::CODEC_ID_RV20}, {3, M::CODEC_ID_RV30}, {4, M::CODEC_ID_RV40}});
    // Only the "microsoft" layout leads to a codec here; a missing layout gives the unknown kind
    // like any other value.
    if (is(name, "video/x-rle"))
        return string_field_is(s, "layout", "microsoft") ? video_kind(M::CODEC_ID_MSRLE) : Codec_kind{};
    if (is(name, "video/x-xan"))
        return by_version(s, "wcversion", V_, {{3, M::CODEC_ID_XAN_WC3}, {4, M::CODEC_ID_XAN_WC4}});
    if (is(name, "video/x-flash-video"))
        return by_version(s, "flvversion", V_, {{1, M::CODEC_ID_FLV1}});
    if (is(name, "audio/mpeg"))
    {
        int version = 0;
        if (!int_field(s, "mpegversion", version))
            return {};
        // For MPEG-1 audio the layer selects the codec, so a structure without a layer stays
        // unknown. Versions 2 and 4 mean AAC and need no further field.
        if (version == 1)
            return by_version(s, "layer", A_,
                              {{1, M::CODEC_ID_MP1}, {2, M::CODEC_ID_MP2}, {3, M::CODEC_ID_MP3}});
        if (version == 2 || version == 4)
            return audio_kind(M::CODEC_ID_AAC);
        return {};
    }
    if (is(name, "audio/x-wma"))
        return by_version(s, "wmaversion", A_,
                          {{1, M::CODEC_ID_WMAV1}, {2, M::CODEC_ID_WMAV2}, {3, M::CODEC_ID_WMAPRO}});
    if (is(name, "audio/x-mace"))
        return by_version(s, "maceversion", A_, {{3, M::CODEC_ID_MACE3}, {6, M::CODEC_ID_MACE6}});
    if (is(name, "audio/x-pn-realaudio"))
        return by_version(s, "raversion", A_,
                          {{1, M::CODEC_ID_RA_144}, {2, M::CODEC_ID_RA_288}, {8, M::CODEC_ID_COOK}});
    if (is(name, "audio/x-adpcm"))
    {
        const char* layout = gst_structure_get_string(s, "layout");
        // Without a layout the ADPCM flavour cannot be told, and a null must not reach is().
        if (!layout)
            return {};
        // "g726" and "g721" lead to the same id, matching the two alternatives that audio_caps
        // writes for it. A layout without a row here gives the unknown kind, even where
        // adpcm_layout can write it.
        const std::pair<const char*, std::int32_t> layouts[] = {
            {"quicktime", M::CODEC_ID_ADPCM_IMA_QT},
            {"microsoft", M::CODEC_ID_ADPCM_MS},
            {"dvi", M::CODEC_ID_ADPCM_IMA_WAV},
            {"4xm", M::CODEC_ID_ADPCM_4XM},
            {"smjpeg", M::CODEC_ID_ADPCM_IMA_SMJPEG},
            {"dk3", M::CODEC_ID_ADPCM_IMA_DK3},
            {"dk4", M::CODEC_ID_ADPCM_IMA_DK4},
            {"westwood", M::CODEC_ID_ADPCM_IMA_WS},
            {"iss", M::CODEC_ID_ADPCM_IMA_ISS},
            {"xa", M::CODEC_ID_ADPCM_XA},
            {"adx", M::CODEC_ID_ADPCM_ADX},
            {"ea", M::CODEC_ID_ADPCM_EA},
            {"g726", M::CODEC_ID_ADPCM_G726},
            {"g721", M::CODEC_ID_ADPCM_G726},
            {"ct", M::CODEC_ID_ADPCM_CT},
            {"swf", M::CODEC_ID_ADPCM_SWF},
            {"yamaha", M::CODEC_ID_ADPCM_YAMAHA},
            {"sbpro2", M::CODEC_ID_ADPCM_SBPRO_2},
            {"sbpro3", M::CODEC_ID_ADPCM_SBPRO_3},
            {"sbpro4", M::CODEC_ID_ADPCM_SBPRO_4},
        };
        for (const auto& [l, id] : layouts)
            if (is(layout, l))
                return audio_kind(id);
        return {};
    }
    if (is(name, "audio/x-dpcm"))
    {
        const char* layout = gst_structure_get_string(s, "layout");
        // As with ADPCM, a structure without a layout names no codec.
        if (!layout)
            return {};
        const std::pair<const char*, std::int32_t> layouts[] = {{"roq", M::CODEC_ID_ROQ_DPCM},
                                                                {"interplay", M::CODEC_ID_INTERPLAY_DPCM},
                                                                {"xan", M::CODEC_ID_XAN_DPCM},
                                                                {"sol", M::CODEC_ID_SOL_DPCM}};
        for (const auto& [l, id] : layouts)
            if (is(layout, l))
                return audio_kind(id);
        return {};
    }

    // Audio types that need no further field. Some of these names are only read: audio_caps does
    // not write "audio/x-vorbis", "audio/atrac3" or "application/x-ape", so a new row here does
    // not by itself make a codec convertible in the other direction.
    const std::pair<const char*, std::int32_t> plain_audio[] = {
        {"audio/x-vorbis", M::CODEC_ID_VORBIS},
        {"audio/x-qdm2", M::CODEC_ID_QDM2},
        {"audio/x-wms", M::CODEC_ID_WMAVOICE},
        {"audio/x-ac3", M::CODEC_ID_AC3},
        {"audio/x-eac3", M::CODEC_ID_EAC3},
        {"audio/x-vnd.sony.atrac3", M::CODEC_ID_ATRAC3},
        {"audio/atrac3", M::CODEC_ID_ATRAC3},
        {"audio/x-dts", M::CODEC_ID_DTS},
        {"application/x-ape", M::CODEC_ID_APE},
        {"audio/x-flac", M::CODEC_ID_FLAC},
        {"audio/x-shorten", M::CODEC_ID_SHORTEN},
        {"audio/x-alac", M::CODEC_ID_ALAC},
        {"audio/x-sipro", M::CODEC_ID_SIPR},
        {"audio/AMR", M::CODEC_ID_AMR_NB},
        {"audio/AMR-WB", M::CODEC_ID_AMR_WB},
        {"audio/qcelp", M::CODEC_ID_QCELP},
        {"audio/x-nellymoser", M::CODEC_ID_NELLYMOSER},
    };
    for (const auto& [n, id] : plain_audio)
        if (is(name, n))
            return audio_kind(id);
    // "audio/x-musepack" is known as MUSEPACK7 but of no media kind: nothing
    // is written for it, as for every other name.
    return {};
}

// Reaches the media properties inside the metadata and creates each missing level on the way.
// Calling it thus marks the codec and its properties as present, so it is called only once a media
// kind is known. The pointer belongs to the metadata and must not be deleted.
MediaCodecProperties* media_properties_of(Metadata& metadata)
{
    CodecProperties* properties = metadata.mutable_codec()->mutable_properties();
    return properties->MutableExtension(MediaCodecProperties::MediaProperties);
}

} // namespace

// Gives the GStreamer name of a pixel format, or an empty text when the table has none. Several
// formats may share a name: YUV420P and YUVJ420P both give "I420", so the name does not tell which
// of them it came from.
std::string gst_video_format_name(std::int32_t pixel_format)
{
    for (const auto& [format, name] : pixel_formats)
        if (format == pixel_format)
            return name;
    return {};
}

// Picks out the four formats that travel as video/x-bayer instead of video/x-raw. The set must
// agree with the Bayer rows of pixel_formats.
bool is_bayer_pixel_format(std::int32_t pixel_format)
{
    return pixel_format == V::PIX_FMT_BAYER_BGGR8 || pixel_format == V::PIX_FMT_BAYER_RGGB8 ||
           pixel_format == V::PIX_FMT_BAYER_GBRG8 || pixel_format == V::PIX_FMT_BAYER_GRBG8;
}

// Walks from the codec to its media properties and on to the video extension, and returns new caps
// that the caller must unref. An incomplete description gives empty caps, while a complete one
// with an id in neither table gives null, so callers have two cases to handle.
GstCaps* metadata_to_caps(const Metadata& metadata)
{
    const Codec& codec = metadata.codec();
    // An unset codec needs no test of its own: the protobuf getter returns a default instance, in
    // which neither field is present.
    if (!codec.has_mediacodec() || !codec.has_properties())
        return gst_caps_new_empty();
    const CodecProperties& properties = codec.properties();
    if (!properties.HasExtension(MediaCodecProperties::MediaProperties))
        return gst_caps_new_empty();
    const MediaCodecProperties& media = properties.GetExtension(MediaCodecProperties::MediaProperties);
    // The video extension is required whatever the codec id is, because the rows are built with a
    // reference to it.
    if (!media.HasExtension(VideoCodecProperties::VideoProperties))
        return gst_caps_new_empty();
    const VideoCodecProperties& video = media.GetExtension(VideoCodecProperties::VideoProperties);
    return gst_ffmpeg_codecid_to_caps(media.codecid(), media, video, metadata, false);
}

// Lets through only rates that are finite, above zero and below G_MAXINT. 30000.0 / 1001 passes
// unchanged, while 0, which a variable rate of 0/1 gives, yields no value.
std::optional<double> checked_frame_rate(double rate)
{
    // The finiteness test cannot be dropped in favour of the two limits: every comparison with a
    // NaN is false, so a NaN would pass both.
    if (!std::isfinite(rate) || rate <= 0 || rate >= static_cast<double>(G_MAXINT))
        return std::nullopt;
    return rate;
}

// Writes what the caps tell into the metadata and changes nothing when they are null, unfixed, of
// several structures or of an unknown codec. Existing values are not cleared: a field that the
// caps lack keeps its earlier content. The buffer serves only the key frame flag and may be null.
void caps_to_metadata(GstBuffer* buffer, const GstCaps* caps, Metadata& metadata)
{
    // Empty caps and ANY caps both have size 0, so this also ensures that structure 0 exists for
    // the next step.
    if (!caps || gst_caps_get_size(caps) != 1)
        return;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const Codec_kind found = codec_of_structure(s);
    // A single structure may still hold ranges or lists. Only fixed caps describe an actual
    // stream, so the codec found above is dropped otherwise.
    if (gst_caps_is_empty(caps) || !gst_caps_is_fixed(caps))
        return;

    if (found.kind == Media_kind::video)
    {
        // From here on the metadata is changed; every reason to give up has been checked by now.
        Codec* codec = metadata.mutable_codec();
        codec->set_majortype(Codec::MEDIA);
        codec->set_mediacodec(Codec::VIDEO);
        MediaCodecProperties* media = media_properties_of(metadata);
        VideoCodecProperties* video = media->MutableExtension(VideoCodecProperties::VideoProperties);
        media->set_codecid(static_cast<M::MediaCodecId>(found.id));
        int value = 0;
        if (int_field(s, "width", value))
            video->set_width(static_cast<std::uint32_t>(value));
        if (int_field(s, "height", value))
            video->set_height(static_cast<std::uint32_t>(value));
        int numerator = 0;
        int denominator = 0;
        // Without a framerate field neither the rate nor the time base is touched.
        if (gst_structure_get_fraction(s, "framerate", &numerator, &denominator))
        {
            // The zero test comes before the division. A framerate of 25/1 stores 25.0, while 0/1
            // is refused by checked_frame_rate and leaves the stored rate alone.
            if (denominator != 0)
                if (const auto rate =
                        checked_frame_rate(static_cast<double>(numerator) / static_cast<double>(denominator)))
                    metadata.set_framerate(*rate);
            // The time base becomes one nanosecond, the unit of GStreamer's timestamps. It is
            // written even when the rate itself was refused, since it does not depend on it.
            metadata.mutable_timebase()->set_numerator(1);
            metadata.mutable_timebase()->set_denominator(1000000000);
        }
        if (found.id == M::CODEC_ID_RAWVIDEO)
        {
            const char* format = gst_structure_get_string(s, "format");
            // A name that the reverse table lacks, such as "RGBA", leaves the pixel format as it
            // was. Only some of the names that pixel_formats can write are read back.
            if (format && is(gst_structure_get_name(s), "video/x-raw"))
                for (const auto& [name, pixel] : reverse_pixel_formats)
                    if (is(format, name))
                    {
                        // Each name has one row, so "I420" always becomes YUV420P, also for a
                        // stream that was described as YUVJ420P before.
                        video->set_pixelformat(pixel);
                        break;
                    }
        }
        else
        {
            // GStreamer marks frames that depend on others as delta units, so a buffer without the
            // flag is a key frame. No buffer counts as a key frame too. Raw video skips this, and
            // its flag stays as it was.
            video->set_iskeyframe(!(buffer && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)));
        }
    }
    else if (found.kind == Media_kind::audio)
    {
        // The audio branch fills its own extension and writes neither a frame rate nor a time
        // base, so values already in the metadata remain.
        Codec* codec = metadata.mutable_codec();
        codec->set_majortype(Codec::MEDIA);
        codec->set_mediacodec(Codec::AUDIO);
        MediaCodecProperties* media = media_properties_of(metadata);
        AudioCodecProperties* audio = media->MutableExtension(AudioCodecProperties::AudioProperties);
        media->set_codecid(static_cast<M::MediaCodecId>(found.id));
        // Reused for both fields. That is sound because int_field's result is tested each time, so
        // the channel count cannot end up as the sample rate when "rate" is missing.
        int value = 0;
        if (int_field(s, "channels", value))
            audio->set_channels(static_cast<std::uint32_t>(value));
        if (int_field(s, "rate", value))
            audio->set_samplerate(static_cast<std::uint32_t>(value));
    }
}

} // namespace keldo::ext::gst::pb

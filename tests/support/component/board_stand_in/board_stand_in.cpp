// Test-only stand-ins for the elements of a camera board that this machine
// lacks, so that the transcoding graph links and streams here:
//   nvvidconv     converts and scales, with or without the memory:NVMM label
//   omxh264enc    H.264 over x264enc (bitrate in bit/s, insert-sps-pps,
//                 iframeinterval, profile), taking NVMM-labelled NV12
//   omxh265enc    H.265 over x265enc (bitrate, iframeinterval, profile), the
//                 same input
//   nvarguscamerasrc
//                 a camera: test video as memory:NVMM NV12, 1920 by 1080 at
//                 30/1, with the camera settings kept ("sensor-id", "wbmode",
//                 "saturation", "exposurecompensation", "exposuretimerange",
//                 "gainrange") and "stall", which holds its output back
//   kldprjnv      places its two or three RGBA inputs side by side at the
//                 output size; configuration-file, zmq-url and scene are kept
//                 and nothing is bound
//   kldnvh264dec, kldnvh265dec
//                 decoders ranked above the software ones, giving
//                 memory:NVMM NV12 as a board's decoder does
// The NVMM label is only a caps feature here: the memory is system memory.
// Their speed says nothing about a board.
#include <gst/base/gstbasetransform.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Registers a set of GStreamer elements that wrap stock software elements, so that a graph written
// for a board can negotiate NVMM caps and stream here. The converter, the decoders, the encoders
// and the camera are bins: a label element at an end swaps the memory feature during caps
// negotiation, and what lies inside works on plain system memory. The projector is the exception,
// with its own pad functions, which compose frames from a state shared under one mutex by
// streaming threads, pad requests and property calls. The class and instance init functions of
// each type run when GObject first needs them, and plugin_init at the end makes the types known by
// name.
constexpr const char* nvmm = "memory:NVMM";

// ---------------------------------------------------------------------------
// kldnvmmlabel: passes buffers through and relabels the caps feature: each
// side is system memory, NVMM, or either (NVMM first).
enum Memory : int
{
    // The numbers double as the values of the properties "sink-memory" and "src-memory", so they
    // must stay in step with the range 0 to 2 of their specs and with the two tests in relabel.
    system_memory = 0,
    nvmm_memory = 1,
    either_memory = 2,
};

// GObject allocates the instance by its size and fills it with zeros, running no C++ constructor;
// so the fields are plain values, and kld_nvmm_label_init sets those that must not be 0. The
// parent has to stay the first member, since a pointer to the instance is also used as a pointer
// to the parent.
struct KldNvmmLabel
{
    GstBaseTransform parent;
    int sink_memory;
    int src_memory;
};
struct KldNvmmLabelClass
{
    GstBaseTransformClass parent_class;
};

// Defines kld_nvmm_label_get_type and declares the class init and init functions under names built
// from this prefix; the definitions below must keep those names. It also defines the static
// parent-class pointer that other types here use to chain up.
G_DEFINE_TYPE(KldNvmmLabel, kld_nvmm_label, GST_TYPE_BASE_TRANSFORM)

GstCaps* relabel(GstCaps* caps, int memory)
{
    // The features of the incoming caps are not looked at: which features come out depends on the
    // memory argument alone. The result is a new object that the caller must release, and the caps
    // passed in stay the caller's. Empty caps give empty caps.
    GstCaps* result = gst_caps_new_empty();
    for (guint i = 0; i < gst_caps_get_size(caps); ++i)
    {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        // The two tests exclude one value each, so either_memory passes both and puts the
        // structure in twice, once under each feature, while system_memory and nvmm_memory put it
        // in once. Two structures with either_memory thus make four entries.
        if (memory != system_memory)
            gst_caps_append_structure_full(result, gst_structure_copy(structure),
                                           gst_caps_features_new(nvmm, nullptr));
        if (memory != nvmm_memory)
            gst_caps_append_structure_full(
                result, gst_structure_copy(structure),
                gst_caps_features_new(GST_CAPS_FEATURE_MEMORY_SYSTEM_MEMORY, nullptr));
    }
    // Caps that already offered the same format under both features would now hold doubles;
    // simplifying merges them. The call takes over the reference it is given and returns the one
    // to use.
    return gst_caps_simplify(result);
}

// The direction names the pad whose caps are given, and the answer is what the opposite pad can
// carry, hence the crossed choice of memory. For a label made with system_memory and nvmm_memory,
// plain NV12 on the sink side gives NVMM NV12, and NVMM NV12 on the source side gives plain NV12.
// Size, format and rate pass unchanged.
GstCaps* label_transform_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                              GstCaps* filter)
{
    auto* self = reinterpret_cast<KldNvmmLabel*>(trans);
    GstCaps* result = relabel(caps, direction == GST_PAD_SINK ? self->src_memory : self->sink_memory);
    if (filter)
    {
        // With the filter first, the result keeps the caller's order of preference. The
        // intersection is a new object, so the unfiltered caps are released before the pointer is
        // replaced.
        GstCaps* filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = filtered;
    }
    return result;
}

void label_set_property(GObject* object, guint id, const GValue* value, GParamSpec*)
{
    // Ids 1 and 2 are the ones installed in kld_nvmm_label_class_init; whatever is not 1 is taken
    // as the source side, here and in the getter.
    auto* self = reinterpret_cast<KldNvmmLabel*>(object);
    (id == 1 ? self->sink_memory : self->src_memory) = g_value_get_int(value);
}
void label_get_property(GObject* object, guint id, GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldNvmmLabel*>(object);
    g_value_set_int(value, id == 1 ? self->sink_memory : self->src_memory);
}

// Caps without a feature mean system memory only. ANY lets the pad link with NVMM-labelled video
// too; the memory settings of the label then narrow it down during negotiation.
GstStaticPadTemplate any_video_sink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(ANY)"));
GstStaticPadTemplate any_video_src =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(ANY)"));

void kld_nvmm_label_class_init(KldNvmmLabelClass* klass)
{
    auto* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = label_set_property;
    object_class->get_property = label_get_property;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(object_class, 1,
                                    g_param_spec_int("sink-memory", "Sink memory",
                                                     "0 system, 1 NVMM, 2 either", 0, 2, either_memory,
                                                     flags));
    g_object_class_install_property(object_class, 2,
                                    g_param_spec_int("src-memory", "Source memory",
                                                     "0 system, 1 NVMM, 2 either", 0, 2, either_memory,
                                                     flags));
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &any_video_sink);
    gst_element_class_add_static_pad_template(element_class, &any_video_src);
    gst_element_class_set_static_metadata(element_class, "NVMM label (test stand-in)", "Filter/Video",
                                          "Relabels the memory feature of video caps", "Keldo");
    // Caps are the one thing this class handles itself. It supplies no function that transforms
    // data, and so depends on the passthrough mode set in the instance's init.
    GST_BASE_TRANSFORM_CLASS(klass)->transform_caps = label_transform_caps;
}

void kld_nvmm_label_init(KldNvmmLabel* self)
{
    self->sink_memory = either_memory;
    self->src_memory = either_memory;
    // In passthrough the base class hands on the very buffer it received. That is right although
    // the caps on the two sides differ, because the memory behind both labels is the same system
    // memory.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

// Creates the element straight from its type, without a lookup by factory name, so it works
// whatever is registered. The reference is floating, and the bin that the label is added to takes
// it over.
GstElement* make_label(int sink_memory, int src_memory)
{
    GstElement* label = GST_ELEMENT(g_object_new(kld_nvmm_label_get_type(), nullptr));
    g_object_set(label, "sink-memory", sink_memory, "src-memory", src_memory, nullptr);
    return label;
}

// A bin of a chain of elements, with ghost pads "sink" and "src" from the
// class's templates at its ends.
void chain_into(GstBin* bin, std::vector<GstElement*> chain)
{
    // Adding comes before linking because elements are linked inside a common parent. The bin owns
    // the elements from here on, so a caller that keeps a pointer to one, as enc_init does, has it
    // only for as long as the bin holds the element.
    for (GstElement* element : chain)
        gst_bin_add(bin, element);
    // Starts at 1 so that each step links an element to the one before it; a chain of a single
    // element needs no link. The chain must not be empty, since its front and back are used below.
    for (std::size_t i = 1; i < chain.size(); ++i)
        gst_element_link(chain[i - 1], chain[i]);
    // The ghost pads take their caps from the templates of the bin's own class, not from the inner
    // elements. The class init must therefore have added templates named "sink" and "src"; it has
    // run before any instance is initialised.
    auto* klass = GST_ELEMENT_GET_CLASS(bin);
    GstPad* sink = gst_element_get_static_pad(chain.front(), "sink");
    GstPad* src = gst_element_get_static_pad(chain.back(), "src");
    gst_element_add_pad(
        GST_ELEMENT(bin),
        gst_ghost_pad_new_from_template("sink", sink, gst_element_class_get_pad_template(klass, "sink")));
    gst_element_add_pad(GST_ELEMENT(bin), gst_ghost_pad_new_from_template(
                                              "src", src, gst_element_class_get_pad_template(klass, "src")));
    // Fetching a static pad returned a reference of our own, and the ghost pad holds what it
    // needs, so both are given back.
    gst_object_unref(sink);
    gst_object_unref(src);
}

// The null name makes GStreamer invent a unique one, so many instances can live side by side.
// GStreamer returns null for a factory it does not know, so the plugins of the elements named in
// this code are a requirement of the tests.
GstElement* make(const char* factory)
{
    return gst_element_factory_make(factory, nullptr);
}

// ---------------------------------------------------------------------------
// nvvidconv
struct KldNvVidConv
{
    GstBin parent;
};
struct KldNvVidConvClass
{
    GstBinClass parent_class;
};
G_DEFINE_TYPE(KldNvVidConv, kld_nv_vid_conv, GST_TYPE_BIN)

void kld_nv_vid_conv_class_init(KldNvVidConvClass* klass)
{
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &any_video_sink);
    gst_element_class_add_static_pad_template(element_class, &any_video_src);
    gst_element_class_set_static_metadata(element_class, "Video converter (test stand-in)",
                                          "Filter/Converter/Video/Scaler",
                                          "Converts and scales video, NVMM-labelled or not", "Keldo");
}

// The outer sides of the two labels accept either memory and their inner sides only system memory.
// The converter and scaler therefore never meet the NVMM feature, and input and output are
// negotiated apart: NVMM in and system out works as well as the reverse.
void kld_nv_vid_conv_init(KldNvVidConv* self)
{
    chain_into(GST_BIN(self), {make_label(either_memory, system_memory), make("videoconvert"),
                               make("videoscale"), make_label(system_memory, either_memory)});
}

// ---------------------------------------------------------------------------
// Decoders: software decoder, conversion to NV12 and NVMM label.
GstStaticPadTemplate nv12_nvmm_src = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(memory:NVMM), format=(string)NV12"));
// The inner decoder is offered only whole access units in byte-stream form; a stream in another
// form has to go through a parser first, which autoplugging puts in when these caps ask for it.
GstStaticPadTemplate h264_sink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream, "
                                            "alignment=(string)au"));
GstStaticPadTemplate h265_sink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-h265, stream-format=(string)byte-stream, "
                                            "alignment=(string)au"));

struct KldNvDec
{
    GstBin parent;
};
struct KldNvDecClass
{
    GstBinClass parent_class;
};

// Shared by both decoders, which differ in the software decoder they name. That decoder chooses
// its own raw format; the conversion and the caps filter turn it into NV12, and the label comes
// last because the filter's caps, having no feature, mean system memory.
void nv_dec_init(KldNvDec* self, const char* decoder)
{
    GstElement* nv12 = make("capsfilter");
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=NV12");
    g_object_set(nv12, "caps", caps, nullptr);
    // The filter keeps a reference of its own to the caps, so the one made here is released.
    gst_caps_unref(caps);
    chain_into(GST_BIN(self), {make(decoder), make("videoconvert"), make("videoscale"), nv12,
                               make_label(system_memory, nvmm_memory)});
}

using KldNvH264Dec = KldNvDec;
using KldNvH264DecClass = KldNvDecClass;
// The type names are aliases of the shared structs, while the function prefix is this type's own.
// GObject therefore sees a type separate from the H.265 one, with its own templates and its own
// rank.
G_DEFINE_TYPE(KldNvH264Dec, kld_nv_h264_dec, GST_TYPE_BIN)
void kld_nv_h264_dec_class_init(KldNvH264DecClass* klass)
{
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &h264_sink);
    gst_element_class_add_static_pad_template(element_class, &nv12_nvmm_src);
    gst_element_class_set_static_metadata(element_class, "H.264 decoder (test stand-in)",
                                          "Codec/Decoder/Video/Hardware", "Decodes H.264 into NVMM NV12",
                                          "Keldo");
}
void kld_nv_h264_dec_init(KldNvH264Dec* self)
{
    nv_dec_init(self, "avdec_h264");
}

struct KldNvH265Dec
{
    GstBin parent;
};
struct KldNvH265DecClass
{
    GstBinClass parent_class;
};
G_DEFINE_TYPE(KldNvH265Dec, kld_nv_h265_dec, GST_TYPE_BIN)
void kld_nv_h265_dec_class_init(KldNvH265DecClass* klass)
{
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &h265_sink);
    gst_element_class_add_static_pad_template(element_class, &nv12_nvmm_src);
    gst_element_class_set_static_metadata(element_class, "H.265 decoder (test stand-in)",
                                          "Codec/Decoder/Video/Hardware", "Decodes H.265 into NVMM NV12",
                                          "Keldo");
}
void kld_nv_h265_dec_init(KldNvH265Dec* self)
{
    // The cast holds because both structs consist of a GstBin and nothing else. A field added to
    // KldNvDec would have to be added to KldNvH265Dec as well, since the instance is allocated
    // with the size of the latter.
    nv_dec_init(reinterpret_cast<KldNvDec*>(self), "avdec_h265");
}

// ---------------------------------------------------------------------------
// Encoders over x264enc and x265enc.
GstStaticPadTemplate nv12_nvmm_sink = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(memory:NVMM), format=(string)NV12"));
GstStaticPadTemplate h264_src =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-h264, stream-format=(string)byte-stream, "
                                            "alignment=(string)au"));
GstStaticPadTemplate h265_src =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-h265, stream-format=(string)byte-stream, "
                                            "alignment=(string)au"));

// The ids start at 1 because GObject reserves 0. The H.265 encoder leaves insert_sps_pps_property
// uninstalled, and the other ids mean the same for both encoders.
enum Encoder_property : guint
{
    bitrate_property = 1,
    iframeinterval_property,
    insert_sps_pps_property,
    profile_property,
};

// Instance of both encoders. The encoder pointer is borrowed from the bin that owns the element,
// and the profile is a string owned here and freed in enc_finalize. The settings are stored in the
// units of the outer properties, so a read gives back exactly what was set, not the rounded value
// handed to the inner encoder.
struct KldOmxEnc
{
    GstBin parent;
    GstElement* encoder;
    guint bitrate;
    guint iframeinterval;
    gboolean insert_sps_pps;
    gchar* profile;
};
struct KldOmxEncClass
{
    GstBinClass parent_class;
};

// The software encoders count the bit rate in kbit/s: 4000000 becomes 4000, and 1999 becomes 1.
// Rates from 1 to 999 would divide down to 0, so the lower bound lifts them to 1. Both inner
// encoders know these two properties by the same names, which lets one function serve them.
void apply_encoder_settings(KldOmxEnc* self)
{
    g_object_set(self->encoder, "bitrate", std::max(1u, self->bitrate / 1000), "key-int-max",
                 self->iframeinterval, nullptr);
}

void enc_set_property(GObject* object, guint id, const GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldOmxEnc*>(object);
    switch (id)
    {
    case bitrate_property:
        self->bitrate = g_value_get_uint(value);
        break;
    case iframeinterval_property:
        self->iframeinterval = g_value_get_uint(value);
        break;
    case insert_sps_pps_property:
        self->insert_sps_pps = g_value_get_boolean(value);
        break;
    case profile_property:
        // The stored string belongs to the instance, so the old one is freed before the copy takes
        // its place; freeing null is allowed, and a null value is copied as null.
        g_free(self->profile);
        self->profile = g_value_dup_string(value);
        break;
    default:
        return;
    }
    // Reached after each known id, with all stored settings applied again rather than just the
    // changed one. An unknown id has already returned above.
    apply_encoder_settings(self);
}
void enc_get_property(GObject* object, guint id, GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldOmxEnc*>(object);
    switch (id)
    {
    case bitrate_property:
        g_value_set_uint(value, self->bitrate);
        break;
    case iframeinterval_property:
        g_value_set_uint(value, self->iframeinterval);
        break;
    case insert_sps_pps_property:
        g_value_set_boolean(value, self->insert_sps_pps);
        break;
    case profile_property:
        g_value_set_string(value, self->profile);
        break;
    default:
        break;
    }
}
// Frees only what this struct owns. The inner encoder is left alone, as its reference belongs to
// the bin, and chaining up to the parent is left to the lambdas that call this, because the
// parent-class pointer differs for each type.
void enc_finalize(GObject* object)
{
    g_free(reinterpret_cast<KldOmxEnc*>(object)->profile);
}

// Called from both class inits with the flag telling which codec it is. The defaults in these
// specs only describe the properties: without a construct flag GObject does not write them into a
// new instance, so enc_init has to set the same values.
void install_encoder_properties(GObjectClass* object_class, bool h264)
{
    object_class->set_property = enc_set_property;
    object_class->get_property = enc_get_property;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object_class, bitrate_property,
        g_param_spec_uint("bitrate", "Bitrate", "Target bit rate in bit/s", 1, G_MAXUINT, 4000000, flags));
    g_object_class_install_property(object_class, iframeinterval_property,
                                    g_param_spec_uint("iframeinterval", "I-frame interval",
                                                      "Frames between I-frames", 1, G_MAXUINT, 60, flags));
    // Both encoders keep their profile as a text ("high" by default).
    g_object_class_install_property(
        object_class, profile_property,
        g_param_spec_string("profile", "Profile", h264 ? "H.264 profile" : "H.265 profile", "high", flags));
    // Returning here leaves the H.265 encoder without "insert-sps-pps"; the shared setter and
    // getter still carry a case for it, which that type does not reach.
    if (!h264)
        return;
    g_object_class_install_property(object_class, insert_sps_pps_property,
                                    g_param_spec_boolean("insert-sps-pps", "Insert SPS and PPS",
                                                         "SPS and PPS before each I-frame", FALSE, flags));
}

void enc_init(KldOmxEnc* self, const char* encoder)
{
    // These repeat the defaults of the specs in install_encoder_properties; change both together,
    // or a fresh element would report one default and use another.
    self->bitrate = 4000000;
    self->iframeinterval = 60;
    self->insert_sps_pps = FALSE;
    self->profile = g_strdup("high");
    self->encoder = make(encoder);
    // The preset and the tuning are enum or flags properties, and this call parses them from their
    // text names, where a plain property set would need the numbers. The tuning for zero latency
    // makes the encoder give out a frame without collecting later ones first, which a live graph
    // relies on.
    gst_util_set_object_arg(G_OBJECT(self->encoder), "speed-preset", "ultrafast");
    gst_util_set_object_arg(G_OBJECT(self->encoder), "tune", "zerolatency");
    // The option string is specific to x265enc. It holds the encoder to a small thread pool and to
    // one frame at a time, since frames encoded in parallel would also delay the output.
    if (std::string(encoder) == "x265enc")
        g_object_set(self->encoder, "option-string", "pools=2:frame-threads=1", nullptr);
    // Hands the defaults to the inner encoder, whose own would otherwise stay in force until the
    // first property is set. The pointer must be filled in before this call.
    apply_encoder_settings(self);
    // The label takes NVMM only, so video without the feature is refused as on the outer pad. The
    // conversion behind it turns NV12 into whatever format the encoder prefers.
    chain_into(GST_BIN(self), {make_label(nvmm_memory, system_memory), make("videoconvert"), self->encoder});
}

using KldOmxH264Enc = KldOmxEnc;
using KldOmxH264EncClass = KldOmxEncClass;
G_DEFINE_TYPE(KldOmxH264Enc, kld_omx_h264_enc, GST_TYPE_BIN)
void kld_omx_h264_enc_class_init(KldOmxH264EncClass* klass)
{
    // The lambda exists per type because the static parent-class pointer does. Chaining up comes
    // last: the parent's part of the object must still be whole while this type's part is cleaned
    // up.
    G_OBJECT_CLASS(klass)->finalize = [](GObject* object)
    {
        enc_finalize(object);
        G_OBJECT_CLASS(kld_omx_h264_enc_parent_class)->finalize(object);
    };
    install_encoder_properties(G_OBJECT_CLASS(klass), true);
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &nv12_nvmm_sink);
    gst_element_class_add_static_pad_template(element_class, &h264_src);
    gst_element_class_set_static_metadata(element_class, "H.264 encoder (test stand-in)",
                                          "Codec/Encoder/Video", "Encodes NVMM-labelled NV12 as H.264",
                                          "Keldo");
}
void kld_omx_h264_enc_init(KldOmxH264Enc* self)
{
    enc_init(self, "x264enc");
}

// The shared struct is the first and only member, so the common property functions can treat a
// pointer to this instance as a KldOmxEnc.
struct KldOmxH265Enc
{
    KldOmxEnc base;
};
struct KldOmxH265EncClass
{
    GstBinClass parent_class;
};
G_DEFINE_TYPE(KldOmxH265Enc, kld_omx_h265_enc, GST_TYPE_BIN)
void kld_omx_h265_enc_class_init(KldOmxH265EncClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = [](GObject* object)
    {
        enc_finalize(object);
        G_OBJECT_CLASS(kld_omx_h265_enc_parent_class)->finalize(object);
    };
    install_encoder_properties(G_OBJECT_CLASS(klass), false);
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &nv12_nvmm_sink);
    gst_element_class_add_static_pad_template(element_class, &h265_src);
    gst_element_class_set_static_metadata(element_class, "H.265 encoder (test stand-in)",
                                          "Codec/Encoder/Video", "Encodes NVMM-labelled NV12 as H.265",
                                          "Keldo");
}
void kld_omx_h265_enc_init(KldOmxH265Enc* self)
{
    enc_init(&self->base, "x265enc");
}

// ---------------------------------------------------------------------------
// kldprjnv: the first input paces the output (at most the output frame
// rate); each output frame holds the latest picture of every input, scaled
// into equal columns from left to right in the order of the pads.
GstStaticPadTemplate projector_sink = GST_STATIC_PAD_TEMPLATE(
    "sink_%u", GST_PAD_SINK, GST_PAD_REQUEST, GST_STATIC_CAPS("video/x-raw(ANY), format=(string)RGBA"));
GstStaticPadTemplate projector_src = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw(ANY), format=(string)RGBA"));

// One requested pad and the newest picture from it. The pad is owned by the element, not by this
// record, while latest is a reference held here, to be released whenever it is replaced or the
// record goes. Until caps have arrived has_info is false and compose leaves the column black.
struct Projector_input
{
    GstPad* pad = nullptr;
    GstVideoInfo info{};
    bool has_info = false;
    GstBuffer* latest = nullptr;
};

// Held through a pointer and made with new, because the mutex, the vector and the strings need
// constructors, which GObject does not run for an instance struct. The mutex guards all the other
// members. The order of inputs is the order of the requests; it decides the columns, and the front
// entry paces the output.
struct Projector_state
{
    std::mutex mutex;
    std::vector<Projector_input> inputs;
    // Only counts up, so a name is not used again: with sink_0 and sink_1 requested and sink_0
    // released, the next pad is sink_2.
    unsigned next_index = 0;
    std::string configuration_file;
    std::string zmq_url;
    std::string scene = "scene0";
    GstVideoInfo out{};
    bool negotiated = false;
    // Running time before which the next output frame may not leave; 0 lets the first one go at
    // once.
    GstClockTime next_time = 0;
};

struct KldPrjNv
{
    GstElement parent;
    GstPad* src;
    Projector_state* state;
};
struct KldPrjNvClass
{
    GstElementClass parent_class;
};
G_DEFINE_TYPE(KldPrjNv, kld_prj_nv, GST_TYPE_ELEMENT)

enum Projector_property : guint
{
    configuration_file_property = 1,
    zmq_url_property,
    scene_property,
};

// Call it with the mutex held. The pointer leads into the vector, so it is good only until the
// lock is given up or a pad is added or released. Null means that the pad has been released, which
// a streaming thread can still run into.
Projector_input* input_of(Projector_state& state, GstPad* pad)
{
    for (auto& input : state.inputs)
        if (input.pad == pad)
            return &input;
    return nullptr;
}

// Runs with the state's mutex held, at the first buffer of the front input, and fixes the size and
// rate of the output from what downstream accepts. It returns false when nothing fits, and as the
// flag then stays false, the next buffer tries again.
bool negotiate_output(KldPrjNv* self)
{
    GstCaps* templ = gst_pad_get_pad_template_caps(self->src);
    GstCaps* peer = gst_pad_peer_query_caps(self->src, templ);
    gst_caps_unref(templ);
    if (gst_caps_is_empty(peer))
    {
        gst_caps_unref(peer);
        return false;
    }
    // Keeps only the first structure, the one downstream likes best, so that there is a single one
    // to fix.
    peer = gst_caps_truncate(peer);
    peer = gst_caps_make_writable(peer);
    GstStructure* structure = gst_caps_get_structure(peer, 0);
    // The wished value is taken where the range allows it, and the nearest allowed one otherwise:
    // a width range of 1 to 4096 gives 1280, while a fixed 1920 stays 1920. A field that
    // downstream leaves out is not added, and without a width or height the parse below fails.
    gst_structure_fixate_field_nearest_int(structure, "width", 1280);
    gst_structure_fixate_field_nearest_int(structure, "height", 720);
    gst_structure_fixate_field_nearest_fraction(structure, "framerate", 20, 1);
    peer = gst_caps_fixate(peer);
    const bool ok = gst_video_info_from_caps(&self->state->out, peer);
    if (ok)
    {
        // The stream is this element's own (it has several inputs).
        gchar* stream_id = g_strdup_printf("kldprjnv/%s/%p", GST_OBJECT_NAME(self), static_cast<void*>(self));
        // Stream start, caps and segment have to go out in this order and before the first buffer.
        gst_pad_push_event(self->src, gst_event_new_stream_start(stream_id));
        g_free(stream_id);
        gst_pad_push_event(self->src, gst_event_new_caps(peer));
        GstSegment segment;
        // The plain time segment starts at 0 with rate 1, so a buffer's timestamp equals its
        // running time. That is the scale on which projector_chain stamps the frames.
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_push_event(self->src, gst_event_new_segment(&segment));
    }
    gst_caps_unref(peer);
    return ok;
}

// Nearest-neighbour scaling of each input into its column.
void compose(Projector_state& state, GstVideoFrame& out)
{
    const int width = GST_VIDEO_FRAME_WIDTH(&out);
    const int height = GST_VIDEO_FRAME_HEIGHT(&out);
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0);
    auto* out_bytes = static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0));
    // Cleared row by row because a row may be padded beyond its width * 4 bytes. What no picture
    // covers stays at zero: columns whose input has no picture or caps yet, and pixels left over
    // by the division into columns.
    for (int y = 0; y < height; ++y)
        std::memset(out_bytes + static_cast<std::ptrdiff_t>(y) * stride, 0,
                    static_cast<std::size_t>(width) * 4);
    const int columns = static_cast<int>(state.inputs.size());
    if (columns == 0)
        return;
    // Rounds down: 1280 over three columns is 426 each, 1278 in all, so the last two pixels of
    // each row stay black.
    const int column_width = width / columns;
    for (int c = 0; c < columns; ++c)
    {
        Projector_input& input = state.inputs[static_cast<std::size_t>(c)];
        GstVideoFrame in;
        // The mapping is tried last, after it is known that there is a picture and a description
        // of it. An input that fails any test is passed over before the unmap, so only a mapped
        // frame is unmapped.
        if (!input.latest || !input.has_info ||
            !gst_video_frame_map(&in, &input.info, input.latest, GST_MAP_READ))
            continue;
        const int in_width = GST_VIDEO_FRAME_WIDTH(&in);
        const int in_height = GST_VIDEO_FRAME_HEIGHT(&in);
        const int in_stride = GST_VIDEO_FRAME_PLANE_STRIDE(&in, 0);
        const auto* in_bytes = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&in, 0));
        for (int y = 0; y < height; ++y)
        {
            // Picks the source row for y: for a picture of 1080 rows in an output of 720, row 719
            // reads row 1078. Rounding down keeps the index below in_height, and the product is
            // taken as long before the division.
            const guint8* in_row =
                in_bytes + static_cast<std::ptrdiff_t>(static_cast<long>(y) * in_height / height) * in_stride;
            auto* out_row = out_bytes + static_cast<std::ptrdiff_t>(y) * stride +
                            static_cast<std::ptrdiff_t>(c) * column_width * 4;
            // The division comes before the factor 4, so that the offset lands on a whole pixel:
            // with an input of 1920 and a column of 640, x = 639 reads pixel 1917, at byte 7668.
            // Swapping the two could start in the middle of a pixel and mix up its channels.
            for (int x = 0; x < column_width; ++x)
                std::memcpy(out_row + x * 4, in_row + static_cast<long>(x) * in_width / column_width * 4, 4);
        }
        gst_video_frame_unmap(&in);
    }
}

// Runs on the streaming thread of each input and owns the buffer it is given. Buffers of the later
// inputs are merely stored; one of the front input is stored too and then produces an output frame
// on this same thread, so waiting here slows that input down to the output rate.
GstFlowReturn projector_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer)
{
    auto* self = reinterpret_cast<KldPrjNv*>(parent);
    Projector_state& state = *self->state;
    std::unique_lock<std::mutex> lock(state.mutex);
    Projector_input* input = input_of(state, pad);
    if (!input)
    {
        // The pad was released while its buffer was on the way; the buffer is dropped and reported
        // as taken, so upstream sees no error.
        gst_buffer_unref(buffer);
        return GST_FLOW_OK;
    }
    if (input->latest)
        gst_buffer_unref(input->latest);
    // Takes over the reference that came with the call, so no further one is added. An older
    // picture that was not yet shown is simply lost.
    input->latest = buffer;
    // The front is the oldest pad still requested; when it is released the next one takes over the
    // pacing.
    if (input != &state.inputs.front())
        return GST_FLOW_OK;
    if (!state.negotiated && !(state.negotiated = negotiate_output(self)))
        return GST_FLOW_NOT_NEGOTIATED;
    // The time of one frame: 20/1 gives 50 ms. A rate of 0 would divide by zero, so it falls back
    // to the same 50 ms.
    const GstClockTime duration =
        state.out.fps_n > 0 ? gst_util_uint64_scale_int(GST_SECOND, state.out.fps_d, state.out.fps_n)
                            : GST_SECOND / 20;
    // Without a clock the frames are spaced by their duration alone, with no waiting.
    GstClockTime now = state.next_time;
    if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(self)))
    {
        const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
        // Clock time less base time is the running time, the scale of next_time and of the output
        // segment.
        now = gst_clock_get_time(clock) - base;
        // A picture that comes early waits for its slot: after a frame stamped 100 ms with a
        // duration of 50 ms, one arriving at 133 ms goes out as 150 ms. One arriving at 180 ms
        // goes out at once as 180 ms, and the next slot moves to 230 ms, so lost time is not made
        // up in a burst.
        if (now < state.next_time)
        {
            GstClockID id = gst_clock_new_single_shot_id(clock, base + state.next_time);
            // The lock is given up for the wait so that the other inputs can store newer pictures,
            // which compose then uses. The input pointer found above may be stale afterwards and
            // is not used again.
            lock.unlock();
            gst_clock_id_wait(id, nullptr);
            gst_clock_id_unref(id);
            lock.lock();
            now = state.next_time;
        }
        gst_object_unref(clock);
    }
    GstBuffer* out = gst_buffer_new_allocate(nullptr, state.out.size, nullptr);
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &state.out, out, GST_MAP_WRITE))
    {
        compose(state, frame);
        gst_video_frame_unmap(&frame);
    }
    GST_BUFFER_PTS(out) = now;
    GST_BUFFER_DURATION(out) = duration;
    state.next_time = now + duration;
    // Pushing can block for as long as downstream likes; with the mutex still held, the other
    // inputs and the property calls would be stuck too.
    lock.unlock();
    return gst_pad_push(self->src, out);
}

// Events of the inputs end here, since the output carries a stream of its own with its own start,
// caps and segment. The one that passes through is the end of stream of the front input: without
// that input no further frames would be made. The end of a later input leaves its last picture
// standing in its column.
gboolean projector_sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
    auto* self = reinterpret_cast<KldPrjNv*>(parent);
    Projector_state& state = *self->state;
    switch (GST_EVENT_TYPE(event))
    {
    case GST_EVENT_CAPS:
    {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        std::lock_guard<std::mutex> lock(state.mutex);
        // When the caps cannot be parsed the flag turns false, and the input's column stays black
        // instead of being read with a wrong layout.
        if (Projector_input* input = input_of(state, pad))
            input->has_info = gst_video_info_from_caps(&input->info, caps);
        break;
    }
    case GST_EVENT_EOS:
    {
        // The answer is carried out of the locked scope because the push that follows must not run
        // under the mutex.
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            first = !state.inputs.empty() && state.inputs.front().pad == pad;
        }
        // The push takes over the event, hence the return before the release at the end.
        if (first)
            return gst_pad_push_event(self->src, event);
        break;
    }
    default:
        break;
    }
    gst_event_unref(event);
    return TRUE;
}

gboolean projector_sink_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS)
    {
        // Answers from the pad's template alone. What downstream wants places no demand on the
        // inputs, as compose scales any size into its column.
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* caps = gst_pad_get_pad_template_caps(pad);
        if (filter)
        {
            GstCaps* filtered = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
            gst_caps_unref(caps);
            caps = filtered;
        }
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    // Declined, so that upstream allocates its own buffers: those of the output have another size
    // and do not suit an input.
    if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION)
        return FALSE;
    return gst_pad_query_default(pad, parent, query);
}

// The name asked for is ignored and one is made from the running index. A fourth pad is refused
// with null, which the caller sees as a failed request.
GstPad* projector_request_pad(GstElement* element, GstPadTemplate* templ, const gchar*, const GstCaps*)
{
    auto* self = reinterpret_cast<KldPrjNv*>(element);
    Projector_state& state = *self->state;
    GstPad* pad = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.inputs.size() >= 3)
            return nullptr;
        const std::string name = "sink_" + std::to_string(state.next_index++);
        pad = gst_pad_new_from_template(templ, name.c_str());
        Projector_input input;
        input.pad = pad;
        state.inputs.push_back(input);
    }
    // The functions are in place before the pad is activated and added, so data that arrives
    // straight away finds them. Adding happens outside the lock because it emits a signal, whose
    // handlers may call back into this element.
    gst_pad_set_chain_function(pad, projector_chain);
    gst_pad_set_event_function(pad, projector_sink_event);
    gst_pad_set_query_function(pad, projector_sink_query);
    gst_pad_set_active(pad, TRUE);
    gst_element_add_pad(element, pad);
    return pad;
}

void projector_release_pad(GstElement* element, GstPad* pad)
{
    auto* self = reinterpret_cast<KldPrjNv*>(element);
    {
        // The record goes first, under the lock: from then on input_of finds nothing for this pad,
        // and a buffer still on the way is dropped. The remaining inputs move up, so with sink_0
        // gone sink_1 takes the first column and the pacing, and the columns grow wider.
        std::lock_guard<std::mutex> lock(self->state->mutex);
        auto& inputs = self->state->inputs;
        for (auto it = inputs.begin(); it != inputs.end(); ++it)
            if (it->pad == pad)
            {
                if (it->latest)
                    gst_buffer_unref(it->latest);
                inputs.erase(it);
                break;
            }
    }
    gst_element_remove_pad(element, pad);
}

GstStateChangeReturn projector_change_state(GstElement* element, GstStateChange transition)
{
    auto* self = reinterpret_cast<KldPrjNv*>(element);
    // The parent goes first because on the way down to READY it deactivates the pads, which ends
    // their streaming; only then is it right to drop the pictures and reset the state.
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(kld_prj_nv_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY)
    {
        std::lock_guard<std::mutex> lock(self->state->mutex);
        // A later start then negotiates again and sends a new stream start, caps and segment,
        // which the deactivated source pad has lost. The running time starts over as well, so
        // next_time has to go back to 0.
        self->state->negotiated = false;
        self->state->next_time = 0;
        for (auto& input : self->state->inputs)
            if (input.latest)
                gst_buffer_unref(std::exchange(input.latest, nullptr));
    }
    return result;
}

void projector_set_property(GObject* object, guint id, const GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldPrjNv*>(object);
    std::lock_guard<std::mutex> lock(self->state->mutex);
    const gchar* text = g_value_get_string(value);
    std::string& target = id == configuration_file_property ? self->state->configuration_file
                          : id == zmq_url_property          ? self->state->zmq_url
                                                            : self->state->scene;
    // A null text is stored as an empty one, since a std::string cannot be assigned a null
    // pointer. A read therefore returns a text in every case.
    target = text ? text : "";
}
void projector_get_property(GObject* object, guint id, GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldPrjNv*>(object);
    std::lock_guard<std::mutex> lock(self->state->mutex);
    const std::string& source = id == configuration_file_property ? self->state->configuration_file
                                : id == zmq_url_property          ? self->state->zmq_url
                                                                  : self->state->scene;
    g_value_set_string(value, source.c_str());
}

void kld_prj_nv_class_init(KldPrjNvClass* klass)
{
    auto* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = projector_set_property;
    object_class->get_property = projector_get_property;
    // The state goes away here and not earlier, because release_pad may still be called while the
    // element is being disposed of and needs it. The records hold bare pointers, so pictures that
    // are left must be released before the delete.
    object_class->finalize = [](GObject* object)
    {
        auto* self = reinterpret_cast<KldPrjNv*>(object);
        for (auto& input : self->state->inputs)
            if (input.latest)
                gst_buffer_unref(input.latest);
        delete self->state;
        G_OBJECT_CLASS(kld_prj_nv_parent_class)->finalize(object);
    };
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(object_class, configuration_file_property,
                                    g_param_spec_string("configuration-file", "Configuration file",
                                                        "Projection configuration (JSON)", "", flags));
    g_object_class_install_property(
        object_class, zmq_url_property,
        g_param_spec_string("zmq-url", "ZeroMQ URL", "Control endpoint (kept, not bound)", "", flags));
    g_object_class_install_property(object_class, scene_property,
                                    g_param_spec_string("scene", "Scene", "Scene name", "scene0", flags));
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &projector_sink);
    gst_element_class_add_static_pad_template(element_class, &projector_src);
    element_class->request_new_pad = projector_request_pad;
    element_class->release_pad = projector_release_pad;
    element_class->change_state = projector_change_state;
    gst_element_class_set_static_metadata(element_class, "Projector (test stand-in)", "Filter/Editor/Video",
                                          "Places its inputs side by side", "Keldo");
}

void kld_prj_nv_init(KldPrjNv* self)
{
    // Created in init, so it exists before any property is set or pad requested; the functions
    // here use it without a test.
    self->state = new Projector_state;
    self->src = gst_pad_new_from_static_template(&projector_src, "src");
    // Once caps are set, the pad answers caps queries with exactly those, so downstream does not
    // get the idea that the size could change in mid-stream.
    gst_pad_use_fixed_caps(self->src);
    gst_element_add_pad(GST_ELEMENT(self), self->src);
}

// ---------------------------------------------------------------------------
// nvarguscamerasrc: a live test pattern as NVMM-labelled NV12. While "stall"
// is set, its buffers are dropped before they leave, as a camera that stops
// delivering.
GstStaticPadTemplate camera_src = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw(memory:NVMM), format=(string)NV12, width=(int)1920, height=(int)1080, "
                    "framerate=(fraction)30/1"));

enum Camera_property : guint
{
    sensor_id_property = 1,
    wbmode_property,
    saturation_property,
    exposurecompensation_property,
    exposuretimerange_property,
    gainrange_property,
    stall_property,
};

// The camera settings are stored to be read back, and the two ranges are strings owned by the
// instance. The stall value is an int rather than a gboolean for the atomic calls: the application
// writes it while the streaming thread reads it in the probe.
struct KldArgusSrc
{
    GstBin parent;
    gint sensor_id;
    gint wbmode;
    gfloat saturation;
    gfloat exposurecompensation;
    gchar* exposuretimerange;
    gchar* gainrange;
    gint stall;
};
struct KldArgusSrcClass
{
    GstBinClass parent_class;
};
G_DEFINE_TYPE(KldArgusSrc, kld_argus_src, GST_TYPE_BIN)

void argus_set_property(GObject* object, guint id, const GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldArgusSrc*>(object);
    switch (id)
    {
    case sensor_id_property:
        self->sensor_id = g_value_get_int(value);
        break;
    case wbmode_property:
        self->wbmode = g_value_get_int(value);
        break;
    case saturation_property:
        self->saturation = g_value_get_float(value);
        break;
    case exposurecompensation_property:
        self->exposurecompensation = g_value_get_float(value);
        break;
    case exposuretimerange_property:
        g_free(self->exposuretimerange);
        self->exposuretimerange = g_value_dup_string(value);
        break;
    case gainrange_property:
        g_free(self->gainrange);
        self->gainrange = g_value_dup_string(value);
        break;
    case stall_property:
        g_atomic_int_set(&self->stall, g_value_get_boolean(value) ? 1 : 0);
        break;
    default:
        break;
    }
}

void argus_get_property(GObject* object, guint id, GValue* value, GParamSpec*)
{
    auto* self = reinterpret_cast<KldArgusSrc*>(object);
    switch (id)
    {
    case sensor_id_property:
        g_value_set_int(value, self->sensor_id);
        break;
    case wbmode_property:
        g_value_set_int(value, self->wbmode);
        break;
    case saturation_property:
        g_value_set_float(value, self->saturation);
        break;
    case exposurecompensation_property:
        g_value_set_float(value, self->exposurecompensation);
        break;
    case exposuretimerange_property:
        g_value_set_string(value, self->exposuretimerange);
        break;
    case gainrange_property:
        g_value_set_string(value, self->gainrange);
        break;
    case stall_property:
        g_value_set_boolean(value, g_atomic_int_get(&self->stall) != 0);
        break;
    default:
        break;
    }
}

// Called for each buffer about to leave the label. A dropped buffer counts as delivered for the
// source, so it keeps running; once stall is cleared the next buffer passes with its own
// timestamp, leaving a gap in time rather than a backlog. Events are not probed and still pass.
GstPadProbeReturn argus_stall_probe(GstPad*, GstPadProbeInfo*, gpointer data)
{
    return g_atomic_int_get(&static_cast<KldArgusSrc*>(data)->stall) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void kld_argus_src_class_init(KldArgusSrcClass* klass)
{
    auto* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = argus_set_property;
    object_class->get_property = argus_get_property;
    object_class->finalize = [](GObject* object)
    {
        auto* self = reinterpret_cast<KldArgusSrc*>(object);
        g_free(self->exposuretimerange);
        g_free(self->gainrange);
        G_OBJECT_CLASS(kld_argus_src_parent_class)->finalize(object);
    };
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(object_class, sensor_id_property,
                                    g_param_spec_int("sensor-id", "Sensor id", "Camera sensor", 0, 255, 0, flags));
    g_object_class_install_property(object_class, wbmode_property,
                                    g_param_spec_int("wbmode", "White balance mode", "0 to 9", 0, 9, 1, flags));
    g_object_class_install_property(
        object_class, saturation_property,
        g_param_spec_float("saturation", "Saturation", "0 to 2", 0.0F, 2.0F, 1.0F, flags));
    g_object_class_install_property(object_class, exposurecompensation_property,
                                    g_param_spec_float("exposurecompensation", "Exposure compensation",
                                                       "-2 to 2", -2.0F, 2.0F, 0.0F, flags));
    g_object_class_install_property(object_class, exposuretimerange_property,
                                    g_param_spec_string("exposuretimerange", "Exposure time range",
                                                        "Lower and upper nanoseconds", nullptr, flags));
    g_object_class_install_property(object_class, gainrange_property,
                                    g_param_spec_string("gainrange", "Gain range", "Lower and upper gain",
                                                        nullptr, flags));
    g_object_class_install_property(object_class, stall_property,
                                    g_param_spec_boolean("stall", "Stall", "Holds every buffer back", FALSE,
                                                         flags));
    auto* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &camera_src);
    gst_element_class_set_static_metadata(element_class, "Camera source (test stand-in)", "Source/Video",
                                          "Test video as NVMM-labelled NV12", "Keldo");
}

void kld_argus_src_init(KldArgusSrc* self)
{
    // Only the defaults that are not zero need setting. The zero-filled instance already matches
    // the specs of the rest: sensor 0, compensation 0, no ranges and no stall.
    self->wbmode = 1;
    self->saturation = 1.0F;
    GstElement* source = make("videotestsrc");
    // A live source is paced by the clock and delivers only while playing, as a camera does;
    // otherwise frames would come as fast as downstream takes them.
    g_object_set(source, "is-live", TRUE, nullptr);
    GstElement* format = make("capsfilter");
    GstCaps* caps =
        gst_caps_from_string("video/x-raw,format=NV12,width=1920,height=1080,framerate=30/1");
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* label = make_label(system_memory, nvmm_memory);
    // Built by hand because chain_into expects a "sink" pad at the front, which a source does not
    // have.
    gst_bin_add_many(GST_BIN(self), source, format, label, nullptr);
    gst_element_link_many(source, format, label, nullptr);
    GstPad* src = gst_element_get_static_pad(label, "src");
    // The probe gets the bare instance pointer. The pad lies inside this bin, so the instance
    // outlives the streaming through it.
    gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, argus_stall_probe, self, nullptr);
    gst_element_add_pad(GST_ELEMENT(self),
                        gst_ghost_pad_new_from_template(
                            "src", src, gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "src")));
    gst_object_unref(src);
}

gboolean plugin_init(GstPlugin* plugin)
{
    // The chain stops at the first registration that fails, and the plugin then fails to load as a
    // whole. The decoders rank above PRIMARY so that autoplugging picks them over the software
    // ones; rank NONE leaves the rest to be used by name only.
    return gst_element_register(plugin, "kldnvmmlabel", GST_RANK_NONE, kld_nvmm_label_get_type()) &&
           gst_element_register(plugin, "nvvidconv", GST_RANK_NONE, kld_nv_vid_conv_get_type()) &&
           gst_element_register(plugin, "kldnvh264dec", GST_RANK_PRIMARY + 100, kld_nv_h264_dec_get_type()) &&
           gst_element_register(plugin, "kldnvh265dec", GST_RANK_PRIMARY + 100, kld_nv_h265_dec_get_type()) &&
           gst_element_register(plugin, "omxh264enc", GST_RANK_NONE, kld_omx_h264_enc_get_type()) &&
           gst_element_register(plugin, "omxh265enc", GST_RANK_NONE, kld_omx_h265_enc_get_type()) &&
           gst_element_register(plugin, "kldprjnv", GST_RANK_NONE, kld_prj_nv_get_type()) &&
           gst_element_register(plugin, "nvarguscamerasrc", GST_RANK_NONE, kld_argus_src_get_type());
}

} // namespace

// The plugin macro below uses PACKAGE as the name of the source package, so it has to be defined
// before that line.
#define PACKAGE "keldo"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, keldoboardstandin,
                  "Test stand-ins for a camera board's video elements", plugin_init, "0.1", "unknown",
                  "Keldo", "https://keldo.invalid/")

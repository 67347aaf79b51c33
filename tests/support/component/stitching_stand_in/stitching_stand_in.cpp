// Test-only stand-ins for the outside Ladybug stitching elements, written
// from what the Tarsier and Pangolin streamers set and link:
//   vrtarsier    camera form ("jpeg-data-format", "frame_rate",
//                "pgr-write-file-location", "use-camera-clock" false) or file
//                form ("pgr-read-file-location" of an existing file,
//                "use-camera-clock" true, its own 15 fps), plus
//                "stitch-radiu", "flip-image" and "nadir-file-location"
//   vrpangolin   "jpeg-data-format" and "frame_rate"
// Each request pad "src_%u" takes the caps its peer filters with
// (video/x-h264, video/x-h265 or image/jpeg with width and height, and
// rate-control, rate-value, rate-max and gop-size) and produces real frames
// of them: a videotestsrc panorama split by a tee, scaled, and encoded by
// x264enc, x265enc or jpegenc with those settings. Nothing is grabbed or
// stitched: real Ladybug cameras, PGR files and stitching need the outside
// elements. Test knobs: "stall" (after that many frames no buffers flow until
// the next restart through READY, once), "no-pads" (no source pad is given,
// so linking fails); both default to the environment variables
// KELDO_TEST_STITCHING_STALL and KELDO_TEST_STITCHING_NO_PADS. When
// KELDO_TEST_STITCHING_REPORT names a file, each start appends one line with
// the properties the element was given, in the order they were set.
//   gst-launch-1.0 vrpangolin frame_rate=25 ! 'video/x-h264,width=640,height=360,rate-control=CBR,rate-value=2,gop-size=10' ! fakesink
#include <gst/gst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Registers two GStreamer bins that share one implementation and differ by a flag in their class.
// Properties and request pads are collected first; the READY to PAUSED change then builds the
// source once and an encoding branch for each pad that has none, since the linked peer's caps are
// needed for that. Frames pass a probe on the tee's sink pad, which counts or drops them, and go
// through the branches to the ghost pads. A mutex guards the frame count and stall flags, shared
// by the streaming thread and state changes.
enum Property_id : guint
{
    // GObject reserves property id 0, so installed ids start at 1.
    prop_0,
    prop_jpeg_data_format,
    prop_frame_rate,
    prop_pgr_write_file_location,
    prop_pgr_read_file_location,
    prop_use_camera_clock,
    prop_stitch_radiu,
    prop_flip_image,
    prop_nadir_file_location,
    prop_stall,
    prop_no_pads,
};

struct Output
{
    // Borrowed: the element owns the pad, and the entry is erased when the pad is released.
    GstPad* ghost = nullptr;
    // Set once the branch is linked, so that a restart reuses the branch instead of adding a
    // second one.
    bool built = false;
};

// GObject allocates this struct as zeroed memory and runs no C++ constructors or destructors on
// it. Members of class type are therefore pointers, created in kld_stitch_init and deleted in
// kld_stitch_finalize; a new one needs a line in both.
struct Kld_stitch
{
    // Has to stay the first member, because the casts between GstElement, GObject and Kld_stitch
    // rely on both starting at the same address.
    GstBin parent;
    // Properties.
    std::string* jpeg_data_format;
    double frame_rate;
    std::string* pgr_write_file_location;
    std::string* pgr_read_file_location;
    gboolean use_camera_clock;
    double stitch_radiu;
    gboolean flip_image;
    std::string* nadir_file_location;
    guint stall;
    gboolean no_pads;
    // Names in the order of the set calls; a property set twice appears twice.
    std::vector<std::string>* set_order;
    // Running parts.
    std::vector<Output>* outputs;
    // The bin owns these three elements, so finalize does not release them. A null tee means that
    // the source has not been built yet.
    GstElement* source;
    GstElement* source_filter;
    GstElement* tee;
    std::mutex* lock;
    guint64 frames;
    bool stalling;
    // Stays true for the element's life once a stall has been ended by a restart, which keeps a
    // second stall from starting.
    bool stalled_once;
};

struct Kld_stitch_class
{
    GstBinClass parent_class;
    // Differs between the two registered types; set from the class data in kld_stitch_class_init.
    bool tarsier;
};

// make_encoder treats any media other than JPEG and H.265 as H.264, so a type added to these caps
// needs its own branch there and in build_output's choice of parser.
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE(
    "src_%u", GST_PAD_SRC, GST_PAD_REQUEST, GST_STATIC_CAPS("video/x-h264; video/x-h265; image/jpeg"));

// Written by the class setup of both types with the same value, since both derive directly from
// GstBin.
GstElementClass* parent_element_class = nullptr;

bool is_tarsier(Kld_stitch* self)
{
    return reinterpret_cast<Kld_stitch_class*>(G_OBJECT_GET_CLASS(self))->tarsier;
}

// Needs both the clock flag and a location. With a location but use-camera-clock false the element
// stays in camera form, so frame_rate applies and the file is not checked.
bool file_form(Kld_stitch* self)
{
    return is_tarsier(self) && self->use_camera_clock && !self->pgr_read_file_location->empty();
}

// The names as declared: GLib gives "frame_rate" back as "frame-rate".
const char* declared_name(guint id)
{
    switch (id)
    {
    case prop_jpeg_data_format:
        return "jpeg-data-format";
    case prop_frame_rate:
        return "frame_rate";
    case prop_pgr_write_file_location:
        return "pgr-write-file-location";
    case prop_pgr_read_file_location:
        return "pgr-read-file-location";
    case prop_use_camera_clock:
        return "use-camera-clock";
    case prop_stitch_radiu:
        return "stitch-radiu";
    case prop_flip_image:
        return "flip-image";
    case prop_nadir_file_location:
        return "nadir-file-location";
    // Not reached from kld_stitch_set_property, where the test knobs and unknown ids return before
    // the name is looked up.
    default:
        return "?";
    }
}

// Properties that share the common exit are recorded in set_order. The two test knobs return early
// instead, so the report lists only what a user of the real elements would set. A null string is
// stored as an empty one, because assigning a null pointer to std::string is undefined.
void kld_stitch_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    auto* self = reinterpret_cast<Kld_stitch*>(object);
    switch (id)
    {
    case prop_jpeg_data_format:
        *self->jpeg_data_format = g_value_get_string(value) ? g_value_get_string(value) : "";
        break;
    case prop_frame_rate:
        self->frame_rate = g_value_get_double(value);
        break;
    case prop_pgr_write_file_location:
        *self->pgr_write_file_location = g_value_get_string(value) ? g_value_get_string(value) : "";
        break;
    case prop_pgr_read_file_location:
        *self->pgr_read_file_location = g_value_get_string(value) ? g_value_get_string(value) : "";
        break;
    case prop_use_camera_clock:
        self->use_camera_clock = g_value_get_boolean(value);
        break;
    case prop_stitch_radiu:
        self->stitch_radiu = g_value_get_double(value);
        break;
    case prop_flip_image:
        self->flip_image = g_value_get_boolean(value);
        break;
    case prop_nadir_file_location:
        *self->nadir_file_location = g_value_get_string(value) ? g_value_get_string(value) : "";
        break;
    case prop_stall:
        self->stall = g_value_get_uint(value);
        return;
    case prop_no_pads:
        self->no_pads = g_value_get_boolean(value);
        return;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
        return;
    }
    self->set_order->push_back(declared_name(id));
}

void kld_stitch_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    auto* self = reinterpret_cast<Kld_stitch*>(object);
    switch (id)
    {
    case prop_jpeg_data_format:
        g_value_set_string(value, self->jpeg_data_format->c_str());
        break;
    case prop_frame_rate:
        g_value_set_double(value, self->frame_rate);
        break;
    case prop_pgr_write_file_location:
        g_value_set_string(value, self->pgr_write_file_location->c_str());
        break;
    case prop_pgr_read_file_location:
        g_value_set_string(value, self->pgr_read_file_location->c_str());
        break;
    case prop_use_camera_clock:
        g_value_set_boolean(value, self->use_camera_clock);
        break;
    case prop_stitch_radiu:
        g_value_set_double(value, self->stitch_radiu);
        break;
    case prop_flip_image:
        g_value_set_boolean(value, self->flip_image);
        break;
    case prop_nadir_file_location:
        g_value_set_string(value, self->nadir_file_location->c_str());
        break;
    case prop_stall:
        g_value_set_uint(value, self->stall);
        break;
    case prop_no_pads:
        g_value_set_boolean(value, self->no_pads);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// Runs in the streaming thread for every buffer that reaches the tee. With stall 3, frames 1 to 3
// pass, the fourth sets stalling and is dropped, and so is each later one until
// kld_stitch_change_state clears the flag. With stall 0 nothing is dropped.
GstPadProbeReturn count_or_drop(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* self = static_cast<Kld_stitch*>(data);
    const std::lock_guard<std::mutex> lock(*self->lock);
    if (self->stalling)
        return GST_PAD_PROBE_DROP;
    ++self->frames;
    if (self->stall > 0 && !self->stalled_once && self->frames > self->stall)
    {
        self->stalling = true;
        return GST_PAD_PROBE_DROP;
    }
    return GST_PAD_PROBE_OK;
}

GstElement* make(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        g_printerr("stitching stand-in: no element %s\n", factory);
    return element;
}

// gst_structure_get_int leaves value untouched when the field is missing or is not an int, so the
// fallback survives.
int int_field(const GstStructure* s, const char* name, int fallback)
{
    int value = fallback;
    gst_structure_get_int(s, name, &value);
    return value;
}

// The encoder for the caps, with their rate control and GOV length.
GstElement* make_encoder(const GstStructure* s)
{
    const std::string media = gst_structure_get_name(s);
    if (media == "image/jpeg")
        return make("jpegenc");
    const bool h265 = media == "video/x-h265";
    GstElement* encoder = make(h265 ? "x265enc" : "x264enc");
    if (!encoder)
        return nullptr;
    const char* rate_control = gst_structure_get_string(s, "rate-control");
    const std::string control = rate_control ? rate_control : "";
    // rate-max falls back to rate-value, so VBR caps without a maximum get a peak equal to their
    // average.
    const int value = int_field(s, "rate-value", 2);
    const int max = int_field(s, "rate-max", value);
    const int gop = int_field(s, "gop-size", -1);
    gst_util_set_object_arg(G_OBJECT(encoder), "speed-preset", "ultrafast");
    gst_util_set_object_arg(G_OBJECT(encoder), "tune", "zerolatency");
    // Without a positive gop-size the encoder keeps its own default key frame distance.
    if (gop > 0)
        g_object_set(encoder, "key-int-max", static_cast<guint>(gop), nullptr);
    std::string options = h265 ? "log-level=error" : "";
    // Joins options with colons. H.265 starts with one option, so the result there is
    // "log-level=error:vbv-maxrate=2000:vbv-bufsize=2000" for a rate-value of 2.
    const auto add_option = [&](const std::string& option)
    { options += (options.empty() ? "" : ":") + option; };
    // Under CONSTQP rate-value is a quantizer and not a rate. x265enc takes it directly as qp,
    // while x264enc uses its quantizer for this only in the "quant" pass mode.
    if (control == "CONSTQP")
    {
        if (h265)
            g_object_set(encoder, "qp", value, nullptr);
        else
        {
            gst_util_set_object_arg(G_OBJECT(encoder), "pass", "quant");
            g_object_set(encoder, "quantizer", static_cast<guint>(value), nullptr);
        }
    }
    else
    {
        // The caps give megabits per second and the encoders take kilobits, so 2 becomes 2000. For
        // VBR with rate-value 2 and rate-max 4, bitrate is 2000 and the peak 4000; any other
        // control keeps the peak at the bitrate. A buffer of the same number holds one second at
        // peak rate.
        const guint kbits = static_cast<guint>(value) * 1000;
        g_object_set(encoder, "bitrate", kbits, nullptr);
        const guint peak = control == "VBR" ? static_cast<guint>(max) * 1000 : kbits;
        add_option("vbv-maxrate=" + std::to_string(peak));
        add_option("vbv-bufsize=" + std::to_string(peak));
    }
    g_object_set(encoder, "option-string", options.c_str(), nullptr);
    return encoder;
}

// queue ! videoscale ! videoconvert ! raw caps ! encoder [! parser] !
// byte-stream caps] ! capssetter (the peer's fields) -> the output's ghost pad.
bool build_output(Kld_stitch* self, Output& output)
{
    // An unlinked pad has no peer to ask and the query answers ANY, which is rejected below. Each
    // requested pad must therefore be linked before the element starts.
    GstCaps* wanted = gst_pad_peer_query_caps(output.ghost, nullptr);
    if (!wanted || gst_caps_is_empty(wanted) || gst_caps_is_any(wanted))
    {
        if (wanted)
            gst_caps_unref(wanted);
        return false;
    }
    // Only the first structure of the peer's caps counts, and fixating turns a range or list in it
    // into one value. gst_caps_fixate takes over the copy, so only wanted is released separately.
    GstCaps* fixed = gst_caps_fixate(gst_caps_copy_nth(wanted, 0));
    gst_caps_unref(wanted);
    // Points into fixed, which must therefore stay alive until make_encoder has read the
    // structure.
    const GstStructure* s = gst_caps_get_structure(fixed, 0);
    const std::string media = gst_structure_get_name(s);
    const int width = int_field(s, "width", 640);
    const int height = int_field(s, "height", 360);

    GstElement* queue = make("queue");
    GstElement* scale = make("videoscale");
    GstElement* convert = make("videoconvert");
    GstElement* raw = make("capsfilter");
    GstElement* encoder = make_encoder(s);
    GstElement* parser = media == "video/x-h264" ? make("h264parse")
                         : media == "video/x-h265" ? make("h265parse")
                                                    : nullptr;
    GstElement* setter = make("capssetter");
    if (!queue || !scale || !convert || !raw || !encoder || !setter || (media != "image/jpeg" && !parser))
    {
        gst_caps_unref(fixed);
        return false;
    }
    GstCaps* raw_caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                            width, "height", G_TYPE_INT, height, nullptr);
    g_object_set(raw, "caps", raw_caps, nullptr);
    gst_caps_unref(raw_caps);
    // Each queue gives its output a thread of its own. Leaky mode 2 discards the oldest buffers
    // when the queue is full, so a slow encoder loses frames instead of blocking the tee and with
    // it the other outputs.
    g_object_set(queue, "max-size-buffers", 4u, "leaky", 2, nullptr);
    // The encoders do not put fields such as rate-control or gop-size on their caps, and the peer
    // filters on them. Joining without replacing adds those fields and keeps what the encoder
    // negotiated, such as its stream format.
    g_object_set(setter, "caps", fixed, "join", TRUE, "replace", FALSE, nullptr);
    gst_caps_unref(fixed);
    // Elements must share a parent before they can be linked, so adding comes first; the bin takes
    // ownership here.
    gst_bin_add_many(GST_BIN(self), queue, scale, convert, raw, encoder, setter, nullptr);
    bool linked = gst_element_link_many(self->tee, queue, scale, convert, raw, encoder, nullptr);
    if (parser)
    {
        // Annex B access units, as a stream dumped to a file is read.
        GstElement* byte_stream = make("capsfilter");
        GstCaps* stream_caps = gst_caps_new_simple(media.c_str(), "stream-format", G_TYPE_STRING, "byte-stream",
                                                   "alignment", G_TYPE_STRING, "au", nullptr);
        g_object_set(byte_stream, "caps", stream_caps, nullptr);
        gst_caps_unref(stream_caps);
        // -1 repeats the parameter sets before every IDR frame, so a reader can start decoding at
        // any of them.
        g_object_set(parser, "config-interval", -1, nullptr);
        gst_bin_add_many(GST_BIN(self), parser, byte_stream, nullptr);
        linked = linked && gst_element_link_many(encoder, parser, byte_stream, setter, nullptr);
    }
    else
        linked = linked && gst_element_link(encoder, setter);
    GstPad* target = gst_element_get_static_pad(setter, "src");
    linked = linked && gst_ghost_pad_set_target(GST_GHOST_PAD(output.ghost), target);
    // Drops the reference from gst_element_get_static_pad; the ghost pad keeps its own to the
    // target.
    gst_object_unref(target);
    output.built = linked;
    return linked;
}

// Called only while tee is null, so the frame rate is fixed by the properties as they stand at the
// first start.
bool build_source(Kld_stitch* self)
{
    self->source = make("videotestsrc");
    self->source_filter = make("capsfilter");
    self->tee = make("tee");
    if (!self->source || !self->source_filter || !self->tee)
        return false;
    g_object_set(self->source, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(self->source), "pattern", "ball");
    // The file form keeps this 15/1 whatever frame_rate says. Otherwise the property is converted,
    // 25.0 giving 25/1, and 0 is replaced by 20.
    gint numerator = 15;
    gint denominator = 1;
    if (!file_form(self))
        gst_util_double_to_fraction(self->frame_rate > 0 ? self->frame_rate : 20.0, &numerator, &denominator);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, 1280, "height", G_TYPE_INT, 640,
                                        "framerate", GST_TYPE_FRACTION, numerator, denominator, nullptr);
    g_object_set(self->source_filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(self), self->source, self->source_filter, self->tee, nullptr);
    if (!gst_element_link_many(self->source, self->source_filter, self->tee, nullptr))
        return false;
    // One probe ahead of the split counts each frame once, however many outputs there are, and a
    // stall stops all of them together.
    GstPad* tee_sink = gst_element_get_static_pad(self->tee, "sink");
    gst_pad_add_probe(tee_sink, GST_PAD_PROBE_TYPE_BUFFER, count_or_drop, self, nullptr);
    gst_object_unref(tee_sink);
    return true;
}

// Does nothing when the variable is unset or empty. Setting use-camera-clock and then frame_rate
// on a vrtarsier gives a line starting "vrtarsier set=use-camera-clock,frame_rate", followed by
// the current values, including those left at their defaults.
void report(Kld_stitch* self)
{
    const char* file = std::getenv("KELDO_TEST_STITCHING_REPORT");
    if (!file || !*file)
        return;
    // The line is put together in memory first and then appended, so earlier starts and other
    // elements keep their lines in the same file.
    std::ostringstream line;
    line << GST_OBJECT_NAME(gst_element_get_factory(GST_ELEMENT(self))) << " set=";
    for (std::size_t i = 0; i < self->set_order->size(); ++i)
        line << (i ? "," : "") << (*self->set_order)[i];
    line << " jpeg-data-format=" << *self->jpeg_data_format << " frame_rate=" << self->frame_rate
         << " pgr-write-file-location=" << *self->pgr_write_file_location
         << " pgr-read-file-location=" << *self->pgr_read_file_location
         << " use-camera-clock=" << (self->use_camera_clock ? "true" : "false")
         << " stitch-radiu=" << self->stitch_radiu << " flip-image=" << (self->flip_image ? "true" : "false")
         << " nadir-file-location=" << *self->nadir_file_location << " outputs=" << self->outputs->size() << "\n";
    std::ofstream(file, std::ios::app) << line.str();
}

// The work for a start is done before chaining up, because the parent's change_state is what takes
// the bin's children to the new state and they have to exist by then. Other transitions pass
// straight through.
GstStateChangeReturn kld_stitch_change_state(GstElement* element, GstStateChange transition)
{
    auto* self = reinterpret_cast<Kld_stitch*>(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED)
    {
        // Checked before anything is built, so a missing file fails the start with an error on the
        // bus and leaves the bin as it was.
        if (file_form(self) && !std::filesystem::exists(*self->pgr_read_file_location))
        {
            GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("No PGR file %s", self->pgr_read_file_location->c_str()),
                              (nullptr));
            return GST_STATE_CHANGE_FAILURE;
        }
        if (!self->tee && !build_source(self))
            return GST_STATE_CHANGE_FAILURE;
        for (auto& output : *self->outputs)
            if (!output.built && !build_output(self, output))
            {
                GST_ELEMENT_ERROR(element, CORE, NEGOTIATION, ("Cannot build an output"), (nullptr));
                return GST_STATE_CHANGE_FAILURE;
            }
        {
            // The restart ends a stall and notes that it has happened. The count goes back to 0 on
            // each start, so with stall 100 a run stopped after 60 frames does not shorten the
            // next one.
            const std::lock_guard<std::mutex> lock(*self->lock);
            if (self->stalling)
            {
                self->stalling = false;
                self->stalled_once = true;
            }
            self->frames = 0;
        }
        // Comes after the builds, so a start that failed above adds no line.
        report(self);
    }
    return parent_element_class->change_state(element, transition);
}

// Returning null makes the peer's link attempt fail, which is the effect of no-pads. Otherwise the
// pad gets no target yet, because the caps that decide its encoder are known only after linking;
// build_output sets the target. The name asked for by the caller is not used: with two outputs
// held, the next pad is src_2.
GstPad* kld_stitch_request_new_pad(GstElement* element, GstPadTemplate* templ, const gchar*, const GstCaps*)
{
    auto* self = reinterpret_cast<Kld_stitch*>(element);
    if (self->no_pads)
        return nullptr;
    const std::string name = "src_" + std::to_string(self->outputs->size());
    GstPad* ghost = gst_ghost_pad_new_no_target_from_template(name.c_str(), templ);
    // Activated before it is added, as GStreamer expects for a pad added to an element that may
    // already be running.
    gst_pad_set_active(ghost, TRUE);
    gst_element_add_pad(element, ghost);
    self->outputs->push_back(Output{ghost, false});
    return ghost;
}

// The entry is erased before the pad is removed, since removal may destroy the pad and a later
// start must not query a dangling pointer.
void kld_stitch_release_pad(GstElement* element, GstPad* pad)
{
    auto* self = reinterpret_cast<Kld_stitch*>(element);
    for (auto it = self->outputs->begin(); it != self->outputs->end(); ++it)
        if (it->ghost == pad)
        {
            self->outputs->erase(it);
            break;
        }
    gst_element_remove_pad(element, pad);
}

void kld_stitch_finalize(GObject* object)
{
    auto* self = reinterpret_cast<Kld_stitch*>(object);
    delete self->jpeg_data_format;
    delete self->pgr_write_file_location;
    delete self->pgr_read_file_location;
    delete self->nadir_file_location;
    delete self->set_order;
    delete self->outputs;
    delete self->lock;
    // Chains up after the members are gone so that GstBin and its ancestors can release their own
    // parts.
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

// Runs once for each element. Both environment variables are read here, so they must be set before
// the element is created; a property set later overrides them.
void kld_stitch_init(GTypeInstance* instance, gpointer)
{
    auto* self = reinterpret_cast<Kld_stitch*>(instance);
    self->jpeg_data_format = new std::string;
    // GLib does not apply the default of a plain read-write property by itself, so the defaults
    // here have to match those given in kld_stitch_class_init.
    self->frame_rate = 20.0;
    self->pgr_write_file_location = new std::string;
    self->pgr_read_file_location = new std::string;
    self->use_camera_clock = FALSE;
    self->stitch_radiu = 20.0;
    self->flip_image = FALSE;
    self->nadir_file_location = new std::string;
    const char* stall = std::getenv("KELDO_TEST_STITCHING_STALL");
    // Text that is not a number parses as 0, which means no stall.
    self->stall = stall ? static_cast<guint>(std::strtoul(stall, nullptr, 10)) : 0;
    const char* no_pads = std::getenv("KELDO_TEST_STITCHING_NO_PADS");
    // Only the exact text "1" turns the knob on; "true" leaves it off.
    self->no_pads = no_pads && std::string(no_pads) == "1";
    self->set_order = new std::vector<std::string>;
    self->outputs = new std::vector<Output>;
    self->source = nullptr;
    self->source_filter = nullptr;
    self->tee = nullptr;
    self->lock = new std::mutex;
    self->frames = 0;
    self->stalling = false;
    self->stalled_once = false;
}

void install_string(GObjectClass* klass, guint id, const char* name)
{
    g_object_class_install_property(
        klass, id, g_param_spec_string(name, name, name, "", static_cast<GParamFlags>(G_PARAM_READWRITE)));
}

// Runs once for each of the two types, with the class data from register_type as its second
// argument.
void kld_stitch_class_init(gpointer klass_pointer, gpointer tarsier)
{
    auto* klass = static_cast<Kld_stitch_class*>(klass_pointer);
    klass->tarsier = tarsier != nullptr;
    auto* object_class = G_OBJECT_CLASS(klass);
    auto* element_class = GST_ELEMENT_CLASS(klass);
    parent_element_class = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
    object_class->set_property = kld_stitch_set_property;
    object_class->get_property = kld_stitch_get_property;
    object_class->finalize = kld_stitch_finalize;
    element_class->change_state = kld_stitch_change_state;
    element_class->request_new_pad = kld_stitch_request_new_pad;
    element_class->release_pad = kld_stitch_release_pad;
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE);
    install_string(object_class, prop_jpeg_data_format, "jpeg-data-format");
    g_object_class_install_property(object_class, prop_frame_rate,
                                    g_param_spec_double("frame_rate", "frame_rate", "Frames per second", 0.0,
                                                        1000.0, 20.0, rw));
    // Only the camera and file type gets these properties, so setting "stitch-radiu" on vrpangolin
    // is reported by GLib as an unknown property, although the shared setter has a case for it.
    if (klass->tarsier)
    {
        install_string(object_class, prop_pgr_write_file_location, "pgr-write-file-location");
        install_string(object_class, prop_pgr_read_file_location, "pgr-read-file-location");
        g_object_class_install_property(
            object_class, prop_use_camera_clock,
            g_param_spec_boolean("use-camera-clock", "use-camera-clock", "File form when true", FALSE, rw));
        g_object_class_install_property(object_class, prop_stitch_radiu,
                                        g_param_spec_double("stitch-radiu", "stitch-radiu", "Metres", 0.0, 1e9,
                                                            20.0, rw));
        g_object_class_install_property(
            object_class, prop_flip_image,
            g_param_spec_boolean("flip-image", "flip-image", "Flip the image", FALSE, rw));
        install_string(object_class, prop_nadir_file_location, "nadir-file-location");
    }
    g_object_class_install_property(
        object_class, prop_stall,
        g_param_spec_uint("stall", "stall", "Frames before buffers stop once (0: never)", 0, G_MAXUINT, 0, rw));
    g_object_class_install_property(
        object_class, prop_no_pads,
        g_param_spec_boolean("no-pads", "no-pads", "Give no source pad", FALSE, rw));
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class,
                                          klass->tarsier ? "Tarsier stitching stand-in" : "Pangolin stitching stand-in",
                                          "Source/Video", "Test stand-in producing encoded test panoramas",
                                          "Keldo");
}

// The class data serves purely as a flag: any non-null pointer marks the type as tarsier, and it
// is never dereferenced. The two sizes make GLib allocate the extended class and instance structs
// instead of the plain GstBin ones.
GType register_type(const char* name, bool tarsier)
{
    const GTypeInfo info{sizeof(Kld_stitch_class), nullptr, nullptr, kld_stitch_class_init, nullptr,
                         tarsier ? reinterpret_cast<gpointer>(1) : nullptr, sizeof(Kld_stitch), 0,
                         kld_stitch_init, nullptr};
    return g_type_register_static(GST_TYPE_BIN, name, &info, static_cast<GTypeFlags>(0));
}

gboolean plugin_init(GstPlugin* plugin)
{
    // Function statics, so the type names are registered once even if plugin_init runs again in
    // the same process; GLib refuses a second static registration of a name.
    static GType tarsier = register_type("KldVrTarsierStandIn", true);
    static GType pangolin = register_type("KldVrPangolinStandIn", false);
    return gst_element_register(plugin, "vrtarsier", GST_RANK_NONE, tarsier) &&
           gst_element_register(plugin, "vrpangolin", GST_RANK_NONE, pangolin);
}

} // namespace

// GST_PLUGIN_DEFINE uses PACKAGE as the plugin's source name, so it has to be defined before the
// macro is expanded.
#define PACKAGE "keldo"
// The loader derives the descriptor symbol from the library's file name, so a shared build has to
// be named after keldostitchingstandin to be found.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, keldostitchingstandin,
                  "Test stand-ins for the Ladybug stitching elements", plugin_init, "0.1", "unknown", "Keldo",
                  "https://keldo.invalid/")

/*
 * Runs a GStreamer pipeline that receives a camera's video and hands it on, to a callback as
 * container messages or to an interpipesink. An input-selector chooses between the camera's branch
 * and an optional looping still image. The depayloader and parser are made only when the source
 * describes its streams: select-stream installs them, then pad-added links the source to them. A
 * failure of the branch switches the selector to the image, takes the branch down to NULL and
 * brings it up again once the pause from camera_ has passed; the next stream selection switches
 * back.
 */
#include "keldo/ext/gst/rtsp/client/gst_rtsp_client.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/ext/gst/link_elements.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/log/log_stream.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <gst/app/gstappsink.h>
#include <gst/pbutils/encoding-profile.h>

#include <array>
#include <cstring>
#include <iostream>
#include <limits>
#include <system_error>
#include <vector>

namespace keldo::ext::gst::rtsp::client
{
namespace
{

namespace pbc = keldo::pb::container::v1;

// Restart budget of the callback form: without limit.
constexpr int unlimited_restarts = -1;

// Where the frame rate is looked for first; videoinfo falls back on framerate when it yields
// nothing.
enum class Sdp_rate
{
    videoinfo,
    framerate,
};

// How one RTP encoding is unpacked. A null parser lets the depayloader feed the selector itself,
// and null caps link depayloader and parser without a filter.
struct Video_chain
{
    // Compared exactly, case included, with the encoding-name of the stream's caps.
    const char* encoding;
    const char* depayloader;
    const char* parser;
    const char* caps;
    Sdp_rate rate;
};
constexpr std::array<Video_chain, 4> video_chains{{
    {"H264", "rtph264depay", "h264parse", "video/x-h264,stream-format=byte-stream,alignment=au",
     Sdp_rate::videoinfo},
    {"H265", "rtph265depay", "h265parse", "video/x-h265,stream-format=byte-stream", Sdp_rate::videoinfo},
    {"MP4V-ES", "rtpmp4vdepay", nullptr, nullptr, Sdp_rate::framerate},
    {"JPEG", "rtpjpegdepay", "jpegparse", nullptr, Sdp_rate::framerate},
}};

// MediaCodecId values that choose the still image's encoding.
constexpr std::int32_t codec_mjpeg = 8;
constexpr std::int32_t codec_h264 = 28;
constexpr std::int32_t codec_hevc = 1211250229;

// Empty for a null structure, a missing field or one that is no string, so a comparison with the
// result simply fails.
std::string field_text(const GstStructure* structure, const char* field)
{
    const gchar* value = structure ? gst_structure_get_string(structure, field) : nullptr;
    return value ? value : "";
}

// The text of the description's frame rate as the depayloaders read it:
// "a=framerate", else "a=x-framerate" (the RTSP source hands that one over
// as "x-framerate").
const gchar* framerate_text(const GstStructure* structure)
{
    const gchar* text = gst_structure_get_string(structure, "a-framerate");
    return text ? text : gst_structure_get_string(structure, "x-framerate");
}

// The path if the file is there, else empty; an empty dummy_image_path_ makes build() leave the
// image branch out. A file that cannot be queried counts as absent instead of throwing.
std::string existing_path(const std::filesystem::path& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    return std::filesystem::exists(path, error) && !error ? path.string() : std::string();
}

// Looks one level up only: the bin itself and its direct children (source, depayloader, parser)
// count, an element nested deeper does not.
bool is_inside(GstObject* object, GstElement* bin)
{
    if (!object || !bin)
        return false;
    if (object == GST_OBJECT(bin))
        return true;
    GstObject* parent = gst_object_get_parent(object);
    const bool inside = parent == GST_OBJECT(bin);
    if (parent)
        gst_object_unref(parent);
    return inside;
}

// The pipeline's name; the receiver may be the first user of GStreamer in
// the process (a plugin's component in a test, say).
std::string pipeline_name()
{
    // Called for the base class's argument, so GStreamer is initialised before the base or a
    // member uses it.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    return "Rtsp Client";
}

} // namespace

// Either element may be null: that is a failed link like any other, and its name is left empty in
// the Warning.
bool link_element_pads(GstElement* upstream, const char* upstream_pad, GstElement* downstream,
                       const char* downstream_pad)
{
    if (upstream && downstream && gst_element_link_pads(upstream, upstream_pad, downstream, downstream_pad))
        return true;
    const auto name_of = [](GstElement* element)
    {
        if (!element)
            return std::string();
        gchar* name = gst_element_get_name(element);
        std::string text = name ? name : "";
        g_free(name);
        return text;
    };
    KELDO_LOG(Warning,
              keldo::format("Failed to link sink %s and source %s.", name_of(downstream), name_of(upstream)));
    return false;
}

// The parameters are moved from by the time camera_ is made, so it takes location_ and source_id_,
// which must be declared before it.
Gst_rtsp_client::Gst_rtsp_client(std::string name, std::string uri, std::optional<Credentials> credentials,
                                 std::string source_id, int restart_budget)
    : Pipeline_base(pipeline_name(), restart_budget), name_(std::move(name)), location_(std::move(uri)),
      credentials_(std::move(credentials)), source_id_(std::move(source_id)), with_callback_(false),
      camera_(location_, "Rtsp Client " + source_id_)
{
}

// name_ copies source_id before source_id_ moves from it, so name_ must stay declared first. The
// path of a dummy image that does not exist is dropped here.
Gst_rtsp_client::Gst_rtsp_client(std::string source_id, std::string location,
                                 std::optional<Credentials> credentials,
                                 const std::filesystem::path& dummy_image,
                                 std::optional<std::int32_t> dummy_image_codec, std::string stream_index,
                                 Sample_callback callback)
    : Pipeline_base(pipeline_name(), unlimited_restarts), name_(source_id), location_(std::move(location)),
      credentials_(std::move(credentials)), source_id_(std::move(source_id)),
      dummy_image_path_(existing_path(dummy_image)), dummy_image_codec_(dummy_image_codec),
      stream_index_(std::move(stream_index)), with_callback_(true),
      callback_(std::make_shared<const Sample_callback>(std::move(callback))),
      camera_(location_, "Rtsp Client " + source_id_)
{
}

Gst_rtsp_client::~Gst_rtsp_client()
{
    // Stopped here and not left to the base's destructor, which runs when the members that the
    // pipeline's callbacks use are already gone.
    Pipeline_base_impl::stop();
    stream_selected.disconnect_all_slots();
    clear_sample_callback();
}

// Swapped out under the lock but released after it, so that what the callback owns is not torn
// down while the mutex is held. A call already under way keeps its own reference and runs to its
// end.
void Gst_rtsp_client::clear_sample_callback()
{
    std::shared_ptr<const Sample_callback> dropped;
    {
        std::lock_guard<std::mutex> lock(callback_mutex_);
        std::swap(dropped, callback_);
    }
}

void Gst_rtsp_client::add_to_pipeline(GstElement* element)
{
    // The bin takes over the floating reference of a new element; the extra one taken here leaves
    // the member with a reference of its own until teardown().
    gst_bin_add(GST_BIN(pipeline()), GST_ELEMENT(gst_object_ref(element)));
}

// Without a source the bin stays empty and build() goes on, so a dummy image can still be shown.
GstElement* Gst_rtsp_client::make_rtsp_bin()
{
    GstElement* bin = gst_bin_new("rtsp_image_bin");
    GstElement* source = camera_.make_element("rtspsrc", 0);
    if (!source)
        return bin;
    if (credentials_)
        g_object_set(source, "user-id", credentials_->first.c_str(), "user-pw", credentials_->second.c_str(),
                     nullptr);
    g_signal_connect(source, "pad-added", G_CALLBACK(&Gst_rtsp_client::on_pad_added), this);
    // Emitted before the stream's pad is added, so the depayloader is in place when on_pad_added()
    // looks for it.
    g_signal_connect(source, "select-stream", G_CALLBACK(&Gst_rtsp_client::on_select_stream), this);
    gst_bin_add(GST_BIN(bin), source);
    return bin;
}

// A PNG file read over and over, decoded and encoded again as dummy_image_codec_ asks, with the
// result on the ghost pad "src" that build() links to the selector.
GstElement* Gst_rtsp_client::make_dummy_image_bin()
{
    KELDO_LOG_STREAM(Debug) << "Building dummy image pipeline" << std::endl;
    GstElement* bin = gst_bin_new("dummy_image_bin");
    GstElement* source = gst_element_factory_make("multifilesrc", "filesrc");
    GstElement* png_parser = gst_element_factory_make("pngparse", "pngparse");
    GstElement* decoder = gst_element_factory_make("pngdec", "pngdec");
    GstElement* queue = gst_element_factory_make("queue", "queue");
    GstElement* encoder = gst_element_factory_make("encodebin", "encodebin");
    if (!source || !png_parser || !decoder || !queue || !encoder)
    {
        KELDO_LOG(Warning, "Could not create rtsp source: failed to build the dummy image bin.");
        // None is in a bin yet: sinking the floating reference and then dropping it frees each
        // one.
        for (GstElement* element : {source, png_parser, decoder, queue, encoder})
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        // This bin has no "src" pad, so the link in build() counts as refused and build() fails.
        return bin;
    }
    g_object_set(source, "location", dummy_image_path_.c_str(), "loop", TRUE, nullptr);

    GstCaps* caps = nullptr;
    if (dummy_image_codec_)
    {
        // A codec id that is none of the three below gets raw video.
        const char* text = "video/x-raw,framerate=30/1";
        if (*dummy_image_codec_ == codec_mjpeg)
            text = "image/jpeg,framerate=30/1";
        else if (*dummy_image_codec_ == codec_h264)
            text = "video/x-h264,stream-format=byte-stream,alignment=au,framerate=30/1";
        else if (*dummy_image_codec_ == codec_hevc)
            text = "video/x-h265,stream-format=byte-stream,framerate=30/1";
        caps = gst_caps_from_string(text);
    }
    // The profile does not take over our reference to the caps, hence the unref. It must be set
    // before the queue is linked, since encodebin offers "video_0" only for a profile with video
    // in it.
    GstEncodingVideoProfile* profile = gst_encoding_video_profile_new(caps, nullptr, nullptr, 0);
    if (caps)
        gst_caps_unref(caps);
    g_object_set(encoder, "profile", profile, nullptr);
    g_object_unref(profile);

    gst_bin_add_many(GST_BIN(bin), source, png_parser, decoder, queue, encoder, nullptr);
    link_elements(source, png_parser);
    link_elements(png_parser, decoder);
    link_elements(decoder, queue);
    link_element_pads(queue, "src", encoder, "video_0");
    GstPad* encoded = gst_element_get_static_pad(encoder, "src");
    GstPad* ghost = gst_ghost_pad_new("src", encoded);
    if (encoded)
        gst_object_unref(encoded);
    if (ghost)
    {
        gst_pad_set_active(ghost, TRUE);
        gst_element_add_pad(bin, ghost);
    }
    return bin;
}

// Makes everything but the depayloader chain, which waits for the camera's description. After a
// failure the elements made so far stay in their members for teardown() to remove.
bool Gst_rtsp_client::build()
{
    if (location_.empty())
        return false;
    rtsp_bin_ = Retain_ptr<GstElement>::adopt(make_rtsp_bin());
    add_to_pipeline(rtsp_bin_.get());

    input_selector_ =
        Retain_ptr<GstElement>::adopt(gst_element_factory_make("input-selector", "input-selector"));
    if (!input_selector_)
    {
        KELDO_LOG(Warning, "Could not create rtsp source: failed to initialize input-selector plugin.");
        return false;
    }
    add_to_pipeline(input_selector_.get());

    if (!dummy_image_path_.empty())
    {
        dummy_image_bin_ = Retain_ptr<GstElement>::adopt(make_dummy_image_bin());
        add_to_pipeline(dummy_image_bin_.get());
        // Requested before the camera's branch asks for its pad, so the image has the selector's
        // first one, which on_bus_message() looks up by this name.
        GstPad* selector_pad = gst_element_request_pad_simple(input_selector_.get(), "sink_0");
        GstPad* image_pad = gst_element_get_static_pad(dummy_image_bin_.get(), "src");
        const GstPadLinkReturn result =
            selector_pad && image_pad ? gst_pad_link(image_pad, selector_pad) : GST_PAD_LINK_REFUSED;
        if (image_pad)
            gst_object_unref(image_pad);
        if (selector_pad)
            gst_object_unref(selector_pad);
        if (result != GST_PAD_LINK_OK)
        {
            KELDO_LOG_STREAM(Debug) << static_cast<int>(result) << std::endl;
            KELDO_LOG(Warning,
                      "Could not create rtsp source: failed to link dummy image bin to the input selector.");
            return false;
        }
    }

    GstElement* sink = nullptr;
    if (with_callback_)
    {
        appsink_ = Retain_ptr<GstElement>::adopt(gst_element_factory_make("appsink", "appsink"));
        if (!appsink_)
        {
            KELDO_LOG(Warning, "Could not create rtsp source: failed to initialize appsink plugin.");
            return false;
        }
        // The sink emits new-sample only with emit-signals on. Without async it does not hold up
        // the pipeline's change of state until a first buffer comes, and without sync it hands
        // samples over as they arrive and not by the clock.
        g_object_set(appsink_.get(), "emit-signals", TRUE, "async", FALSE, "sync", FALSE, nullptr);
        g_signal_connect(appsink_.get(), "new-sample", G_CALLBACK(&Gst_rtsp_client::on_new_sample), this);
        sink = appsink_.get();
    }
    else
    {
        interpipesink_ =
            Retain_ptr<GstElement>::adopt(gst_element_factory_make("interpipesink", "interpipesink"));
        if (!interpipesink_)
        {
            KELDO_LOG(Warning, "Could not create rtsp source: failed to initialize interpipesink plugin.");
            return false;
        }
        // The element's name is what an interpipesrc listens to, so readers find this stream by
        // name_.
        g_object_set(interpipesink_.get(), "name", name_.c_str(), nullptr);
        sink = interpipesink_.get();
    }
    // Both elements must be in the same pipeline before they can be linked.
    add_to_pipeline(sink);
    link_elements(input_selector_.get(), sink);
    return true;
}

// Undoes build() and install_depayloader(), and copes with a pipeline only partly built. The
// element members end up null, which lets a later run make the chain anew, as
// install_depayloader() creates only what is missing.
void Gst_rtsp_client::teardown()
{
    // Comes first, so that no timer starts a branch that is being taken apart.
    cancel_reconnect();
    GstBin* bin = GST_BIN(pipeline());
    for (auto* sink : {&appsink_, &interpipesink_})
        if (*sink)
        {
            // An element must be in NULL before its last reference goes, so each is stopped before
            // it is removed.
            gst_element_set_state(sink->get(), GST_STATE_NULL);
            gst_bin_remove(bin, sink->get());
            sink->reset();
        }
    if (rtsp_bin_)
    {
        gst_element_set_state(rtsp_bin_.get(), GST_STATE_NULL);
        // Removed before the elements behind it, as the pad's target belongs to one of them.
        if (ghost_pad_)
            gst_element_remove_pad(rtsp_bin_.get(), ghost_pad_.get());
        for (auto* element : {&depayloader_, &parser_})
            if (*element)
            {
                gst_element_set_state(element->get(), GST_STATE_NULL);
                gst_bin_remove(GST_BIN(rtsp_bin_.get()), element->get());
                element->reset();
            }
        gst_bin_remove(bin, rtsp_bin_.get());
    }
    ghost_pad_.reset();
    rtsp_bin_.reset();
    if (input_selector_)
    {
        gst_element_set_state(input_selector_.get(), GST_STATE_NULL);
        // Dropping the reference does not free a requested pad; the selector has to be told to
        // give it up.
        if (selector_sink_1_)
            gst_element_release_request_pad(input_selector_.get(), selector_sink_1_.get());
        gst_bin_remove(bin, input_selector_.get());
    }
    selector_sink_1_.reset();
    input_selector_.reset();
    if (dummy_image_bin_)
    {
        gst_element_set_state(dummy_image_bin_.get(), GST_STATE_NULL);
        gst_bin_remove(bin, dummy_image_bin_.get());
    }
    dummy_image_bin_.reset();
}

bool Gst_rtsp_client::from_rtsp_branch(GstMessage* message) const
{
    return is_inside(GST_MESSAGE_SRC(message), rtsp_bin_.get());
}

// Watches the camera's branch: a failure shows the image and leads to the restart, and a branch
// found at rest in NULL is brought up. Warnings and the end of the stream count as failures just
// as errors do.
bool Gst_rtsp_client::on_bus_message(GstMessage* message)
{
    if (stopping() || !rtsp_bin_)
        return false;
    switch (GST_MESSAGE_TYPE(message))
    {
    case GST_MESSAGE_STATE_CHANGED:
    {
        GstState state = GST_STATE_VOID_PENDING;
        GstState pending = GST_STATE_VOID_PENDING;
        // A state change of whatever element prompts this look at the branch; the zero timeout
        // makes it a query that does not wait.
        gst_element_get_state(rtsp_bin_.get(), &state, &pending, 0);
        if (state == GST_STATE_NULL && pending == GST_STATE_VOID_PENDING)
            bring_rtsp_branch_up();
        return true;
    }
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
    case GST_MESSAGE_EOS:
        if (!from_rtsp_branch(message))
            return false;
        if (input_selector_)
        {
            GstPad* image = gst_element_get_static_pad(input_selector_.get(), "sink_0");
            if (image)
            {
                // With a dummy image linked, the output shows it from here until
                // install_depayloader() selects the camera again.
                g_object_set(input_selector_.get(), "active-pad", image, nullptr);
                gst_object_unref(image);
            }
        }
        // The time and the pause are both set before the change to NULL, because
        // bring_rtsp_branch_up() measures by them.
        last_failure_ = std::chrono::steady_clock::now();
        failure_pause_ = camera_.failed();
        gst_element_set_state(rtsp_bin_.get(), GST_STATE_NULL);
        // The bin's own change to NULL may have been posted already.
        bring_rtsp_branch_up();
        return true;
    default:
        return false;
    }
}

// Starts the branch now if the pause is over, else later by a timer. While a timer is pending
// further calls do nothing, so several messages of one failure do not pile up attempts.
void Gst_rtsp_client::bring_rtsp_branch_up()
{
    if (reconnect_source_)
        return;
    const auto since = std::chrono::steady_clock::now() - last_failure_;
    if (since >= failure_pause_)
    {
        // Follows whatever state the pipeline is in instead of forcing one on the branch.
        gst_element_sync_state_with_parent(rtsp_bin_.get());
        return;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(failure_pause_ - since);
    // 300 ms into a pause of 1000 ms the timer is set to 701 ms: the cast drops fractions, and the
    // extra millisecond keeps the timer from firing before the pause is over.
    reconnect_source_ = g_timeout_source_new(static_cast<guint>(wait.count()) + 1);
    g_source_set_callback(reconnect_source_, &Gst_rtsp_client::on_reconnect_due, this, nullptr);
    g_source_attach(reconnect_source_, main_context());
}

gboolean Gst_rtsp_client::on_reconnect_due(gpointer self)
{
    auto* client = static_cast<Gst_rtsp_client*>(self);
    // Clears reconnect_source_ as well, so the next failure can set a timer of its own.
    client->cancel_reconnect();
    if (!client->stopping() && client->rtsp_bin_)
    {
        GstState state = GST_STATE_VOID_PENDING;
        GstState pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(client->rtsp_bin_.get(), &state, &pending, 0);
        // Only a branch still at rest in NULL is started; one that runs already or is changing
        // state is left alone.
        if (state == GST_STATE_NULL && pending == GST_STATE_VOID_PENDING)
            gst_element_sync_state_with_parent(client->rtsp_bin_.get());
    }
    return G_SOURCE_REMOVE;
}

void Gst_rtsp_client::cancel_reconnect()
{
    // Destroying takes the timer off its context, and the unref gives back the reference held
    // since it was made. The exchange makes a second call do nothing.
    if (GSource* source = std::exchange(reconnect_source_, nullptr))
    {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

std::optional<double> Gst_rtsp_client::read_sdp_framerate(const GstStructure* structure)
{
    const gchar* text = framerate_text(structure);
    return text ? framerate_frame_rate(text) : std::nullopt;
}

// The rate read from the line is checked once more; one that checked_frame_rate() turns down gives
// none, and the caller falls back on the framerate fields.
std::optional<double> Gst_rtsp_client::read_sdp_videoinfo(const GstStructure* structure)
{
    const gchar* text = gst_structure_get_string(structure, "a-videoinfo");
    const auto rate = text ? videoinfo_frame_rate(text) : std::nullopt;
    return rate ? pb::checked_frame_rate(*rate) : std::nullopt;
}

// Builds the chain from depayloader to selector on the first call and reuses it on later ones, as
// after a reconnect, when only the selector is switched back and the states are brought in line.
bool Gst_rtsp_client::install_depayloader(const char* depayloader_factory, const char* parser_factory,
                                          const char* caps_text)
{
    GstBin* bin = GST_BIN(rtsp_bin_.get());
    if (!depayloader_)
    {
        depayloader_ = Retain_ptr<GstElement>::adopt(gst_element_factory_make(depayloader_factory, "depay"));
        if (!depayloader_)
        {
            KELDO_LOG(Warning, "Could not create rtsp source: failed to innitialize depay.");
            return false;
        }
        gst_bin_add(bin, GST_ELEMENT(gst_object_ref(depayloader_.get())));
        if (GstPad* sink = gst_element_get_static_pad(depayloader_.get(), "sink"))
        {
            // Placed on the sink pad, so the caps are corrected before the depayloader sees them.
            gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, on_depayloader_event, nullptr,
                              nullptr);
            gst_object_unref(sink);
        }
    }
    if (parser_factory && !parser_)
    {
        parser_ = Retain_ptr<GstElement>::adopt(gst_element_factory_make(parser_factory, "parse"));
        if (parser_)
        {
            gst_bin_add(bin, GST_ELEMENT(gst_object_ref(parser_.get())));
            if (caps_text)
            {
                GstCaps* caps = gst_caps_from_string(caps_text);
                link_elements_filtered(depayloader_.get(), parser_.get(), caps);
                gst_caps_unref(caps);
            }
            else
            {
                link_elements(depayloader_.get(), parser_.get());
            }
        }
    }
    // Null if the parser was wanted but could not be made: then no ghost pad is made, the link
    // counts as refused and the call fails.
    GstElement* feeding = parser_factory ? parser_.get() : depayloader_.get();
    if (!selector_sink_1_)
        selector_sink_1_ =
            Retain_ptr<GstPad>::adopt(gst_element_request_pad_simple(input_selector_.get(), "sink_1"));
    if (!ghost_pad_)
    {
        GstPad* target = feeding ? gst_element_get_static_pad(feeding, "src") : nullptr;
        GstPad* ghost = target ? gst_ghost_pad_new("src", target) : nullptr;
        if (target)
            gst_object_unref(target);
        GstPadLinkReturn result = GST_PAD_LINK_REFUSED;
        if (ghost)
        {
            // Held besides the bin's own reference, so that teardown() can still name the pad it
            // removes.
            ghost_pad_ = Retain_ptr<GstPad>::retain(ghost);
            gst_element_add_pad(rtsp_bin_.get(), ghost);
            gst_pad_set_active(ghost, TRUE);
            if (selector_sink_1_)
                result = gst_pad_link(ghost, selector_sink_1_.get());
        }
        if (result != GST_PAD_LINK_OK)
        {
            KELDO_LOG_STREAM(Debug) << static_cast<int>(result) << std::endl;
            KELDO_LOG(Warning, "Could not create rtsp source: failed to link depay to the input selector.");
            return false;
        }
    }
    // From here on the selector passes the camera's branch in place of the image.
    g_object_set(input_selector_.get(), "active-pad", selector_sink_1_.get(), nullptr);
    gst_pad_set_active(ghost_pad_.get(), TRUE);
    // Elements added to a running bin start in NULL and take no data until they follow its state.
    // Both are asked before the result is formed, so a failing depayloader does not keep the
    // parser from being synced.
    const bool depayloader_synced = gst_element_sync_state_with_parent(depayloader_.get());
    const bool parser_synced = !parser_ || gst_element_sync_state_with_parent(parser_.get());
    return depayloader_synced && parser_synced;
}

// Swaps a caps event for one whose frame rate has been checked; other events pass untouched.
GstPadProbeReturn Gst_rtsp_client::on_depayloader_event(GstPad*, GstPadProbeInfo* info, gpointer)
{
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    GstCaps* caps = nullptr;
    if (!event || GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    // The caps still belong to the event, hence the copy that is edited below.
    gst_event_parse_caps(event, &caps);
    if (!caps)
        return GST_PAD_PROBE_OK;
    // The depayloader reads the description's frame rate ("a-framerate",
    // else "x-framerate") with strtod, which takes "inf", "0x1A" and
    // "25 junk"; it reads the checked rate instead, as "a-framerate", or
    // none.
    GstCaps* checked = gst_caps_copy(caps);
    bool changed = false;
    for (guint i = 0; i < gst_caps_get_size(checked); ++i)
    {
        GstStructure* structure = gst_caps_get_structure(checked, i);
        // Read before the loop below removes the fields it comes from. A rate implies that one of
        // them was there, so changed is then true and the new caps are sent.
        const auto rate = read_sdp_framerate(structure);
        for (const char* field : {"a-framerate", "x-framerate", "a-x-framerate"})
            if (gst_structure_has_field(structure, field))
            {
                gst_structure_remove_field(structure, field);
                changed = true;
            }
        if (rate)
        {
            // GLib's size for the text of a double. The number is written with a point whatever
            // the locale, as in "12.5".
            gchar number[G_ASCII_DTOSTR_BUF_SIZE];
            gst_structure_set(structure, "a-framerate", G_TYPE_STRING,
                              g_ascii_dtostr(number, sizeof number, *rate), nullptr);
        }
    }
    if (!changed)
    {
        gst_caps_unref(checked);
        return GST_PAD_PROBE_OK;
    }
    // The new event holds its own reference to the caps. The probe's slot owns one event, so the
    // old one is released and the new one put in its place.
    GstEvent* replaced = gst_event_new_caps(checked);
    gst_caps_unref(checked);
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = replaced;
    return GST_PAD_PROBE_OK;
}

// Called for each stream of the description with that stream's caps. A video stream of a known
// encoding gets its chain here; TRUE accepts the stream either way.
gboolean Gst_rtsp_client::on_select_stream(GstElement*, guint, GstCaps* caps, gpointer self)
{
    auto* client = static_cast<Gst_rtsp_client*>(self);
    const guint count = caps ? gst_caps_get_size(caps) : 0;
    for (guint i = 0; i < count; ++i)
    {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        if (field_text(structure, "media") != "video" || !gst_structure_has_field(structure, "encoding-name"))
            continue;
        const std::string encoding = field_text(structure, "encoding-name");
        for (const Video_chain& chain : video_chains)
            if (encoding == chain.encoding &&
                client->install_depayloader(chain.depayloader, chain.parser, chain.caps))
            {
                // An H.264 or H.265 camera's "a=videoinfo" first; a rate
                // that "a=framerate" (or "a=x-framerate") names for any.
                std::optional<double> rate;
                if (chain.rate == Sdp_rate::videoinfo)
                    rate = read_sdp_videoinfo(structure);
                if (!rate)
                    rate = read_sdp_framerate(structure);
                // A description that names no usable rate leaves an earlier one standing.
                if (rate)
                    client->frame_rate_ = rate;
            }
    }
    client->stream_selected(true);
    return TRUE;
}

// Links the source's video pad to the depayloader. After a reconnect the source adds new pads, and
// the same depayloader takes the new one.
void Gst_rtsp_client::on_pad_added(GstElement*, GstPad* pad, gpointer self)
{
    auto* client = static_cast<Gst_rtsp_client*>(self);
    GstElement* parent = gst_pad_get_parent_element(pad);
    gchar* parent_name = parent ? gst_element_get_name(parent) : nullptr;
    // Matches the name that make_rtsp_bin() gave the source.
    const bool from_source = parent_name && std::strstr(parent_name, "rtspsrc");
    g_free(parent_name);
    if (parent)
        gst_object_unref(parent);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gchar* caps_text = caps ? gst_caps_to_string(caps) : nullptr;
    // RTP caps name the medium, as in media=(string)video, so a search of their text finds it; a
    // pad without caps is passed over.
    const bool video = caps_text && std::strstr(caps_text, "video");
    g_free(caps_text);
    if (caps)
        gst_caps_unref(caps);
    if (!from_source || !video || !client->depayloader_)
        return;
    GstPad* sink = gst_element_get_static_pad(client->depayloader_.get(), "sink");
    // A further video pad finds the sink taken and is left unlinked without a Warning.
    if (sink && !gst_pad_is_linked(sink) && gst_pad_link(pad, sink) != GST_PAD_LINK_OK)
        KELDO_LOG(Warning, "Could not link rtsp source");
    if (sink)
        gst_object_unref(sink);
}

GstFlowReturn Gst_rtsp_client::on_new_sample(GstElement* sink, gpointer self)
{
    GstSample* sample = nullptr;
    // The pulled sample is ours to release, which happens below whether or not its handling threw.
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (!sample)
        return GST_FLOW_OK;
    try
    {
        // An exception must not pass through the C code that emitted the signal, so it ends here:
        // the sample is dropped and the stream goes on.
        static_cast<Gst_rtsp_client*>(self)->handle_sample(sample);
    }
    catch (const std::exception& error)
    {
        KELDO_LOG(Warning, keldo::format("Rtsp Client: a sample was dropped: %s", std::string(error.what())));
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void Gst_rtsp_client::handle_sample(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer)
        return;
    keldo::cmp::builtin::Base_type_builder builder(stream_index_);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Unmapped however the handling ends, a callback's exception included.
    const std::unique_ptr<GstMapInfo, std::function<void(GstMapInfo*)>> mapped(
        &map, [buffer](GstMapInfo* info) { gst_buffer_unmap(buffer, info); });
    const std::uint64_t pts = GST_BUFFER_PTS(buffer);
    // A buffer without a decoding time gets its presentation time for both.
    const std::uint64_t dts = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : pts;
    builder.set_source_id(source_id_);
    // Copied out of the mapping, so the message can outlive the buffer.
    auto data = builder.add_data_bytes(std::string(reinterpret_cast<const char*>(map.data), map.size));
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false);
    data.add_time_coordinate(pts, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::Pts, false);
    data.add_time_coordinate(dts, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::Dts, false);
    auto metadata = data.mutable_metadata();
    // GStreamer's times are in nanoseconds: a frame 40 ms into the stream has the pts 40000000.
    metadata.set_time_base(1, 1000000000);
    if (GstCaps* caps = gst_sample_get_caps(sample))
        pb::caps_to_metadata(buffer, caps, metadata.metadata());
    // The description's rate, where it names one, over what the caps say.
    if (frame_rate_)
        metadata.metadata().set_framerate(*frame_rate_);
    auto message = std::make_shared<keldo::Reader_writer_safe<pbc::BaseType>>(builder.take_container());
    // The callback runs outside the lock on a reference of our own, so it may itself call
    // clear_sample_callback() without a deadlock and is not destroyed while it runs.
    std::shared_ptr<const Sample_callback> callback;
    {
        std::lock_guard<std::mutex> lock(callback_mutex_);
        callback = callback_;
    }
    if (callback && *callback)
        (*callback)(message);
}

} // namespace keldo::ext::gst::rtsp::client

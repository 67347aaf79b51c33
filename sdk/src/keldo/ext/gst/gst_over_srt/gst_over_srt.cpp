/*
 * Builds and runs a GStreamer graph that decodes two RTSP cameras and a PTZ picture, projects them
 * and serves two encoded streams over SRT. build() creates, adds and links what can be linked up
 * front; the pads that the RTSP sources and decoders add later are linked by the pad handlers,
 * which find their targets by element name. Cameras reach the outputs through interpipe sinks and
 * sources matched by name, so the name prefixes are a contract between the functions. Errors and
 * camera overruns lead to a READY state and a timer on the loop's context that sets PLAYING again;
 * end of stream ends the loop instead.
 */
#include "keldo/ext/gst/gst_over_srt/gst_over_srt.h"

#include "keldo/ext/gst/link_elements.h"
#include "keldo/log/logger.h"
#include "keldo/util/app/application_info.h"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>

namespace keldo::ext::gst::gst_over_srt
{
namespace
{

// The cameras' decoded frames are held to NV12 before the interpipe sinks; each output's
// converters then turn them into the RGBA of projector_input_caps at the same 2560x1920, so a
// change of size has to be made in both strings.
const std::string camera_caps = "video/x-raw(memory:NVMM),width=2560,height=1920,format=NV12";
const std::string projector_input_caps = "video/x-raw(memory:NVMM),format=RGBA,width=2560,height=1920";
const std::string ptz_caps = "video/x-raw(memory:NVMM),width=1920,height=1080,format=RGBA";
const std::string still_caps = "image/png,framerate=30/1";
// A PNG decoder never offers device memory: the PTZ converter makes it.
const std::string still_decoded_caps = "video/x-raw,format=RGBA";
// These two are only the tail of a caps string: build() puts the media type and format in front,
// once with RGBA for the projector's output and once with NV12 for the encoder's input.
const std::string lookout_size = "width=800,height=480,framerate=20/1";
const std::string panorama_size = "width=2560,height=1280,framerate=20/1";

// Links the two elements through a caps filter. A text that does not parse gives null caps, which
// is why the release below is guarded; the reference made here is dropped whether or not the link
// succeeds.
bool link_with(GstElement* upstream, const std::string& caps_text, GstElement* downstream)
{
    GstCaps* caps = gst_caps_from_string(caps_text.c_str());
    const bool linked = link_elements_filtered(upstream, downstream, caps);
    if (caps)
        gst_caps_unref(caps);
    return linked;
}

// Adds each element to the bin (the bin takes a reference of its own); stops
// at the first one that is missing or refused.
void add_elements(GstElement* pipeline, std::initializer_list<GstElement*> elements)
{
    for (GstElement* element : elements)
        if (!element || !gst_bin_add(GST_BIN(pipeline), element))
            return;
}

// The caps currently set on the pad as text, empty when none are set yet. Both the caps and the
// text are owned by this function and released before it returns.
std::string pad_caps_text(GstPad* pad)
{
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps)
        return {};
    gchar* text = gst_caps_to_string(caps);
    std::string result = text ? text : "";
    g_free(text);
    gst_caps_unref(caps);
    return result;
}

// The name of the element that owns the pad, empty when it has no parent. The pad handlers serve
// several cameras with one function and tell them apart by this name.
std::string parent_name(GstPad* pad)
{
    GstElement* parent = gst_pad_get_parent_element(pad);
    if (!parent)
        return {};
    gchar* name = gst_element_get_name(parent);
    std::string result = name ? name : "";
    g_free(name);
    gst_object_unref(parent);
    return result;
}

// The static "sink" pad of a named element in the pipeline, or none when the element or the pad is
// not found. The lookup hands out a reference to the element, released here; the pad carries its
// own reference, which passes to the result, so the pad stays valid after the element is released.
Retain_ptr<GstPad> sink_pad_of(GstElement* pipeline, const std::string& element_name)
{
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), element_name.c_str());
    if (!element)
        return {};
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_object_unref(element);
    return Retain_ptr<GstPad>::adopt(pad);
}

// An element of the factory under the name; none (with an Error line, and
// missing set) when the factory cannot make one.
Retain_ptr<GstElement> make_element(const std::string& factory, const std::string& name, bool& missing)
{
    auto element = Retain_ptr<GstElement>::adopt(gst_element_factory_make(factory.c_str(), name.c_str()));
    if (!element)
    {
        KELDO_LOG(Error,
                  keldo::format("GST over SRT pipeline: cannot create the element %s of the factory %s.",
                                name, factory));
        // Only ever set, not cleared, so that building can go on and log each element that cannot
        // be made before build() answers false.
        missing = true;
    }
    return element;
}

} // namespace

// Falls back to the system's temporary directory when there is no application info instance, so
// callers get a path in either case; whether the folder exists is not checked.
std::filesystem::path device_configuration_folder()
{
    const auto info = util::app::Application_info::instance();
    return (info ? info->data_directory() : std::filesystem::temp_directory_path()) / "gst_over_srt";
}

// The cameras are built from the members front_uri_ and rear_uri_, not from the parameters, which
// have been moved from by then. This relies on the URIs being declared before the cameras in the
// class, since members are initialized in declaration order.
Gst_over_srt::Gst_over_srt(int base_port, std::string front_uri, std::string rear_uri, bool ptz_present,
                           unsigned panorama_bitrate, unsigned panorama_iframe_interval)
    : Pipeline_base("Gst over srt streamer pipeline", 5), base_port_(base_port),
      front_uri_(std::move(front_uri)), rear_uri_(std::move(rear_uri)), ptz_present_(ptz_present),
      panorama_bitrate_(panorama_bitrate), panorama_iframe_interval_(panorama_iframe_interval),
      front_camera_(front_uri_, "GST over SRT front camera"),
      back_camera_(rear_uri_, "GST over SRT back camera")
{
}

Gst_over_srt::~Gst_over_srt()
{
    // Slots go first, so that an end of stream handled while the loop is being stopped does not
    // call a listener during destruction.
    ended.disconnect_all_slots();
    // The pad handlers and hooks use the branches: the loop ends first.
    Pipeline_base_impl::stop();
}

void Gst_over_srt::set_stream_drop(Output output, bool drop)
{
    // built_ is atomic and set after the last branch is filled, so a caller on another thread that
    // sees true also sees the finished valve pointers. A build that failed leaves it false and the
    // call has no effect.
    if (!built_)
        return;
    GstElement* valve = (output == Output::panorama ? panorama_ : lookout_).valve.get();
    if (valve)
        g_object_set(valve, "drop", drop ? TRUE : FALSE, nullptr);
}

// Fills the branch without adding or linking anything. The camera may be null only when the URI is
// empty, as in the PTZ call, because the RTSP path dereferences it. The result is true on both
// paths; a missing element is reported through missing_factory_.
bool Gst_over_srt::build_camera(Camera_branch& branch, const std::string& name, const std::string& uri,
                                rtsp::client::Camera_source* camera)
{
    // The camera's name is the suffix of each element name, as in "queue0_front". The outputs use
    // some of the same prefixes ("queue0_lookout"), and a bin refuses a second element of the same
    // name, so the suffixes must differ across cameras and outputs.
    const auto create = [&](const char* factory, const std::string& prefix)
    { return make_element(factory, prefix + name, missing_factory_); };
    if (uri.empty())
    {
        branch.interpipe_source = create("interpipesrc", "interpipesrc_");
        branch.queue = create("queue", "queue_");
        branch.decoder = create("decodebin", "decodebin_");
        branch.converter = create("nvvidconv", "nvvidconv_");
        return true;
    }
    branch.rtsp_source =
        Retain_ptr<GstElement>::adopt(camera->make_element(("rtspsrc_" + name).c_str(), 100u));
    if (!branch.rtsp_source)
    {
        KELDO_LOG(Error,
                  keldo::format("GST over SRT pipeline: cannot create the element %s of the factory rtspsrc.",
                                "rtspsrc_" + name));
        missing_factory_ = true;
    }
    branch.queue = create("queue", "queue_");
    branch.decoder = create("decodebin", "decodebin_");
    branch.tee = create("tee", "tee_");
    branch.queue0 = create("queue", "queue0_");
    branch.interpipe_sink0 = create("interpipesink", "interpipesink0_");
    branch.queue1 = create("queue", "queue1_");
    branch.interpipe_sink1 = create("interpipesink", "interpipesink1_");
    return true;
}

// Creates, configures and adds one output's elements; build() links them later. The codec is
// pasted into factory names: "h264" gives omxh264enc and rtph264pay, "h265" gives omxh265enc and
// rtph265pay. As in build_camera(), the result is true even when an element is missing, and
// missing_factory_ carries the failure.
bool Gst_over_srt::build_output(Output_branch& branch, const std::string& name, const std::string& codec,
                                const std::string& configuration_file, int srt_port)
{
    const auto create = [&](const std::string& factory, const std::string& prefix)
    { return make_element(factory, prefix + name, missing_factory_); };
    branch.interpipe_source0 = create("interpipesrc", "interpipesrc0_");
    branch.queue0 = create("queue", "queue0_");
    branch.converter0 = create("nvvidconv", "nvvidconv0_");
    branch.interpipe_source1 = create("interpipesrc", "interpipesrc1_");
    branch.queue1 = create("queue", "queue1_");
    branch.converter1 = create("nvvidconv", "nvvidconv1_");
    branch.projector = create("kldprjnv", "kldprjnv_");
    branch.transform = create("nvvidconv", "kldnvgltransform_");
    branch.encoder = create("omx" + codec + "enc", "encoder_");
    branch.queue = create("queue", "queue_");
    branch.payloader = create("rtp" + codec + "pay", "pay_");
    branch.valve = create("valve", "valve_");
    branch.srt_sink = create("srtserversink", "srtserversink_");
    for (GstElement* source : {branch.interpipe_source0.get(), branch.interpipe_source1.get()})
        if (source)
            g_object_set(source, "enable-sync", FALSE, nullptr);
    if (branch.projector)
    {
        // With a base port of 5000 this is port 5001, next to SRT ports 5002 for the lookout and
        // 5003 for the panorama. The address does not depend on the output, so both projectors are
        // given the same one.
        const std::string zmq_url = "tcp://127.0.0.1:" + std::to_string(base_port_ + 1);
        g_object_set(branch.projector.get(), "configuration-file", configuration_file.c_str(), "zmq-url",
                     zmq_url.c_str(), "scene", "scene0", nullptr);
    }
    // The interval of -1 makes the payloader send the codec's parameter sets with every IDR frame,
    // so a receiver that joins in the middle can start decoding. These are variadic arguments:
    // each value must have the property's own type, hence the signed -1 and the unsigned 1316u.
    if (branch.payloader)
        g_object_set(branch.payloader.get(), "config-interval", -1, "mtu", 1316u, nullptr);
    if (branch.valve)
        g_object_set(branch.valve.get(), "drop", FALSE, nullptr);
    if (branch.srt_sink)
    {
        const std::string uri = "srt://:" + std::to_string(srt_port);
        // A listener without a receiver drops what comes: waiting for one
        // would hold the output's whole chain, and a stop with it.
        g_object_set(branch.srt_sink.get(), "uri", uri.c_str(), "wait-for-connection", FALSE, nullptr);
    }
    add_elements(pipeline(),
                 {branch.interpipe_source0.get(), branch.queue0.get(), branch.converter0.get(),
                  branch.interpipe_source1.get(), branch.queue1.get(), branch.converter1.get(),
                  branch.projector.get(), branch.transform.get(), branch.encoder.get(), branch.queue.get(),
                  branch.payloader.get(), branch.valve.get(), branch.srt_sink.get()});
    return true;
}

// Wires the whole graph even after an element could not be made, and decides on success only at
// the end. The graph is built once; a later call on a built object only asks for PLAYING.
bool Gst_over_srt::build()
{
    if (built_)
    {
        gst_element_set_state(pipeline(), GST_STATE_PLAYING);
        return true;
    }
    GstElement* bin = pipeline();
    const auto camera = [&](Camera_branch& branch, const std::string& name, const std::string& uri,
                            rtsp::client::Camera_source& source)
    {
        build_camera(branch, name, uri, &source);
        // Neither the RTSP source nor the decoder has its output pad yet, so source to queue and
        // decoder to tee cannot be linked below. The handlers do it when the pads appear, and must
        // be connected before the pipeline starts.
        if (branch.rtsp_source)
            g_signal_connect(branch.rtsp_source.get(), "pad-added", G_CALLBACK(&Gst_over_srt::on_rtsp_pad),
                             this);
        if (branch.decoder)
            g_signal_connect(branch.decoder.get(), "pad-added", G_CALLBACK(&Gst_over_srt::on_decoder_pad),
                             this);
        add_elements(bin, {branch.rtsp_source.get(), branch.queue.get(), branch.decoder.get(),
                           branch.tee.get(), branch.queue0.get(), branch.interpipe_sink0.get(),
                           branch.queue1.get(), branch.interpipe_sink1.get()});
        link_elements(branch.queue.get(), branch.decoder.get());
        // The tee splits a camera into two paths, each with its own queue and so its own streaming
        // thread: sink 0 feeds the lookout and sink 1 the panorama.
        link_elements(branch.tee.get(), branch.queue0.get());
        link_with(branch.queue0.get(), camera_caps, branch.interpipe_sink0.get());
        link_elements(branch.tee.get(), branch.queue1.get());
        link_with(branch.queue1.get(), camera_caps, branch.interpipe_sink1.get());
    };
    camera(front_, "front", front_uri_, front_camera_);
    camera(back_, "back", rear_uri_, back_camera_);

    // Done with or without a PTZ camera, because the converter made here is the common end of both
    // picture sources: the PTZ decoder links to it in one case and the PNG decoder in the other.
    build_camera(ptz_, "ptz", "", nullptr);
    if (ptz_present_)
    {
        KELDO_LOG(Debug, "GST over SRT: PTZ is present");
        if (ptz_.interpipe_source)
            g_object_set(ptz_.interpipe_source.get(), "listen-to", "ptz_client", nullptr);
        if (ptz_.decoder)
            g_signal_connect(ptz_.decoder.get(), "pad-added", G_CALLBACK(&Gst_over_srt::on_decoder_pad),
                             this);
        add_elements(
            bin, {ptz_.interpipe_source.get(), ptz_.queue.get(), ptz_.decoder.get(), ptz_.converter.get()});
        // The chain stops at the decoder; on_decoder_pad() links it to the converter once the
        // decoder knows the stream and adds its pad.
        link_elements(ptz_.interpipe_source.get(), ptz_.queue.get());
        link_elements(ptz_.queue.get(), ptz_.decoder.get());
    }
    else
    {
        KELDO_LOG(Debug, "GST over SRT: PTZ is not present");
        still_source_ = make_element("multifilesrc", "filesrc_ptz", missing_factory_);
        still_parser_ = make_element("pngparse", "pngparse_ptz", missing_factory_);
        still_decoder_ = make_element("pngdec", "pngdec_ptz", missing_factory_);
        if (still_source_)
        {
            const std::string location = (device_configuration_folder() / still_image_name).string();
            g_object_set(still_source_.get(), "location", location.c_str(), "loop", TRUE, "do-timestamp",
                         TRUE, nullptr);
        }
        add_elements(bin,
                     {still_source_.get(), still_parser_.get(), still_decoder_.get(), ptz_.converter.get()});
        // The file source only delivers bytes, so the filter states that they are PNG and gives
        // the repeated still a rate of 30 frames per second.
        link_with(still_source_.get(), still_caps, still_parser_.get());
        link_elements(still_parser_.get(), still_decoder_.get());
        link_with(still_decoder_.get(), still_decoded_caps, ptz_.converter.get());
    }

    build_output(lookout_, "lookout", "h264", (device_configuration_folder() / "lookout.json").string(),
                 base_port_ + 2);
    // The names must match those build_camera() gives the interpipe sinks, prefix plus camera
    // name. Source 0 takes the front camera and source 1 the rear; the panorama below does the
    // same with the sinks numbered 1.
    for (auto [source, sink] : {std::pair{lookout_.interpipe_source0.get(), "interpipesink0_front"},
                                std::pair{lookout_.interpipe_source1.get(), "interpipesink0_back"}})
        if (source)
            g_object_set(source, "listen-to", sink, nullptr);
    if (lookout_.encoder)
        g_object_set(lookout_.encoder.get(), "insert-sps-pps", TRUE, "bitrate", 1000000u, nullptr);

    build_output(panorama_, "panorama", "h265", (device_configuration_folder() / "panorama.json").string(),
                 base_port_ + 3);
    for (auto [source, sink] : {std::pair{panorama_.interpipe_source0.get(), "interpipesink1_front"},
                                std::pair{panorama_.interpipe_source1.get(), "interpipesink1_back"}})
        if (source)
            g_object_set(source, "listen-to", sink, nullptr);
    if (panorama_.encoder)
        g_object_set(panorama_.encoder.get(), "bitrate", panorama_bitrate_, "iframeinterval",
                     panorama_iframe_interval_, nullptr);

    // Only the lookout projector gets the PTZ picture, so it has three inputs while the panorama
    // projector has two.
    link_with(ptz_.converter.get(), ptz_caps, lookout_.projector.get());

    for (auto [branch, size] : {std::pair{&lookout_, lookout_size}, std::pair{&panorama_, panorama_size}})
    {
        link_elements(branch->interpipe_source0.get(), branch->queue0.get());
        link_elements(branch->queue0.get(), branch->converter0.get());
        link_with(branch->converter0.get(), projector_input_caps, branch->projector.get());
        link_elements(branch->interpipe_source1.get(), branch->queue1.get());
        link_elements(branch->queue1.get(), branch->converter1.get());
        link_with(branch->converter1.get(), projector_input_caps, branch->projector.get());
        // For the lookout this reads
        // "video/x-raw(memory:NVMM),format=RGBA,width=800,height=480,framerate=20/1". The
        // transform after it changes only the format, to the NV12 asked for at the encoder, as
        // size and rate are the same on both sides.
        link_with(branch->projector.get(), "video/x-raw(memory:NVMM),format=RGBA," + size,
                  branch->transform.get());
        link_with(branch->transform.get(), "video/x-raw(memory:NVMM),format=NV12," + size,
                  branch->encoder.get());
        // The stream order here is encoder, payloader, queue, valve, sink, which differs from the
        // order in which build_output() adds them. With the valve last before the sink, a dropped
        // stream is still projected and encoded, and the other output is not affected.
        link_elements(branch->encoder.get(), branch->payloader.get());
        link_elements(branch->payloader.get(), branch->queue.get());
        link_elements(branch->queue.get(), branch->valve.get());
        link_elements(branch->valve.get(), branch->srt_sink.get());
    }
    if (missing_factory_)
        return false;
    built_ = true;
    return true;
}

// Links the video pad of an RTSP source to its camera's queue: a pad of "rtspsrc_front" goes to
// the sink of "queue_front". The source adds its pads anew each time it connects, so this also
// restores the link after a restart.
void Gst_over_srt::on_rtsp_pad(GstElement*, GstPad* pad, gpointer self)
{
    auto* pipeline = static_cast<Gst_over_srt*>(self);
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
        return;
    // RTP caps name the kind of stream, as in "application/x-rtp, media=(string)video"; an audio
    // or metadata pad stays unlinked. A pad without current caps gives an empty text and is passed
    // over too.
    if (pad_caps_text(pad).find("video") == std::string::npos)
        return;
    const std::string name = parent_name(pad);
    std::string target;
    for (const char* camera : {"front", "back", "ptz"})
        if (name.find(std::string("rtspsrc_") + camera) != std::string::npos)
        {
            target = std::string("queue_") + camera;
            break;
        }
    if (target.empty())
        return;
    if (auto sink = sink_pad_of(pipeline->pipeline(), target))
        gst_pad_link(pad, sink.get());
}

// Links a decoder's new pad to what follows it: the camera's tee, or the converter for PTZ. A pad
// of a decoder with another name is ignored.
void Gst_over_srt::on_decoder_pad(GstElement*, GstPad* pad, gpointer self)
{
    auto* pipeline = static_cast<Gst_over_srt*>(self);
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
        return;
    const std::string name = parent_name(pad);
    Retain_ptr<GstPad> target;
    if (name.find("decodebin_front") != std::string::npos)
        target = sink_pad_of(pipeline->pipeline(), "tee_front");
    else if (name.find("decodebin_back") != std::string::npos)
        target = sink_pad_of(pipeline->pipeline(), "tee_back");
    else if (name.find("decodebin_ptz") != std::string::npos)
    {
        KELDO_LOG(Debug, "GST over SRT: DECODEBIN PTZ");
        target = sink_pad_of(pipeline->pipeline(), "nvvidconv_ptz");
        if (target)
            if (GstPad* peer = gst_pad_get_peer(target.get()))
            {
                // A sink pad takes one peer at a time, so a pad still linked to the converter is
                // taken off first, or the link below would be refused. The peer comes with a
                // reference that has to be given back.
                gst_pad_unlink(peer, target.get());
                gst_object_unref(peer);
            }
    }
    else
        return;
    if (target)
        gst_pad_link(pad, target.get());
    KELDO_LOG(Debug, "GST over SRT: " + pad_caps_text(pad));
}

// A stop brings the pipeline down itself (the base's handling).
bool Gst_over_srt::on_error(GstMessage*)
{
    if (stopping())
        return false;
    restart_later();
    return true;
}

// Warnings count as handled in every case. Only an overrun reported by one of the two cameras,
// outside a stop, leads to a restart; other warnings leave the pipeline playing.
bool Gst_over_srt::on_warning(GstMessage*)
{
    if (!stopping() && (front_camera_.overran() || back_camera_.overran()))
        restart_later();
    return true;
}

// Takes the pipeline to READY and schedules its return to PLAYING. At most one timer exists at a
// time: if one is already waiting, only restart_due_ moves, and on_restart_due() notices that when
// the old timer fires.
void Gst_over_srt::restart_later()
{
    // READY, not NULL: the loop of the base ends on a NULL it did not
    // restart itself.
    gst_element_set_state(pipeline(), GST_STATE_READY);
    // The longest wish wins: with a reconnect interval of 2 s and cameras answering 2 s and 10 s,
    // the pause is 10 s. Both cameras are told of the failure, whichever one caused it.
    std::chrono::milliseconds pause = rtsp::client::reconnect_interval;
    for (rtsp::client::Camera_source* camera : {&front_camera_, &back_camera_})
        pause = std::max(pause, camera->failed());
    // An error that comes while a restart waits puts it off, never sooner.
    const auto due = std::chrono::steady_clock::now() + pause;
    restart_due_ = restart_source_ ? std::max(restart_due_, due) : due;
    if (!restart_source_)
        arm_restart(pause);
}

// Expects no timer to be waiting, since it overwrites restart_source_. The source is attached to
// the pipeline's own main context, so the callback runs on the loop thread, where the restart
// state may be touched without a lock.
void Gst_over_srt::arm_restart(std::chrono::steady_clock::duration wait)
{
    // The cast cuts off fractions, so one millisecond is added to keep the timer from firing
    // before the due time: 1500.7 ms becomes 1501 ms.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1;
    restart_source_ = g_timeout_source_new(static_cast<guint>(milliseconds));
    g_source_set_callback(restart_source_, &Gst_over_srt::on_restart_due, this, nullptr);
    g_source_attach(restart_source_, main_context());
}

gboolean Gst_over_srt::on_restart_due(gpointer self)
{
    auto* pipeline = static_cast<Gst_over_srt*>(self);
    // Releases the timer that is firing and clears the pointer, so that arm_restart() can store a
    // new one. Returning G_SOURCE_REMOVE on each path fits this, as waiting on uses a fresh
    // source.
    pipeline->cancel_restart();
    if (pipeline->stopping())
        return G_SOURCE_REMOVE;
    const auto now = std::chrono::steady_clock::now();
    // Suppose the timer was set for 5 s and a second error at 3 s moved the due time to 8 s: the
    // timer fires at 5 s, finds 3 s left and is armed again for those.
    if (now < pipeline->restart_due_)
        pipeline->arm_restart(pipeline->restart_due_ - now);
    else
        gst_element_set_state(pipeline->pipeline(), GST_STATE_PLAYING);
    return G_SOURCE_REMOVE;
}

void Gst_over_srt::cancel_restart()
{
    // Does nothing when no timer waits, so it may be called repeatedly. Destroying takes the
    // source off the context; the unref then gives up the reference held by restart_source_.
    if (GSource* source = std::exchange(restart_source_, nullptr))
    {
        g_source_destroy(source);
        g_source_unref(source);
    }
}

// The timer holds a plain pointer to this object, so it must not outlive the run of the pipeline.
void Gst_over_srt::teardown()
{
    cancel_restart();
}

// Unlike an error, an end of stream schedules no restart. The loop is told to end before the
// signal goes out, so listeners are called with the end already requested.
bool Gst_over_srt::on_eos(GstMessage*)
{
    end_loop();
    ended(false);
    return true;
}

} // namespace keldo::ext::gst::gst_over_srt

/*
 * Runs a GStreamer chain of camera source, converter, encoder, parser and appsink, and turns each
 * encoded buffer into a message for the callback. start builds the chain once and parks a loop
 * turn on a shared thread pool. Samples arrive on GStreamer's streaming thread, pass through
 * on_new_sample and handle_sample, and leave a time in last_sample_time_. check_alive, called from
 * another thread, compares that time with the clock and cycles the pipeline through READY after a
 * stall. A missing element does not throw: it logs a warning and sets failed_, which turns later
 * checks into no-ops.
 */
#include "nvargus_pipeline.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/gst/link_elements.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/media_message_builder.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace keldo::cmp::plg::nvargus
{

namespace
{

namespace pbc = keldo::pb::container::v1;
using Time = pbc::coordinates::Time;

// The longest wait for READY or NULL.
constexpr auto state_wait_bound = std::chrono::seconds(5);

// An element made from the factory with its floating reference sunk, so that
// the handle's reference is its own beside the pipeline's.
GstElement* make_element(const char* factory, const char* name)
{
    // The result is null if the factory is not installed; callers test for that and give up the
    // build.
    GstElement* element = gst_element_factory_make(factory, name);
    if (element)
        gst_object_ref_sink(element);
    return element;
}

// Takes the handle by reference and clears it, so a second release does nothing and a build that
// stopped halfway can be cleaned up by the same calls as a complete one.
template <typename T> void release(T*& handle, void (*unref)(T*))
{
    if (handle)
        unref(handle);
    handle = nullptr;
}

// Separate from release because gst_object_unref takes an untyped pointer and so does not match
// that template's function parameter.
void release_object(GstElement*& element)
{
    if (element)
        gst_object_unref(element);
    element = nullptr;
}

} // namespace

// The main loop's turn on the pool thread. Nothing is attached to the
// pipeline's main context, so the turn only occupies its thread until the
// pipeline ends it; a wait on a condition cannot lose an end that comes
// before the thread begins, as a quit before g_main_loop_run would be.
struct Nvargus_pipeline::Loop
{
    // The loop structure has its own reference to the context. A posted turn may keep this
    // structure alive after the pipeline has released main_context_.
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::mutex mutex;
    std::condition_variable ended;
    bool quit = false;

    ~Loop()
    {
        if (loop)
            g_main_loop_unref(loop);
        if (context)
            g_main_context_unref(context);
    }
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return quit; });
    }
    void end()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        ended.notify_all();
    }
};

Nvargus_pipeline::Nvargus_pipeline(std::string source_id, std::string stream_index, std::int32_t codec_id,
                                   Nvargus_camera_settings settings, std::uint32_t bitrate,
                                   Sample_callback callback, Clock clock)
    : source_id_(std::move(source_id)), stream_index_(std::move(stream_index)), codec_id_(codec_id),
      settings_(std::move(settings)), bitrate_(bitrate), callback_(std::move(callback)), clock_(std::move(clock))
{
}

Nvargus_pipeline::~Nvargus_pipeline()
{
    // The state change comes first: in NULL the streaming threads have stopped, so no sample
    // callback can use this object while the rest is taken apart.
    if (gst_is_initialized() && pipeline_)
    {
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        wait_for_state(GST_STATE_NULL);
    }
    // Has to precede the release of the pool. If this is the pool's last holder, the release waits
    // for the thread that is still inside run.
    if (main_loop_)
        main_loop_->end();
    pool_.reset();
    // The sink handle owns a reference, so the element still exists here and the handler that
    // carries this pointer can be removed from it.
    if (sink_)
        g_signal_handlers_disconnect_by_data(sink_, this);
    callback_ = nullptr;
    release_object(sink_);
    release(caps_, gst_caps_unref);
    release_object(parser_);
    release_object(encoder_);
    release_object(converter_);
    release_object(source_);
    release(main_context_, g_main_context_unref);
    release_object(pipeline_);
    main_loop_.reset();
}

std::int64_t Nvargus_pipeline::now() const
{
    // Nanoseconds. GLib's monotonic clock counts microseconds, so 2,000,000 from it becomes
    // 2,000,000,000. A clock given to the constructor has to use the same unit.
    return clock_ ? clock_() : g_get_monotonic_time() * 1000;
}

// Marks the pipeline as failed for good: start will not build again and check_alive does nothing.
// Recovery takes a new object.
bool Nvargus_pipeline::fail(const char* text)
{
    KELDO_LOG(Warning, text);
    failed_ = true;
    return false;
}

void Nvargus_pipeline::start()
{
    if (!pipeline_ && !failed_)
        build();
    // Without a loop, GStreamer itself could not be initialised. After a missing element the loop
    // does exist, and its turn is posted all the same.
    if (!main_loop_)
        return;
    // The copy captured by the posted turn keeps the loop alive even if this object is destroyed
    // before the turn has run.
    auto loop = main_loop_;
    // Held until the loop has ended: the last holder of the pool waits for
    // its threads, one of which runs the loop.
    pool_ = ext::bst::asio::Io_service_context::instance();
    pool_->post([loop] { loop->run(); });
}

void Nvargus_pipeline::build()
{
    GError* error = nullptr;
    // gst_init would end the whole process on failure. This variant reports it, and the error it
    // hands over has to be freed here.
    if (!gst_init_check(nullptr, nullptr, &error))
    {
        if (error)
            g_error_free(error);
        fail("Could not initialize nvargus camera grabber");
        return;
    }
    main_context_ = g_main_context_new();
    main_loop_ = std::make_shared<Loop>();
    main_loop_->context = g_main_context_ref(main_context_);
    main_loop_->loop = g_main_loop_new(main_context_, FALSE);

    pipeline_ = gst_pipeline_new("nvargus_streamer");
    if (!pipeline_)
    {
        fail("Could not create nvargus camera src pipeline: failed to initialize pipeline.");
        return;
    }
    gst_object_ref_sink(pipeline_);

    source_ = make_element("nvarguscamerasrc", "nvarguscamersrc");
    if (!source_)
    {
        fail("Could not create nvargus camera src pipeline: failed to initialize nvarguscamerasrc plugin.");
        return;
    }
    // g_object_set takes untyped variable arguments and reads each by the property's type, so the
    // casts have to match those types. The null pointer ends the list.
    g_object_set(source_, "sensor-id", static_cast<gint>(settings_.sensor_id), "wbmode",
                 static_cast<gint>(settings_.white_balance_mode), "saturation",
                 static_cast<gfloat>(settings_.saturation), "exposurecompensation",
                 static_cast<gfloat>(settings_.exposure_compensation), nullptr);
    if (!settings_.exposure_time_range.empty())
        g_object_set(source_, "exposuretimerange", settings_.exposure_time_range.c_str(), nullptr);
    if (!settings_.gain_range.empty())
        g_object_set(source_, "gainrange", settings_.gain_range.c_str(), nullptr);

    converter_ = make_element("nvvidconv", "nvvidconv");
    if (!converter_)
    {
        fail("Could not create nvargus camera src pipeline: failed to initialize nvvidconv plugin.");
        return;
    }
    sink_ = make_element("appsink", "appsink");
    if (!sink_)
    {
        fail("Could not createnvargus camera grabber: failed to innitialize sink. ");
        return;
    }
    // An appsink emits "new-sample" only when this is switched on. The handler is connected before
    // the pipeline plays, so it is there for the first sample.
    g_object_set(sink_, "emit-signals", TRUE, nullptr);
    g_signal_connect(sink_, "new-sample", G_CALLBACK(&Nvargus_pipeline::on_new_sample), this);

    const char* media_type = nullptr;
    const char* encoder_factory = nullptr;
    const char* parser_factory = nullptr;
    // Media type, encoder and parser must belong to the same codec. For hevc_codec they are
    // video/x-h265, omxh265enc and h265parse; a mixed set would not link under the caps made
    // below.
    if (codec_id_ == h264_codec)
    {
        media_type = "video/x-h264";
        encoder_factory = "omxh264enc";
        parser_factory = "h264parse";
    }
    else if (codec_id_ == hevc_codec)
    {
        media_type = "video/x-h265";
        encoder_factory = "omxh265enc";
        parser_factory = "h265parse";
    }
    else
        return;

    // A missing encoder or parser ends the build as a missing source does.
    encoder_ = make_element(encoder_factory, "encoder");
    if (!encoder_)
    {
        KELDO_LOG(Warning, format("Could not create nvargus camera src pipeline: failed to initialize %s plugin.",
                                  encoder_factory)
                               .str());
        failed_ = true;
        return;
    }
    g_object_set(encoder_, "bitrate", static_cast<guint>(bitrate_), nullptr);
    // Set only where the encoder class has such a property. The text is converted to the
    // property's own type, so no enum number is needed here.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(encoder_), "profile"))
        gst_util_set_object_arg(G_OBJECT(encoder_), "profile", "high");

    parser_ = make_element(parser_factory, "parser");
    if (!parser_)
    {
        KELDO_LOG(Warning, format("Could not create nvargus camera src pipeline: failed to initialize %s plugin.",
                                  parser_factory)
                               .str());
        failed_ = true;
        return;
    }
    // An interval of -1 repeats the parameter sets with every IDR frame, so a receiver that joins
    // late can begin decoding at the next one. Passthrough is disabled so that the parser really
    // processes the stream.
    g_object_set(parser_, "config-interval", -1, "disable-passthrough", TRUE, nullptr);
    // The "au" alignment is what makes one buffer at the sink one whole access unit, and thus one
    // message. Both links around the parser use these caps.
    caps_ = gst_caps_new_simple(media_type, "alignment", G_TYPE_STRING, "au", "stream-format", G_TYPE_STRING,
                                "byte-stream", nullptr);

    // Elements can be linked only once they share a parent, so they are added first. The bin takes
    // its own references beside those of the handles.
    gst_bin_add_many(GST_BIN(pipeline_), source_, converter_, encoder_, parser_, sink_, nullptr);
    if (!ext::gst::link_elements(source_, converter_) || !ext::gst::link_elements(converter_, encoder_) ||
        !ext::gst::link_elements_filtered(encoder_, parser_, caps_) ||
        !ext::gst::link_elements_filtered(parser_, sink_, caps_))
        return;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // Starts the stall count now. Left at an old value, the first check could restart a camera
    // that is still coming up.
    last_sample_time_ = now();
}

void Nvargus_pipeline::check_alive()
{
    if (pipeline_ && !failed_)
        restart_if_stalled();
}

void Nvargus_pipeline::restart_if_stalled()
{
    if (now() - last_sample_time_.load() < stall_limit_ns)
        return;
    KELDO_LOG(Warning, "No response from camera, retrying.");
    // Going down to READY ends the streaming, and PLAYING starts it anew with the same elements.
    // PLAYING is requested after the wait whether or not READY was reached in time.
    gst_element_set_state(pipeline_, GST_STATE_READY);
    wait_for_state(GST_STATE_READY);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // Gives the camera a full stall limit before the next attempt; otherwise the very next check
    // would restart it again.
    last_sample_time_ = now();
}

// Polls until the state is reached, the change fails or the bound of five seconds runs out. Only
// the first case returns true.
bool Nvargus_pipeline::wait_for_state(GstState state)
{
    const auto deadline = std::chrono::steady_clock::now() + state_wait_bound;
    while (std::chrono::steady_clock::now() < deadline)
    {
        GstState current = GST_STATE_VOID_PENDING;
        // The timeout is in nanoseconds, so 1000 is one microsecond and the call hardly blocks;
        // the pause between polls is the sleep of 1 ms below.
        const auto result = gst_element_get_state(pipeline_, &current, nullptr, 1000);
        if (current == state)
            return true;
        if (result == GST_STATE_CHANGE_FAILURE)
            return false;
        // Iterating needs ownership of the context. If another thread owns it, this round skips
        // the step. FALSE keeps the iteration from blocking past the deadline.
        if (main_context_ && g_main_context_acquire(main_context_))
        {
            g_main_context_iteration(main_context_, FALSE);
            g_main_context_release(main_context_);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

GstFlowReturn Nvargus_pipeline::on_new_sample(GstElement* sink, gpointer data)
{
    auto* self = static_cast<Nvargus_pipeline*>(data);
    GstSample* sample = nullptr;
    // The signal hands over a reference to the sample, which is released below on both the normal
    // and the exception path. No sample, as at end of stream, leaves the pointer null.
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample)
    {
        // This function is called from C code, through which a C++ exception must not pass.
        try
        {
            self->handle_sample(sample);
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not handle the nvargus sample: %s", e.what()).str());
        }
        gst_sample_unref(sample);
    }
    // The time is stored even if handling failed: the watchdog measures whether the camera
    // delivers, not whether messages could be made.
    self->last_sample_time_ = self->now();
    return GST_FLOW_OK;
}

void Nvargus_pipeline::handle_sample(GstSample* sample)
{
    // The caps are examined only until size and frame rate are known; after that the stored values
    // serve every sample.
    if (width_ == 0 || height_ == 0 || !frame_rate_known_)
        if (GstCaps* caps = gst_sample_get_caps(sample))
            if (const GstStructure* structure = gst_caps_get_structure(caps, 0))
            {
                if (width_ == 0 || height_ == 0)
                {
                    gint width = 0;
                    gint height = 0;
                    // Both sizes are stored together or not at all, so a message never combines a
                    // known width with a missing height.
                    if (gst_structure_get_int(structure, "width", &width) &&
                        gst_structure_get_int(structure, "height", &height) && width > 0 && height > 0)
                    {
                        width_ = static_cast<std::uint32_t>(width);
                        height_ = static_cast<std::uint32_t>(height);
                    }
                }
                gint numerator = 0;
                gint denominator = 0;
                if (!frame_rate_known_ &&
                    gst_structure_get_fraction(structure, "framerate", &numerator, &denominator) &&
                    denominator > 0)
                    if (const auto rate = keldo::ext::gst::pb::checked_frame_rate(
                            static_cast<double>(numerator) / denominator))
                    {
                        frame_rate_ = *rate;
                        frame_rate_known_ = true;
                    }
            }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer)
        return;
    builtin::Base_type_builder builder(stream_index_);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    builder.set_source_id(source_id_);
    // The bytes are copied into a string because map.data is valid only until the unmap that
    // follows.
    auto data = builder.add_data_bytes(std::string(reinterpret_cast<const char*>(map.data), map.size));
    gst_buffer_unmap(buffer, &map);
    const std::uint64_t pts = GST_BUFFER_PTS(buffer);
    // Without a decoding time the presentation time stands in: a PTS of 40,000,000 and no DTS give
    // 40,000,000 for both, which is 40 ms in the time base of 1/1000000000 set below.
    const std::uint64_t dts = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : pts;
    data.add_time_coordinate(builder.time_stamp(), Time::Grabber, Time::UtcEpoch, false)
        .add_time_coordinate(pts, Time::Grabber, Time::Pts, false)
        .add_time_coordinate(dts, Time::Grabber, Time::Dts, false);
    data.data_id(codec_id_, 0, width_, height_);
    auto metadata = data.mutable_metadata();
    // GStreamer flags a buffer that depends on earlier ones as a delta unit, so a key frame is one
    // without that flag.
    metadata.video()
        .codec_id(codec_id_)
        .pixel_format(0)
        .width(width_)
        .height(height_)
        .key_frame(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
    metadata.set_time_base(1, 1000000000);
    // A rate of zero is how GStreamer caps express a variable frame rate, so the field is then
    // left out.
    if (frame_rate_known_ && frame_rate_ != 0.0)
        metadata.frame_rate(frame_rate_);
    // Runs on the streaming thread and hands over the finished container; the pipeline takes no
    // further sample until the callback returns.
    if (callback_)
        callback_(std::make_shared<msg::Base_type_safe>(builder.take_container()));
}

} // namespace keldo::cmp::plg::nvargus

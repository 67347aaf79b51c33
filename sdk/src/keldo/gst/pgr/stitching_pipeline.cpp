/*
 * Runs a GStreamer pipeline in which one stitching element feeds one or two appsinks, and passes
 * the encoded frames on as messages. run builds the pipeline on its first call and puts its main
 * loop on a pool thread. Samples then travel from on_new_sample through handle_sample to
 * send_frame, which calls the sender of that output. Sample handling and tick share
 * last_activity_, from which tick decides whether to restart a silent pipeline. The destructor
 * stops the pipeline before the loop and releases its references last.
 */
#include "keldo/gst/pgr/stitching_pipeline.h"

#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/gst/link_elements.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"
#include "keldo/pb/container/v1/data/VideoCodecProperties.pb.h"

#include <limits>
#include <thread>

namespace keldo::gst::pgr
{

namespace
{

namespace pbc = keldo::pb::container::v1;
namespace pbd = pbc::data;

// Limits both the wait for a pipeline state and the wait for the main loop to end, so the
// destructor may go through two such waits. The warnings spell out "5 s" and have to change along
// with it.
constexpr auto state_bound = std::chrono::seconds(5);

// The steady clock never jumps when the system time is set, so a clock change cannot look like a
// silent camera.
std::int64_t steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Codec
{
    std::int32_t id;
    std::int32_t pixel_format;
};

// Takes the encoding as a plain integer, so a value outside the enumeration is possible; it is
// treated like h264. MJPEG is the one case described as 4:2:2, the others are 4:2:0.
Codec codec_of(std::int32_t encoding)
{
    switch (encoding)
    {
    case static_cast<std::int32_t>(Encoding_type::hevc):
        return {pbd::MediaCodecProperties::CODEC_ID_HEVC, pbd::VideoCodecProperties::PIX_FMT_YUV420P};
    case static_cast<std::int32_t>(Encoding_type::mjpeg):
        return {pbd::MediaCodecProperties::CODEC_ID_MJPEG, pbd::VideoCodecProperties::PIX_FMT_YUV422P};
    default:
        return {pbd::MediaCodecProperties::CODEC_ID_H264, pbd::VideoCodecProperties::PIX_FMT_YUV420P};
    }
}

// Callers pass the largest int32 as the limit, so 2147483648 throws although it would fit the
// returned type. A negative argument becomes a huge unsigned value and throws as well.
std::uint32_t checked_size(std::uint64_t value, std::uint64_t largest)
{
    if (value > largest)
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(value);
}

// Runs inside the loop it ends. G_SOURCE_REMOVE makes it a one-time source, whose removal also
// drops the loop reference it was given.
gboolean quit_loop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

// Outputs beyond the list share its last index: with {"3"} outputs 0 and 1 both get "3", with
// {"3", "5"} output 1 gets "5". The empty check must come first, as size() - 1 would wrap around
// at zero. The static string gives the returned reference something lasting to refer to.
const std::string& stream_index_of_output(const std::vector<std::string>& indices, std::size_t output)
{
    static const std::string none;
    if (indices.empty())
        return none;
    return indices[std::min(output, indices.size() - 1)];
}

// frame_counters_ takes its size from the member settings_, since the parameter has been moved
// from, so settings_ must be declared before it. There is one counter per output, starting at 0.
Stitching_pipeline::Stitching_pipeline(Stitching_element_setup setup, std::string source_id,
                                       std::vector<std::string> stream_indices, std::optional<double> frame_rate,
                                       std::vector<Stream_encoding_settings> settings,
                                       std::vector<Output_sender> senders)
    : setup_(std::move(setup)), source_id_(std::move(source_id)), stream_indices_(std::move(stream_indices)),
      frame_rate_(frame_rate), settings_(std::move(settings)), senders_(std::move(senders)),
      frame_counters_(settings_.size())
{
    for (auto& counter : frame_counters_)
        counter = 0;
}

Stitching_pipeline::~Stitching_pipeline()
{
    try
    {
        if (gst_is_initialized() && pipeline_)
        {
            // The pipeline goes to NULL first, which ends its streaming threads, so that no sample
            // callback uses this object or its Output entries while they are torn down.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            wait_for_state(GST_STATE_NULL);
        }
        if (loop_)
        {
            // Dispatched as soon as the loop runs, so a quit cannot come too early.
            GSource* quit = g_idle_source_new();
            // The source carries its own loop reference, released by the destroy notification, so
            // the callback stays valid independently of loop_.
            g_source_set_callback(quit, quit_loop, g_main_loop_ref(loop_),
                                  reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
            g_source_attach(quit, context_);
            g_source_unref(quit);
            // The future is valid only if run has posted the loop; otherwise there is nothing to
            // wait for. After a timeout the posted task still holds its own loop reference, so the
            // releases below do not free a loop that is running.
            if (loop_done_.valid() && loop_done_.wait_for(state_bound) != std::future_status::ready)
                KELDO_LOG(Warning, "The stitching pipeline's main loop did not end within 5 s.");
        }
    }
    catch (const std::exception& error)
    {
        KELDO_LOG(Error, std::string("Could not stop the stitching pipeline: ") + error.what());
    }
    // The holder's own reference; once added, the pipeline holds another.
    if (element_)
        gst_object_unref(element_);
    if (context_)
        g_main_context_unref(context_);
    if (pipeline_)
        gst_object_unref(pipeline_);
    if (loop_)
        g_main_loop_unref(loop_);
}

std::optional<double> Stitching_pipeline::frame_rate() const
{
    // handle_sample may set the rate on a streaming thread while another thread asks for it.
    const std::lock_guard<std::mutex> lock(frame_rate_mutex_);
    return frame_rate_;
}

// Can be called repeatedly: an existing pipeline or an earlier failure prevents another build, and
// a valid loop_done_ shows that the loop has already been posted.
void Stitching_pipeline::run()
{
    if (!pipeline_ && !failed_)
        build();
    if (!loop_ || loop_done_.valid())
        return;
    auto done = std::make_shared<std::promise<void>>();
    loop_done_ = done->get_future();
    GMainLoop* loop = g_main_loop_ref(loop_);
    pool_ = ext::bst::asio::Io_service_context::instance();
    // The task captures a loop reference and the promise but not this object, so it can outlive
    // it. The promise is fulfilled last, when the thread has finished with the loop and its
    // context.
    pool_->post(
        [loop, done]
        {
            g_main_context_push_thread_default(g_main_loop_get_context(loop));
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(g_main_loop_get_context(loop));
            g_main_loop_unref(loop);
            done->set_value();
        });
}

// failed_ stays set afterwards, so run does not build again and tick leaves the pipeline alone.
void Stitching_pipeline::fail(const std::string& text)
{
    KELDO_LOG(Warning, text);
    failed_ = true;
}

void Stitching_pipeline::build()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error))
    {
        g_clear_error(&error);
        fail("Could not initialize pangolin pipeline");
        return;
    }
    // A context of its own keeps this pipeline's sources apart from the process-wide default
    // context.
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    pipeline_ = gst_pipeline_new("pangolin_streamer");
    if (!pipeline_)
    {
        fail(setup_.pipeline_failure);
        return;
    }
    // New GStreamer objects carry a floating reference; sinking it makes this object an owner,
    // which is what the unref in the destructor counts on. The same goes for element_, which
    // adding to the pipeline would otherwise take over.
    gst_object_ref_sink(pipeline_);
    element_ = gst_element_factory_make(setup_.factory.c_str(), setup_.factory.c_str());
    if (!element_)
    {
        fail(setup_.element_failure);
        return;
    }
    gst_object_ref_sink(element_);
    setup_.set_properties(element_);
    // Without settings there is no output to make: the element is not added and the pipeline is
    // not started here.
    if (settings_.empty())
        return;
    if (!add_output(0, "appsink", "Could not create pangolin pipeline: failed to innitialize sink. "))
        return;
    if (settings_.size() == 2 &&
        !add_output(1, "appsink2", "Could not create pangolin pipeline:  failed to innitialize sink. "))
        return;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // Starts the response timeout at this moment, so the camera gets the full period to deliver
    // its first frame.
    touch();
}

// Output 0 has to be added first, because that call also puts element_ into the pipeline, and
// elements need a common parent to be linked. False means that the sink could not be created or
// linked, and build then stops before PLAYING.
bool Stitching_pipeline::add_output(std::size_t index, const char* sink_name, const char* failure)
{
    GstElement* sink = gst_element_factory_make("appsink", sink_name);
    if (!sink)
    {
        fail(failure);
        return false;
    }
    // An appsink emits "new-sample" only when this property is on; it is off by default.
    g_object_set(sink, "emit-signals", TRUE, nullptr);
    // The signal keeps a raw pointer to the Output. Allocating each one separately keeps that
    // pointer valid when outputs_ grows for the second sink.
    outputs_.push_back(std::make_unique<Output>(Output{this, index}));
    g_signal_connect(sink, "new-sample", G_CALLBACK(on_new_sample), outputs_.back().get());
    if (index == 0)
        gst_bin_add_many(GST_BIN(pipeline_), element_, sink, nullptr);
    else
        gst_bin_add(GST_BIN(pipeline_), sink);
    GstCaps* caps = setup_.caps(settings_[index]);
    const bool linked = ext::gst::link_elements_filtered(element_, sink, caps);
    if (caps)
        gst_caps_unref(caps);
    return linked;
}

// Called from GStreamer's C code, which exceptions must not cross, so standard exceptions are
// logged here. The result is GST_FLOW_OK even then: one frame is lost but the stream goes on, and
// the arrival still counts as activity.
GstFlowReturn Stitching_pipeline::on_new_sample(GstElement* sink, gpointer output)
{
    const auto* out = static_cast<Output*>(output);
    try
    {
        out->owner->handle_sample(sink, out->index);
    }
    catch (const std::exception& error)
    {
        KELDO_LOG(Error, std::string("Could not send a stitched frame: ") + error.what());
        out->owner->touch();
    }
    return GST_FLOW_OK;
}

void Stitching_pipeline::handle_sample(GstElement* sink, std::size_t index)
{
    GstSample* sample = nullptr;
    // "pull-sample" hands over a reference that has to be released here, or gives null, for
    // instance at end of stream.
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    if (sample)
    {
        {
            // The lock ends with this block, before send_frame, which calls frame_rate() and locks
            // the same non-recursive mutex; holding it longer would deadlock.
            const std::lock_guard<std::mutex> lock(frame_rate_mutex_);
            // A rate that is already known, given at construction or found earlier, is kept.
            // Otherwise it comes from the sample's caps: 30000/1001 gives about 29.97. The
            // denominator check prevents a division by zero.
            if (!frame_rate_)
                if (GstCaps* caps = gst_sample_get_caps(sample); caps && gst_caps_get_size(caps) > 0)
                {
                    gint numerator = 0;
                    gint denominator = 0;
                    if (gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &numerator,
                                                   &denominator) &&
                        denominator > 0)
                        frame_rate_ = keldo::ext::gst::pb::checked_frame_rate(static_cast<double>(numerator) /
                                                                              denominator);
                }
        }
        if (GstBuffer* buffer = gst_sample_get_buffer(sample))
        {
            try
            {
                send_frame(sample, buffer, index);
            }
            catch (...)
            {
                // Releases the sample before the exception moves on to on_new_sample, which logs
                // it.
                gst_sample_unref(sample);
                touch();
                throw;
            }
        }
        gst_sample_unref(sample);
    }
    touch();
}

void Stitching_pipeline::send_frame(GstSample*, GstBuffer* buffer, std::size_t index)
{
    const auto& settings = settings_[index];
    const Codec codec = codec_of(settings.encoding_type);
    const std::string& stream_index = stream_index_of_output(stream_indices_, index);
    cmp::builtin::Base_type_builder builder(stream_index);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return;
    // Unmaps the buffer however the function is left, including when checked_size or a sender
    // throws.
    struct Unmap
    {
        GstBuffer* buffer;
        GstMapInfo* map;
        ~Unmap() { gst_buffer_unmap(buffer, map); }
    } unmap{buffer, &map};
    // Both sizes are checked before the counter goes up, so a frame refused for its size uses no
    // number.
    const auto width = checked_size(settings.width, std::numeric_limits<std::int32_t>::max());
    const auto height = checked_size(settings.height, std::numeric_limits<std::int32_t>::max());
    // The first frame of an output gets count 0. A frame without a sender is counted too, as the
    // sender is looked up only at the end.
    const std::uint64_t count = frame_counters_[index]++;
    builder.set_source_id(source_id_);
    // The string copies the mapped bytes, so the message does not depend on the buffer after it is
    // unmapped.
    auto data = builder.add_data_bytes(std::string(reinterpret_cast<const char*>(map.data), map.size));
    data.add_time_coordinate(builder.time_stamp(), pbc::coordinates::Time::Grabber,
                             pbc::coordinates::Time::UtcEpoch, false)
        .add_time_coordinate(count, pbc::coordinates::Time::Grabber, pbc::coordinates::Time::Count, false)
        .data_id(codec.id, codec.pixel_format, width, height);
    auto metadata = data.mutable_metadata();
    if (const auto rate = frame_rate())
        metadata.frame_rate(*rate);
    // GStreamer flags frames that depend on others as delta units, so a buffer without the flag is
    // a key frame.
    metadata.video()
        .key_frame(!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT))
        .codec_id(codec.id)
        .width(width)
        .height(height)
        .pixel_format(codec.pixel_format);
    auto container = builder.take_container();
    // A missing or empty sender is allowed; the frame is then dropped.
    if (index < senders_.size() && senders_[index])
        senders_[index](std::make_shared<cmp::msg::Base_type_safe>(std::move(container)));
}

void Stitching_pipeline::touch()
{
    last_activity_ = steady_now_ns();
}

// Nothing here schedules this check, so the owner has to call it repeatedly for a silent camera to
// be noticed.
void Stitching_pipeline::tick()
{
    if (!failed_ && pipeline_)
        check_camera_response();
}

// Restarts the pipeline by way of READY, which ends the current streaming, and waits for that
// state before asking for PLAYING again. The closing touch restarts the timeout, so a camera that
// stays silent is retried once per timeout period and not on each tick.
void Stitching_pipeline::check_camera_response()
{
    if (steady_now_ns() - last_activity_ < response_timeout_ns)
        return;
    KELDO_LOG(Warning, "No response from camera, retrying.");
    gst_element_set_state(pipeline_, GST_STATE_READY);
    wait_for_state(GST_STATE_READY);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    touch();
}

// Polls in steps of about 1 ms until the state is reached, the change fails or the time is up. The
// caller is not told which, and goes on in each case.
void Stitching_pipeline::wait_for_state(GstState state)
{
    const auto deadline = std::chrono::steady_clock::now() + state_bound;
    while (std::chrono::steady_clock::now() < deadline)
    {
        GstState current = GST_STATE_VOID_PENDING;
        const auto result = gst_element_get_state(pipeline_, &current, nullptr, GST_MSECOND);
        if (current == state || result == GST_STATE_CHANGE_FAILURE)
            return;
        // Acquiring fails while the pool thread runs the loop, and that thread then dispatches the
        // sources. When nobody owns the context, one non-blocking iteration here handles events
        // that would otherwise stay pending.
        if (context_ && g_main_context_acquire(context_))
        {
            g_main_context_iteration(context_, FALSE);
            g_main_context_release(context_);
        }
    }
    KELDO_LOG(Warning, std::string("The stitching pipeline did not reach ") + gst_element_state_get_name(state) +
                           " within 5 s.");
}

} // namespace keldo::gst::pgr

/*
 * Carries media between one GStreamer pipeline and the program's messages, in a direction fixed by
 * the mode. On the source side, samples heard by an interpipesrc reach an appsink and leave as
 * messages through message_signal. On the other side, push holds messages in a bounded deque and
 * feeds an appsrc, whose stream ends in an interpipesink. The loop thread calls build before
 * PLAYING and teardown at its end, while push comes from callers' threads, so a mutex guards the
 * elements, the deque and the caps flag.
 */
#include "keldo/ext/gst/interpipe/interpipe.h"

#include "keldo/ext/gst/link_elements.h"
#include "keldo/ext/gst/pb/message_memory.h"
#include "keldo/ext/gst/pb/metadata_conversion.h"
#include "keldo/ext/gst/pb/sample_message.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::ext::gst::interpipe
{

namespace
{

Retain_ptr<GstElement> make_element(const char* factory, const std::string& name)
{
    return Retain_ptr<GstElement>::adopt(gst_element_factory_make(factory, name.c_str()));
}

// What the build does with an element that could not be made: nothing.
void add_to(GstElement* pipeline, const Retain_ptr<GstElement>& element)
{
    if (element)
        gst_bin_add(GST_BIN(pipeline), element.get());
}

} // namespace

// The elements are made later, in build. A budget of 5 allows four restarts per loop thread: the
// counter falls to 4, 3, 2 and 1, and the fifth failure brings it to 0 and ends the loop.
Interpipe::Interpipe(std::int32_t mode, std::string name, std::string stream_indices, std::int32_t data_index)
    : Pipeline_base<keldo::run::Runnable>(std::string(), 5), mode_(mode), name_(std::move(name)),
      stream_indices_(std::move(stream_indices)), data_index_(data_index)
{
}

Interpipe::~Interpipe()
{
    // The appsink's thread calls into this object until the pipeline is down.
    stop();
    const std::lock_guard<std::mutex> lock(mutex_);
    // An element can outlive this object, for example in an end of stream send that was left to
    // finish by itself, and its handlers carry a plain pointer to this.
    for (Retain_ptr<GstElement>* element : {&appsrc_, &interpipesrc_, &appsink_})
        if (*element)
            g_signal_handlers_disconnect_by_data(element->get(), this);
    waiting_.clear();
}

bool Interpipe::build()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Each start runs build again, but the elements stay in the pipeline, so a second pass must
    // not add them twice.
    if (built_)
        return true;
    if (mode_ == source_side)
        build_source_side();
    else
        build_sink_side();
    caps_set_ = false;
    built_ = true;
    return true;
}

void Interpipe::build_source_side()
{
    interpipesrc_ = make_element("interpipesrc", name_ + "_src");
    source_queue_ = make_element("queue", "_src_queue");
    appsink_ = make_element("appsink", "_appsink");
    if (interpipesrc_)
        g_object_set(interpipesrc_.get(), "listen-to", (name_ + "_src").c_str(), "enable-sync", TRUE,
                     "is-live", TRUE, nullptr);
    if (appsink_)
    {
        // An appsink emits no new-sample unless asked to; appsrc emits its signals by default.
        g_object_set(appsink_.get(), "emit-signals", TRUE, nullptr);
        g_signal_connect(appsink_.get(), "new-sample", G_CALLBACK(&Interpipe::sv_new_sample), this);
    }
    // Elements must share a bin before they can be linked, so adding comes first.
    for (const auto* element : {&interpipesrc_, &source_queue_, &appsink_})
        add_to(pipeline(), *element);
    link_elements(interpipesrc_.get(), source_queue_.get());
    link_elements(source_queue_.get(), appsink_.get());
}

void Interpipe::build_sink_side()
{
    appsrc_ = make_element("appsrc", "_appsrc");
    sink_queue_ = make_element("queue", "_sink_queue");
    interpipesink_ = make_element("interpipesink", name_ + "_sink");
    if (appsrc_)
    {
        // Stamping buffers from the clock needs a stream that is measured in time.
        g_object_set(appsrc_.get(), "is-live", TRUE, "do-timestamp", TRUE, "format", GST_FORMAT_TIME,
                     nullptr);
        g_signal_connect(appsrc_.get(), "need-data", G_CALLBACK(&Interpipe::sv_need_data), this);
        g_signal_connect(appsrc_.get(), "enough-data", G_CALLBACK(&Interpipe::sv_enough_data), this);
    }
    for (const auto* element : {&appsrc_, &sink_queue_, &interpipesink_})
        add_to(pipeline(), *element);
    link_elements(appsrc_.get(), sink_queue_.get());
    link_elements(sink_queue_.get(), interpipesink_.get());
}

// Runs when the loop thread ends, not on a restart within it, so the backlog and the caps survive
// a restart but not a stop. The next start takes its caps from a new message.
void Interpipe::teardown()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.clear();
    caps_set_ = false;
}

std::size_t Interpipe::waiting() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.size();
}

bool Interpipe::listening() const
{
    Retain_ptr<GstElement> source;
    {
        // Only the reference is taken under the lock, so the state query does not hold up push.
        // The zero timeout makes it return at once; an element still on its way to PLAYING counts
        // as not listening.
        const std::lock_guard<std::mutex> lock(mutex_);
        source = interpipesrc_;
    }
    if (!source)
        return false;
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(source.get(), &state, nullptr, 0);
    return state == GST_STATE_PLAYING;
}

// The result tells whether this message entered the deque, not whether it was sent: the buffer
// pushed belongs to the oldest waiting message. A message refused because the deque is full can
// still send an older one, which makes room for the next call.
bool Interpipe::push(Message message)
{
    namespace pbc = keldo::pb::container::v1;
    Retain_ptr<GstElement> appsrc;
    Message oldest;
    bool admitted = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        appsrc = appsrc_;
        if (!appsrc)
        {
            KELDO_LOG(Debug, "Interpipe: No appsrc");
            return false;
        }
        // This comes before the state check, so a message refused because appsrc is not yet
        // PLAYING can still supply the caps. They are read from entry 0, whatever data_index_ is.
        if (!caps_set_)
        {
            const auto reader = message->read();
            if (reader->data_size() == 0)
                KELDO_LOG(Debug, "Interpipe: NO DATA");
            else if (!reader->data(0).has_metadata())
                KELDO_LOG(Debug, "Interpipe: NO META DATA");
            else if (GstCaps* caps = pb::metadata_to_caps(reader->data(0).metadata()))
            {
                gchar* text = gst_caps_to_string(caps);
                KELDO_LOG(Debug, std::string("Interpipe: CAPS: ") + text);
                g_free(text);
                g_object_set(appsrc.get(), "caps", caps, nullptr);
                gst_caps_unref(caps);
                caps_set_ = true;
            }
            else
                KELDO_LOG(Debug, "Interpipe: No caps found");
        }
        if (!caps_set_)
        {
            KELDO_LOG(Debug, "Interpipe: Got no caps");
            return false;
        }
        GstState state = GST_STATE_VOID_PENDING;
        gst_element_get_state(appsrc.get(), &state, nullptr, 0);
        if (state != GST_STATE_PLAYING)
        {
            KELDO_LOG(Debug, "Interpipe: Not state playing");
            return false;
        }
        {
            const auto reader = message->read();
            // Checked before queueing, so that no waiting message lacks the buffer to be wrapped
            // later. With two entries, index 2 is refused.
            if (data_index_ < 0 || data_index_ >= reader->data_size() ||
                !reader->data(data_index_).has_buffer())
            {
                KELDO_LOG(Debug, "Interpipe: NO DATA");
                return false;
            }
        }
        if (waiting_.size() < waiting_limit)
        {
            // The flag limits the log to one line when dropping begins and one when a message is
            // admitted again.
            if (dropping_)
            {
                dropping_ = false;
                KELDO_LOG(Info, "Queue caught up");
            }
            waiting_.push_back(std::move(message));
            admitted = true;
        }
        else if (!dropping_)
        {
            dropping_ = true;
            KELDO_LOG(Warning, "Dropping frames, queue is full");
        }
        // At most one message leaves per call. With 3 waiting, an admitted message makes 4 and the
        // push leaves 3, so a backlog shrinks here only when the new message was refused.
        if (!enough_data_ && !waiting_.empty())
        {
            oldest = std::move(waiting_.front());
            waiting_.pop_front();
        }
    }
    // One push per call; the buffer's memory holds the message until
    // GStreamer frees it.
    if (oldest)
        if (GstBuffer* buffer = pb::wrap_data(oldest, data_index_))
        {
            GstFlowReturn flow = GST_FLOW_OK;
            g_signal_emit_by_name(appsrc.get(), "push-buffer", buffer, &flow);
            // The push-buffer signal takes a reference of its own, unlike gst_app_src_push_buffer,
            // so this one must be released.
            gst_buffer_unref(buffer);
        }
    return admitted;
}

// Only lifts the hold; waiting messages move on with the next call of push.
void Interpipe::sv_need_data(GstElement*, guint, gpointer self)
{
    static_cast<Interpipe*>(self)->enough_data_ = false;
}

// Can run inside push's own push-buffer emission, on the same thread. From here on messages
// collect until need-data comes.
void Interpipe::sv_enough_data(GstElement*, gpointer self)
{
    static_cast<Interpipe*>(self)->enough_data_ = true;
}

GstFlowReturn Interpipe::sv_new_sample(GstElement* element, gpointer self)
{
    auto& link = *static_cast<Interpipe*>(self);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(element, "pull-sample", &sample);
    // No sample comes at end of stream or once the appsink is stopped.
    if (!sample)
        return GST_FLOW_OK;
    if (auto base_type = pb::sample_to_base_type(sample, link.name_, link.stream_indices_,
                                                 pb::Sample_time_order::utc_pts_dts))
        link.message_signal(std::make_shared<keldo::cmp::msg::Base_type_safe>(std::move(base_type)));
    gst_sample_unref(sample);
    // A sample that could not be converted is skipped, and the stream goes on.
    return GST_FLOW_OK;
}

} // namespace keldo::ext::gst::interpipe

#include "keldo/ext/gst/pipeline/gst_pipeline.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"

namespace keldo::ext::gst::pipeline
{

namespace
{

// A streamer may be the first user of GStreamer in the process.
const std::string& with_gstreamer(const std::string& name)
{
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    return name;
}

} // namespace

Gst_pipeline::Gst_pipeline(const std::string& name, std::shared_ptr<Pipeline_config> config)
    : Pipeline_base(with_gstreamer(name), 5), config_(std::move(config))
{
    if (!config_)
        throw Invalid_pointer();
    config_->set_push_entry(this, [this](Frame frame) { push(std::move(frame)); });
}

Gst_pipeline::~Gst_pipeline()
{
    Pipeline_base_impl::stop();
    config_->clear_push_entry_if(this);
    const std::lock_guard<std::mutex> lock(mutex_);
    sample_handler_ = nullptr;
}

void Gst_pipeline::set_new_sample_handler(Sample_handler handler)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    sample_handler_ = std::move(handler);
}

std::size_t Gst_pipeline::queued() const
{
    return queue_.size();
}

bool Gst_pipeline::build()
{
    const std::string launch = config_->launch();
    GError* error = nullptr;
    GstElement* parsed = gst_parse_launch_full(launch.c_str(), nullptr, GST_PARSE_FLAG_PLACE_IN_BIN, &error);
    if (error || !parsed)
    {
        // GStreamer's message may quote parts of the description.
        const std::string reason = error ? error->message : "no element";
        KELDO_LOG(Error,
                  config_->masked("Gst_pipeline:: Could not build the pipeline '" + launch + "': " + reason));
        if (error)
            g_error_free(error);
        if (parsed)
            gst_object_unref(parsed);
        return false;
    }
    auto bin = Retain_ptr<GstElement>::adopt(parsed);
    gst_bin_add(GST_BIN(pipeline()), bin.get());
    for (const auto& setting : config_->element_properties())
    {
        auto element =
            Retain_ptr<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(pipeline()), setting.element.c_str()));
        GParamSpec* spec = element ? g_object_class_find_property(G_OBJECT_GET_CLASS(element.get()),
                                                                  setting.property.c_str())
                                   : nullptr;
        if (!spec || spec->value_type != G_TYPE_STRING || !(spec->flags & G_PARAM_WRITABLE))
        {
            KELDO_LOG(Error, format("Gst_pipeline:: No text property '%s' on an element '%s'",
                                    setting.property, setting.element));
            gst_bin_remove(GST_BIN(pipeline()), bin.get());
            return false;
        }
        g_object_set(element.get(), setting.property.c_str(), setting.value.c_str(), nullptr);
    }

    auto appsink = Retain_ptr<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(pipeline()), "_appsink"));
    if (appsink)
        g_signal_connect(appsink.get(), "new-sample", G_CALLBACK(&Gst_pipeline::sv_new_sample), this);
    else
        KELDO_LOG(Debug, "Gst_pipeline:: No appsink found");

    auto videosrc = Retain_ptr<GstElement>::adopt(gst_bin_get_by_name(GST_BIN(pipeline()), "videosrc"));
    if (videosrc)
    {
        g_signal_connect(videosrc.get(), "need-data", G_CALLBACK(&Gst_pipeline::sv_need_data), this);
        g_signal_connect(videosrc.get(), "enough-data", G_CALLBACK(&Gst_pipeline::sv_enough_data), this);
    }
    else
        KELDO_LOG(Debug, "Gst_pipeline:: No appsrc found");

    {
        const std::lock_guard<std::mutex> lock(mutex_);
        bin_ = std::move(bin);
        videosrc_ = std::move(videosrc);
        appsink_ = std::move(appsink);
    }
    built_ = true;
    return true;
}

void Gst_pipeline::teardown()
{
    built_ = false;
    Retain_ptr<GstElement> bin;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (videosrc_)
            g_signal_handlers_disconnect_by_data(videosrc_.get(), this);
        if (appsink_)
            g_signal_handlers_disconnect_by_data(appsink_.get(), this);
        videosrc_.reset();
        appsink_.reset();
        bin = std::move(bin_);
    }
    // A later start parses the description afresh into the same pipeline.
    if (bin)
    {
        gst_element_set_state(bin.get(), GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline()), bin.get());
    }
}

void Gst_pipeline::on_stop()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    sample_handler_ = nullptr;
}

void Gst_pipeline::push(Frame frame)
{
    if (!built_)
        return;
    // Frames wait only while "videosrc" has enough. Once it wants data again
    // they are stale: pushed one per hand-over, a backlog would stand in
    // front of every later frame for good (a viewer that joins a listener
    // nobody watched stays that far behind live), so they go, and the
    // newest frame is the next one pushed.
    if (!enough_ && !queue_.empty())
    {
        KELDO_LOG(Debug, format("Gst_pipeline:: %s frames that waited were dropped for the newest",
                                std::to_string(queue_.size())));
        queue_.clear();
    }
    if (queue_.size() < queue_limit)
    {
        if (dropping_.exchange(false))
            KELDO_LOG(Info, "Queue caught up");
        queue_.push_back(std::move(frame));
    }
    else if (!dropping_.exchange(true))
        KELDO_LOG(Warning, "Dropping frames, queue is full");
    // The frame that a full queue refused is released here, when it leaves scope.

    if (enough_ || queue_.empty())
        return;
    Retain_ptr<GstElement> videosrc;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        videosrc = videosrc_;
    }
    // Each wrapped memory owns exactly its own frame and releases it when
    // GStreamer lets go of it, in whatever order buffers come back.
    auto* held = new Frame(std::move(queue_.front()));
    queue_.pop_front();
    if (!videosrc)
    {
        delete held;
        return;
    }
    GstBuffer* buffer =
        gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, const_cast<std::uint8_t*>(held->data),
                                    held->size, 0, held->size, held, &Gst_pipeline::sv_release);
    GstFlowReturn flow = GST_FLOW_OK;
    g_signal_emit_by_name(videosrc.get(), "push-buffer", buffer, &flow);
    gst_buffer_unref(buffer);
}

void Gst_pipeline::sv_need_data(GstElement*, guint, gpointer self)
{
    static_cast<Gst_pipeline*>(self)->enough_ = false;
}

void Gst_pipeline::sv_enough_data(GstElement*, gpointer self)
{
    static_cast<Gst_pipeline*>(self)->enough_ = true;
}

GstFlowReturn Gst_pipeline::sv_new_sample(GstElement* element, gpointer self)
{
    auto& pipeline = *static_cast<Gst_pipeline*>(self);
    const std::lock_guard<std::mutex> lock(pipeline.mutex_);
    if (pipeline.sample_handler_)
        pipeline.sample_handler_(element);
    return GST_FLOW_OK;
}

void Gst_pipeline::sv_release(gpointer frame)
{
    delete static_cast<Frame*>(frame);
}

} // namespace keldo::ext::gst::pipeline

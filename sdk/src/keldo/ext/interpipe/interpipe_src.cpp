// interpipesrc: receives the buffers of the interpipesink node that its
// "listen-to" names, in another pipeline of this process. It waits without
// error while no such node exists and keeps listening while the node's
// pipeline stops and starts again. Buffers arrive by reference, with the
// node's caps before the first one and again whenever they change. With
// "enable-sync" the buffer times move from the node pipeline's running time
// into this pipeline's, so that a synchronising sink plays them on time;
// without it they lose their times and go on as they come.
//
//   gst-launch-1.0 interpipesrc listen-to=camera is-live=true ! queue ! autovideosink
#include "interpipe_elements.h"
#include "node_table.h"

#include <gst/base/gstbasesrc.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#define GST_CAT_DEFAULT keldo_interpipe_debug

namespace
{

using keldo::ext::interpipe::Delivery;
using keldo::ext::interpipe::Node_table;

// Buffers that wait for the streaming thread at most; beyond it the oldest
// goes, so that a listener that falls behind never holds its node up.
constexpr std::size_t waiting_bound = 200;

class Src_listener final : public keldo::ext::interpipe::Listener
{
  public:
    explicit Src_listener(GstObject* element) : element_(element) {}
    ~Src_listener() override { clear(); }

    void receive(const Delivery& delivery) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.size() >= waiting_bound)
        {
            GST_WARNING_OBJECT(element_, "falling behind its node: a buffer dropped");
            release(waiting_.front());
            waiting_.pop_front();
        }
        waiting_.push_back(Delivery{gst_buffer_ref(delivery.buffer),
                                    delivery.caps ? gst_caps_ref(delivery.caps) : nullptr,
                                    delivery.pts_clock_time, delivery.dts_clock_time});
        arrived_.notify_one();
    }

    // The next delivery (owned by the caller), or false when flushing.
    bool next(Delivery& delivery)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        arrived_.wait(lock, [this] { return flushing_ || !waiting_.empty(); });
        if (flushing_)
            return false;
        delivery = waiting_.front();
        waiting_.pop_front();
        return true;
    }

    void set_flushing(bool flushing)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        flushing_ = flushing;
        arrived_.notify_all();
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (Delivery& delivery : waiting_)
            release(delivery);
        waiting_.clear();
    }

    static void release(Delivery& delivery)
    {
        gst_buffer_unref(delivery.buffer);
        if (delivery.caps)
            gst_caps_unref(delivery.caps);
    }

    // The node name and whether the element is in the table under it.
    std::mutex name_mutex;
    std::string listen_to;
    bool listening = false;

  private:
    GstObject* element_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Delivery> waiting_;
    bool flushing_ = false;
};

enum
{
    property_0,
    property_listen_to,
    property_enable_sync,
    property_is_live,
};

} // namespace

struct InterpipeSrc
{
    GstBaseSrc parent;
    Src_listener* listener;
    // Read on the streaming thread, written by the application.
    gint enable_sync;
};

struct InterpipeSrcClass
{
    GstBaseSrcClass parent_class;
};

G_DEFINE_TYPE(InterpipeSrc, interpipe_src, GST_TYPE_BASE_SRC)

namespace
{

InterpipeSrc* as_src(gpointer object)
{
    return reinterpret_cast<InterpipeSrc*>(object);
}

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void set_listen_to(InterpipeSrc* self, const char* name)
{
    Src_listener& listener = *self->listener;
    const std::lock_guard<std::mutex> lock(listener.name_mutex);
    const std::string wanted = name ? name : "";
    if (wanted == listener.listen_to)
        return;
    if (listener.listening)
    {
        Node_table::instance().stop_listening(listener.listen_to, &listener);
        Node_table::instance().listen(wanted, &listener);
    }
    listener.listen_to = wanted;
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec)
{
    InterpipeSrc* self = as_src(object);
    switch (id)
    {
    case property_listen_to:
        set_listen_to(self, g_value_get_string(value));
        break;
    case property_enable_sync:
        g_atomic_int_set(&self->enable_sync, g_value_get_boolean(value));
        break;
    case property_is_live:
        gst_base_src_set_live(GST_BASE_SRC(self), g_value_get_boolean(value));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec)
{
    InterpipeSrc* self = as_src(object);
    switch (id)
    {
    case property_listen_to:
    {
        const std::lock_guard<std::mutex> lock(self->listener->name_mutex);
        g_value_set_string(value, self->listener->listen_to.c_str());
        break;
    }
    case property_enable_sync:
        g_value_set_boolean(value, g_atomic_int_get(&self->enable_sync));
        break;
    case property_is_live:
        g_value_set_boolean(value, gst_base_src_is_live(GST_BASE_SRC(self)));
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

gboolean start(GstBaseSrc* src)
{
    Src_listener& listener = *as_src(src)->listener;
    const std::lock_guard<std::mutex> lock(listener.name_mutex);
    Node_table::instance().listen(listener.listen_to, &listener);
    listener.listening = true;
    return TRUE;
}

gboolean stop(GstBaseSrc* src)
{
    Src_listener& listener = *as_src(src)->listener;
    {
        const std::lock_guard<std::mutex> lock(listener.name_mutex);
        if (listener.listening)
            Node_table::instance().stop_listening(listener.listen_to, &listener);
        listener.listening = false;
    }
    listener.clear();
    return TRUE;
}

gboolean unlock(GstBaseSrc* src)
{
    as_src(src)->listener->set_flushing(true);
    return TRUE;
}

gboolean unlock_stop(GstBaseSrc* src)
{
    as_src(src)->listener->set_flushing(false);
    return TRUE;
}

// A clock time of the node as a running time of this pipeline; a time from
// before this pipeline began becomes its start.
GstClockTime running_time_of(GstBaseSrc* src, GstClockTime clock_time)
{
    if (!GST_CLOCK_TIME_IS_VALID(clock_time))
        return GST_CLOCK_TIME_NONE;
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));
    return clock_time > base ? clock_time - base : 0;
}

GstFlowReturn create(GstBaseSrc* src, guint64, guint, GstBuffer** out)
{
    InterpipeSrc* self = as_src(src);
    Delivery delivery{};
    if (!self->listener->next(delivery))
        return GST_FLOW_FLUSHING;
    if (delivery.caps)
    {
        GstCaps* current = gst_pad_get_current_caps(GST_BASE_SRC_PAD(src));
        const bool same = current && gst_caps_is_equal(current, delivery.caps);
        if (current)
            gst_caps_unref(current);
        if (!same && !gst_base_src_set_caps(src, delivery.caps))
        {
            Src_listener::release(delivery);
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Downstream refuses the caps of the node."),
                              (nullptr));
            return GST_FLOW_NOT_NEGOTIATED;
        }
        gst_caps_unref(delivery.caps);
    }
    // A buffer that other listeners share becomes a new buffer over the same
    // memory: the bytes are never copied.
    GstBuffer* buffer = gst_buffer_make_writable(delivery.buffer);
    if (g_atomic_int_get(&self->enable_sync))
    {
        GST_BUFFER_PTS(buffer) = running_time_of(src, delivery.pts_clock_time);
        GST_BUFFER_DTS(buffer) = running_time_of(src, delivery.dts_clock_time);
    }
    else
    {
        GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    }
    *out = buffer;
    return GST_FLOW_OK;
}

void finalize(GObject* object)
{
    InterpipeSrc* self = as_src(object);
    stop(GST_BASE_SRC(self));
    delete self->listener;
    G_OBJECT_CLASS(interpipe_src_parent_class)->finalize(object);
}

} // namespace

static void interpipe_src_class_init(InterpipeSrcClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    object_class->finalize = finalize;
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        object_class, property_listen_to,
        g_param_spec_string("listen-to", "Listen to", "The name of the interpipesink node to receive from",
                            "", static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        object_class, property_enable_sync,
        g_param_spec_boolean("enable-sync", "Enable sync",
                             "Move the buffer times into this pipeline's running time (else clear them)",
                             TRUE, static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        object_class, property_is_live,
        g_param_spec_boolean("is-live", "Is live", "Act as a live source", FALSE,
                             static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_READY)));
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(element_class, "Interpipe source", "Source/Generic",
                                          "Receives the buffers of the interpipesink node it listens to",
                                          "Keldo");
    GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
    base_class->start = start;
    base_class->stop = stop;
    base_class->unlock = unlock;
    base_class->unlock_stop = unlock_stop;
    base_class->create = create;
}

static void interpipe_src_init(InterpipeSrc* self)
{
    self->listener = new Src_listener(GST_OBJECT(self));
    self->enable_sync = TRUE;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

// interpipesink: a node that offers the buffers of its pipeline to the
// interpipesrc elements of other pipelines of this process that listen to
// its element name. The node exists from READY until NULL under the name the
// element had when it left NULL. Caps travel with the buffers; end of stream
// and flushing stay in the node's pipeline. The sink neither synchronises nor
// prerolls by default: the listeners place the buffers in time.
//
//   gst-launch-1.0 videotestsrc is-live=true ! interpipesink name=camera
#include "interpipe_elements.h"
#include "node_table.h"

#include <gst/base/gstbasesink.h>

#include <mutex>
#include <string>

#define GST_CAT_DEFAULT keldo_interpipe_debug

namespace
{

using keldo::ext::interpipe::Delivery;
using keldo::ext::interpipe::Node_table;

struct Sink_state
{
    std::mutex mutex;
    // The name under which the node is in the table; empty while it is not.
    std::string name;
    GstCaps* caps = nullptr;
};

} // namespace

struct InterpipeSink
{
    GstBaseSink parent;
    Sink_state* state;
};

struct InterpipeSinkClass
{
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(InterpipeSink, interpipe_sink, GST_TYPE_BASE_SINK)

namespace
{

InterpipeSink* as_sink(gpointer object)
{
    return reinterpret_cast<InterpipeSink*>(object);
}

GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

void leave_table(InterpipeSink* self)
{
    std::string name;
    {
        const std::lock_guard<std::mutex> lock(self->state->mutex);
        name.swap(self->state->name);
    }
    if (!name.empty())
        Node_table::instance().remove_node(name, self);
}

GstStateChangeReturn change_state(GstElement* element, GstStateChange transition)
{
    InterpipeSink* self = as_sink(element);
    if (transition == GST_STATE_CHANGE_NULL_TO_READY)
    {
        gchar* own_name = gst_object_get_name(GST_OBJECT(element));
        const std::string name = own_name ? own_name : "";
        g_free(own_name);
        if (!Node_table::instance().add_node(name, self))
        {
            GST_ELEMENT_ERROR(self, RESOURCE, BUSY,
                              ("An interpipe node named \"%s\" exists already.", name.c_str()), (nullptr));
            return GST_STATE_CHANGE_FAILURE;
        }
        const std::lock_guard<std::mutex> lock(self->state->mutex);
        self->state->name = name;
        GST_DEBUG_OBJECT(self, "node \"%s\" added", name.c_str());
    }
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(interpipe_sink_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL ||
        (transition == GST_STATE_CHANGE_NULL_TO_READY && result == GST_STATE_CHANGE_FAILURE))
        leave_table(self);
    return result;
}

gboolean set_caps(GstBaseSink* sink, GstCaps* caps)
{
    InterpipeSink* self = as_sink(sink);
    const std::lock_guard<std::mutex> lock(self->state->mutex);
    gst_caps_replace(&self->state->caps, caps);
    return TRUE;
}

// The buffer time as a clock time: the pipeline's running time of it plus
// the base time of the node.
GstClockTime clock_time_of(GstBaseSink* sink, GstClockTime time)
{
    if (!GST_CLOCK_TIME_IS_VALID(time))
        return GST_CLOCK_TIME_NONE;
    const GstClockTime running = gst_segment_to_running_time(&sink->segment, GST_FORMAT_TIME, time);
    if (!GST_CLOCK_TIME_IS_VALID(running))
        return GST_CLOCK_TIME_NONE;
    return running + gst_element_get_base_time(GST_ELEMENT(sink));
}

GstFlowReturn render(GstBaseSink* sink, GstBuffer* buffer)
{
    InterpipeSink* self = as_sink(sink);
    std::string name;
    GstCaps* caps = nullptr;
    {
        const std::lock_guard<std::mutex> lock(self->state->mutex);
        name = self->state->name;
        if (self->state->caps)
            caps = gst_caps_ref(self->state->caps);
    }
    if (!name.empty())
        Node_table::instance().forward(name,
                                       Delivery{buffer, caps, clock_time_of(sink, GST_BUFFER_PTS(buffer)),
                                                clock_time_of(sink, GST_BUFFER_DTS(buffer))});
    if (caps)
        gst_caps_unref(caps);
    return GST_FLOW_OK;
}

gboolean stop(GstBaseSink* sink)
{
    InterpipeSink* self = as_sink(sink);
    const std::lock_guard<std::mutex> lock(self->state->mutex);
    gst_caps_replace(&self->state->caps, nullptr);
    return TRUE;
}

void finalize(GObject* object)
{
    InterpipeSink* self = as_sink(object);
    leave_table(self);
    gst_caps_replace(&self->state->caps, nullptr);
    delete self->state;
    G_OBJECT_CLASS(interpipe_sink_parent_class)->finalize(object);
}

} // namespace

static void interpipe_sink_class_init(InterpipeSinkClass* klass)
{
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    element_class->change_state = change_state;
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_set_static_metadata(element_class, "Interpipe sink", "Sink/Generic",
                                          "Offers its buffers to the interpipesrc elements that listen to "
                                          "its name",
                                          "Keldo");
    GstBaseSinkClass* base_class = GST_BASE_SINK_CLASS(klass);
    base_class->set_caps = set_caps;
    base_class->render = render;
    base_class->stop = stop;
}

static void interpipe_sink_init(InterpipeSink* self)
{
    self->state = new Sink_state();
    // Neither synchronised nor prerolled: a node hands its buffers on as they
    // come, and its pipeline never waits for a listener.
    gst_base_sink_set_sync(GST_BASE_SINK(self), FALSE);
    gst_base_sink_set_async_enabled(GST_BASE_SINK(self), FALSE);
}

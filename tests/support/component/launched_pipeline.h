// A GStreamer pipeline of a launch line inside the test process, with the
// interpipe stand-in loaded from the build's gst_plugins/ (the folder that
// KELDO_TEST_GST_PLUGIN_DIR names), and what tests do with its elements.
#pragma once

#include "support/component/gst_test_support.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace keldo::test
{

#ifdef KELDO_TEST_GST_PLUGIN_DIR
inline void load_interpipe_stand_in()
{
    gst_init_once();
    static std::once_flag once;
    std::call_once(once, [] { gst_registry_scan_path(gst_registry_get(), KELDO_TEST_GST_PLUGIN_DIR); });
}
#endif

class Launched_pipeline
{
  public:
    explicit Launched_pipeline(const std::string& launch)
    {
        gst_init_once();
        GError* error = nullptr;
        pipeline_ = gst_parse_launch(launch.c_str(), &error);
        EXPECT_TRUE(pipeline_ && !error) << launch << ": " << (error ? error->message : "");
        if (error)
            g_error_free(error);
    }
    ~Launched_pipeline()
    {
        if (pipeline_)
        {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }
    Launched_pipeline(const Launched_pipeline&) = delete;
    Launched_pipeline& operator=(const Launched_pipeline&) = delete;

    GstElement* get() const { return pipeline_; }
    // Sets PLAYING without waiting (a live pipeline completes it with its first buffer).
    void start() const { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
    // Returns once the state is reached (or the change failed).
    GstStateChangeReturn set_state(GstState state) const
    {
        const GstStateChangeReturn result = gst_element_set_state(pipeline_, state);
        if (result == GST_STATE_CHANGE_ASYNC)
            return gst_element_get_state(pipeline_, nullptr, nullptr, 5 * GST_SECOND);
        return result;
    }
    // The element of that name; the pipeline keeps it.
    GstElement* element(const std::string& name) const
    {
        GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline_), name.c_str());
        if (found)
            gst_object_unref(found);
        return found;
    }
    // The next sample of the appsink of that name (the caller releases it), or null.
    GstSample* pull(const std::string& appsink = "out", GstClockTime timeout = 3 * GST_SECOND) const
    {
        GstSample* sample = nullptr;
        g_signal_emit_by_name(element(appsink), "try-pull-sample", timeout, &sample);
        return sample;
    }
    // Pushes the buffer (taking it over) into the appsrc of that name.
    GstFlowReturn push(GstBuffer* buffer, const std::string& appsrc = "in") const
    {
        GstFlowReturn flow = GST_FLOW_OK;
        g_signal_emit_by_name(element(appsrc), "push-buffer", buffer, &flow);
        gst_buffer_unref(buffer);
        return flow;
    }
    // Whether the bus holds a message of the type (messages before it go).
    bool posted(GstMessageType type) const
    {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* message = gst_bus_pop_filtered(bus, type);
        gst_object_unref(bus);
        if (message)
            gst_message_unref(message);
        return message != nullptr;
    }
    // The pipeline's running time now.
    GstClockTime running_time() const
    {
        GstClock* clock = gst_element_get_clock(pipeline_);
        const GstClockTime now = gst_clock_get_time(clock);
        gst_object_unref(clock);
        return now - gst_element_get_base_time(pipeline_);
    }

  private:
    GstElement* pipeline_ = nullptr;
};

} // namespace keldo::test

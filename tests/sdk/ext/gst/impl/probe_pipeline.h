// A wrapper for the tests: builds its pipeline from a launch description on
// every loop thread, counts its hooks, and can hold back errors and ends of
// stream.
#pragma once

#include "keldo/ext/gst/impl/pipeline_base.h"
#include "keldo/run/runnable.h"

#include "support/component/gst_test_support.h"

#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keldo::test
{

// The hooks run on the loop thread while a test sets switches and reads counts from its own
// thread, so those members are atomics and only launch_ needs the mutex. teardown() takes out what
// build() added, so the next build starts from an empty pipeline.
class Probe_pipeline : public keldo::ext::gst::Pipeline_base<keldo::run::Runnable>
{
  public:
    Probe_pipeline(std::string launch, int budget, std::string name = "probe")
        : Pipeline_base(name, budget), launch_(std::move(launch))
    {
    }
    // Stops here, while the overrides and counters still exist; once this body ends, virtual calls
    // would no longer reach this class.
    ~Probe_pipeline() override { stop(); }

    // Read at the next build: the elements, whether build succeeds, how long
    // it takes; while swallow_eos is set an element named "gate" drops every end of stream.
    void set_launch(std::string launch)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        launch_ = std::move(launch);
    }
    std::atomic<bool> build_result{true};
    std::atomic<int> build_delay_ms{0};
    std::atomic<bool> swallow_eos{false};
    std::atomic<bool> handle_errors{false};

    std::atomic<int> builds{0};
    std::atomic<int> teardowns{0};
    std::atomic<int> stops{0};
    std::atomic<int> errors{0};
    // Times the pipeline element reached PLAYING.
    std::atomic<int> playing{0};

    GstState state() const
    {
        // A timeout of 0 returns at once, so a state change still under way is reported as it
        // stands and not waited for.
        GstState current = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline(), &current, nullptr, 0);
        return current;
    }
    GstState pending_state() const
    {
        GstState current = GST_STATE_VOID_PENDING;
        GstState pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline(), &current, &pending, 0);
        return pending;
    }

  protected:
    bool build() override
    {
        // Counted before the delay and the early return, so failed builds count too.
        ++builds;
        if (build_delay_ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(build_delay_ms));
        if (!build_result)
            return false;
        // Copied under the lock and parsed outside it, so set_launch() never waits for the parser.
        std::string launch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            launch = launch_;
        }
        if (launch.empty())
            return true;
        GError* error = nullptr;
        // FALSE asks for no ghost pads: the description must be complete from source to sink, as
        // nothing outside links to it.
        GstElement* bin = gst_parse_bin_from_description(launch.c_str(), FALSE, &error);
        if (!bin)
        {
            g_clear_error(&error);
            return false;
        }
        gst_bin_add(GST_BIN(pipeline()), bin);
        // The lookup adds a reference, dropped below, but the probe stays on the pad with a bare
        // pointer to this object, so the pad must not carry events after the object is gone.
        if (GstElement* gate = gst_bin_get_by_name(GST_BIN(bin), "gate"))
        {
            GstPad* pad = gst_element_get_static_pad(gate, "src");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Probe_pipeline::drop_eos, this,
                              nullptr);
            gst_object_unref(pad);
            gst_object_unref(gate);
        }
        return true;
    }
    void teardown() override
    {
        ++teardowns;
        // Children are collected first, because removing one during the walk would make the
        // iterator report a resync and end the loop early. The vector holds no references; the
        // bin's own keep the children alive until gst_bin_remove, before which each must be in
        // NULL.
        GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline()));
        GValue item = G_VALUE_INIT;
        std::vector<GstElement*> children;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
        {
            children.push_back(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        for (GstElement* child : children)
        {
            gst_element_set_state(child, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(pipeline()), child);
        }
    }
    void on_stop() override { ++stops; }
    bool on_error(GstMessage*) override
    {
        ++errors;
        return handle_errors;
    }
    bool on_state_changed(GstMessage* message) override
    {
        // Children post state changes on the same bus; without this check one start would count
        // several times.
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline()))
            return false;
        GstState next = GST_STATE_VOID_PENDING;
        gst_message_parse_state_changed(message, nullptr, &next, nullptr);
        if (next == GST_STATE_PLAYING)
            ++playing;
        return false;
    }

  private:
    static GstPadProbeReturn drop_eos(GstPad*, GstPadProbeInfo* info, gpointer self)
    {
        const bool eos = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS;
        return eos && static_cast<Probe_pipeline*>(self)->swallow_eos ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    std::mutex mutex_;
    std::string launch_;
};

} // namespace keldo::test

// Pipeline_base_impl: one GStreamer pipeline with a GLib main context and a
// loop thread of its own, its bus watched there, restarted after failures
// within a budget and stopped in a fixed sequence with bounded waits.
#pragma once

#include "keldo/ext/gst/retain_ptr.h"
#include "keldo/log/log_throttle.h"

#include <boost/config.hpp>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace keldo::ext::gst::impl
{

// The pause between the failure of a pipeline and its restart.
inline constexpr std::chrono::seconds restart_delay{20};

// Every pipeline that this system runs by itself derives from this class (see
// Pipeline_base for the runnable face). The loop thread calls build once at
// its beginning, sets the pipeline to PLAYING, then dispatches bus messages to
// the hooks below; an ERROR or an end of stream outside a stop sets the
// pipeline to NULL and the loop restarts it after restart_delay while the
// budget allows: a negative budget or 0 restarts without end, 1 never, N of 2
// or more at most N - 1 times per loop thread.
//
// start and stop may be called from any thread but the loop thread (stop
// joins it), so hooks never call them. A derived class stops the wrapper in
// its own destructor before it releases anything its hooks use.
//
// Lines go to GStreamer's debug log under the category "kld_base". Every
// ERROR and WARNING on the bus also goes to the service log, whatever the
// hooks do with it, at most one line of each per 10 s per pipeline (the next
// one counts those left out).
class BOOST_SYMBOL_VISIBLE Pipeline_base_impl
{
  public:
    // A new pipeline element with that name (empty: GStreamer chooses one).
    Pipeline_base_impl(const std::string& name, int restart_budget);
    // Takes over a ready pipeline element (for example one parsed from a
    // launch line).
    Pipeline_base_impl(Retain_ptr<GstElement> pipeline, int restart_budget);
    // Stops (with this class's own hooks), then releases everything.
    virtual ~Pipeline_base_impl();

    Pipeline_base_impl(const Pipeline_base_impl&) = delete;
    Pipeline_base_impl& operator=(const Pipeline_base_impl&) = delete;

    // Starts the loop thread unless one is known (also one that ended by
    // itself: then stop must come first).
    void start();
    // Ends the pipeline (end of stream, or NULL), and returns once the loop
    // thread has been joined. Without a loop thread it only calls on_stop.
    void stop();
    // Stops completely, then runs the given element from the next start on.
    void replace_pipeline(Retain_ptr<GstElement> pipeline);

    // The pipeline element (owned by this object).
    GstElement* pipeline() const { return pipeline_.get(); }
    int restart_budget() const { return restart_budget_; }

  protected:
    // In the loop thread, once at the beginning of every loop thread; false
    // ends the loop at once ("PIPELINE_BASE - INIT FAILED"). Default: true.
    virtual bool build();
    // In the loop thread after its main loop ended.
    virtual void teardown();
    // First step of stop, in the caller's thread, before the lock is taken.
    virtual void on_stop();
    // Bus hooks, in the loop thread. For on_error and on_eos true means
    // "handled": the wrapper then does nothing more with the message. The
    // results of the other three are ignored. Defaults: false.
    virtual bool on_state_changed(GstMessage* message);
    virtual bool on_error(GstMessage* message);
    virtual bool on_warning(GstMessage* message);
    virtual bool on_eos(GstMessage* message);
    virtual bool on_need_context(GstMessage* message);

    // From a hook: the loop ends after the current message (its teardown runs).
    void end_loop() { running_ = false; }
    // Whether a stop is in progress (readable by the hooks).
    bool stopping() const { return stopping_; }
    // The wrapper's own main context, the loop thread's default.
    GMainContext* main_context() const { return context_; }

  private:
    static gboolean sv_handle_message(GstBus* bus, GstMessage* message, gpointer self);
    static gpointer sv_pipeline_loop(gpointer self);
    void handle_message(GstMessage* message);
    void pipeline_loop();
    void stop_sequence();
    bool restart_allowed(int& counter) const;
    void log_bus_message(GstMessage* message);

    Retain_ptr<GstElement> pipeline_;
    // One-byte flags, written by the loop thread and by stop's caller.
    std::atomic<bool> running_{false};
    std::atomic<bool> eos_handled_{false};
    std::atomic<bool> restart_requested_{false};
    std::atomic<bool> stopping_{false};
    // The pause before a restart waits here; a stop wakes it.
    std::mutex restart_pause_mutex_;
    std::condition_variable restart_pause_;
    Retain_ptr<GstBus> bus_;
    // Serialises start and stop.
    std::mutex mutex_;
    GThread* thread_ = nullptr;
    GMainContext* context_ = nullptr;
    const int restart_budget_;
    // Used on the loop thread only.
    keldo::log::Log_throttle error_throttle_;
    keldo::log::Log_throttle warning_throttle_;
};

} // namespace keldo::ext::gst::impl

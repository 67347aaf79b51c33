#include "keldo/ext/gst/impl/pipeline_base_impl.h"

#include "keldo/ext/gst/impl/restart_delay_seam.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

namespace keldo::ext::gst::impl
{
namespace
{

GstDebugCategory* category = nullptr;
std::once_flag category_once;

// Registered once per process: at the first construction by name or the
// first start, or the first line of a wrapper that has neither seen yet.
GstDebugCategory* base_category()
{
    std::call_once(category_once,
                   [] { GST_DEBUG_CATEGORY_INIT(category, "kld_base", 0, "Keldo pipeline base debugging"); });
    return category;
}

#define KLD_ERROR(...) GST_CAT_LEVEL_LOG(base_category(), GST_LEVEL_ERROR, nullptr, __VA_ARGS__)
#define KLD_WARNING(...) GST_CAT_LEVEL_LOG(base_category(), GST_LEVEL_WARNING, nullptr, __VA_ARGS__)
#define KLD_INFO(...) GST_CAT_LEVEL_LOG(base_category(), GST_LEVEL_INFO, nullptr, __VA_ARGS__)
#define KLD_DEBUG(...) GST_CAT_LEVEL_LOG(base_category(), GST_LEVEL_DEBUG, nullptr, __VA_ARGS__)

std::atomic<long long> restart_delay_override_ms{-1};

std::chrono::milliseconds current_restart_delay()
{
    const long long ms = restart_delay_override_ms;
    return ms < 0 ? std::chrono::milliseconds(restart_delay) : std::chrono::milliseconds(ms);
}

// One line of each severity per pipeline in this time; a failing element
// posts its error anew on every restart and a warning may come per buffer.
const boost::posix_time::time_duration bus_log_interval = boost::posix_time::seconds(10);

constexpr auto stop_wait = std::chrono::milliseconds(200);
// How long a stop waits, after stop_wait, for an end of stream still on its
// way (an encoder draining its frames, a muxer writing its index) before it
// forces the pipeline down: forcing it sooner cut off the end of the files
// that a loaded machine was still writing.
constexpr auto end_of_stream_limit = std::chrono::seconds(2);
// The state query of stop: 0.2 ms. With no state change pending GStreamer
// answers at once; a pending one is not waited for here but forced below.
constexpr GstClockTime stop_state_timeout = 200000;

// Pushes the context as the calling thread's default until the scope ends.
class Thread_default_context
{
  public:
    explicit Thread_default_context(GMainContext* context) : context_(context)
    {
        g_main_context_push_thread_default(context_);
    }
    ~Thread_default_context() { g_main_context_pop_thread_default(context_); }
    Thread_default_context(const Thread_default_context&) = delete;
    Thread_default_context& operator=(const Thread_default_context&) = delete;

  private:
    GMainContext* context_;
};

// Calls visit with each element that the iterator gives, and restart before
// it starts over when the bin's children changed meanwhile; frees the
// iterator.
template <typename Visit, typename Restart>
void visit_elements(GstIterator* iterator, Visit visit, Restart restart)
{
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done)
    {
        switch (gst_iterator_next(iterator, &item))
        {
        case GST_ITERATOR_OK:
            visit(static_cast<GstElement*>(g_value_get_object(&item)));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC:
            restart();
            gst_iterator_resync(iterator);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(iterator);
}

// The elements that an end of stream sent to the bin would reach first, as
// GstBin hands it on: its sources, and within each child bin that takes the
// event as GstBin does, that bin's sources in turn. A bin with an event
// handling of its own (rtspsrc, for one) is taken as one source.
void collect_sources(GstBin* bin, std::vector<Retain_ptr<GstElement>>& sources)
{
    const auto bin_send_event = GST_ELEMENT_CLASS(g_type_class_peek(GST_TYPE_BIN))->send_event;
    const auto pipeline_send_event = GST_ELEMENT_CLASS(g_type_class_peek(GST_TYPE_PIPELINE))->send_event;
    const std::size_t first = sources.size();
    visit_elements(
        gst_bin_iterate_sources(bin),
        [&](GstElement* child)
        {
            const auto send_event = GST_ELEMENT_GET_CLASS(child)->send_event;
            if (GST_IS_BIN(child) && (send_event == bin_send_event || send_event == pipeline_send_event))
                collect_sources(GST_BIN(child), sources);
            else
                sources.push_back(Retain_ptr<GstElement>::retain(child));
        },
        [&] { sources.resize(first); });
}

// Every sink within the bin and its inner bins.
std::vector<Retain_ptr<GstElement>> all_sinks(GstBin* bin)
{
    std::vector<Retain_ptr<GstElement>> sinks;
    visit_elements(
        gst_bin_iterate_recurse(bin),
        [&](GstElement* element)
        {
            if (!GST_IS_BIN(element) && GST_OBJECT_FLAG_IS_SET(element, GST_ELEMENT_FLAG_SINK))
                sinks.push_back(Retain_ptr<GstElement>::retain(element));
        },
        [&] { sinks.clear(); });
    return sinks;
}

// Sends an end of stream to each source of a pipeline from a thread of its
// own. The thread holds references to the sources it sends to and to its
// own state, so that one that has not ended within a wait's bound can be
// left to end by itself.
class Eos_sender
{
  public:
    Eos_sender() = default;
    ~Eos_sender()
    {
        if (thread_.joinable())
            thread_.detach();
    }
    Eos_sender(const Eos_sender&) = delete;
    Eos_sender& operator=(const Eos_sender&) = delete;

    void start(GstElement* pipeline)
    {
        std::vector<Retain_ptr<GstElement>> sources;
        collect_sources(GST_BIN(pipeline), sources);
        state_ = std::make_shared<State>();
        thread_ = std::thread(
            [sources = std::move(sources), state = state_]
            {
                for (const auto& source : sources)
                    if (!gst_element_send_event(source.get(), gst_event_new_eos()))
                        KLD_WARNING("PIPELINE_BASE - Failed to emit EOS");
                const std::lock_guard<std::mutex> lock(state->mutex);
                state->done = true;
                state->changed.notify_all();
            });
    }

    // True once no send is under way, waiting at most the bound; after one
    // wait that ran out, false at once.
    bool wait_for(std::chrono::milliseconds bound)
    {
        if (!thread_.joinable())
            return !abandoned_;
        {
            std::unique_lock<std::mutex> lock(state_->mutex);
            if (!state_->changed.wait_for(lock, bound, [this] { return state_->done; }))
            {
                abandoned_ = true;
                thread_.detach();
                return false;
            }
        }
        thread_.join();
        return true;
    }

  private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
    bool abandoned_ = false;
};

} // namespace

void set_restart_delay_for_tests(std::chrono::milliseconds delay)
{
    restart_delay_override_ms = delay.count() < 0 ? -1 : delay.count();
}

Pipeline_base_impl::Pipeline_base_impl(const std::string& name, int restart_budget)
    : context_(g_main_context_new()), restart_budget_(restart_budget), error_throttle_(bus_log_interval),
      warning_throttle_(bus_log_interval)
{
    base_category();
    Thread_default_context pushed(context_);
    pipeline_ = Retain_ptr<GstElement>::adopt(gst_pipeline_new(name.empty() ? nullptr : name.c_str()));
}

Pipeline_base_impl::Pipeline_base_impl(Retain_ptr<GstElement> pipeline, int restart_budget)
    : context_(g_main_context_new()), restart_budget_(restart_budget), error_throttle_(bus_log_interval),
      warning_throttle_(bus_log_interval)
{
    Thread_default_context pushed(context_);
    pipeline_ = std::move(pipeline);
}

Pipeline_base_impl::~Pipeline_base_impl()
{
    // Virtual calls here reach this class's own hooks only.
    stop();
    bus_.reset();
    pipeline_.reset();
    g_main_context_unref(context_);
}

bool Pipeline_base_impl::build()
{
    return true;
}
void Pipeline_base_impl::teardown() {}
void Pipeline_base_impl::on_stop() {}
bool Pipeline_base_impl::on_state_changed(GstMessage*)
{
    return false;
}
bool Pipeline_base_impl::on_error(GstMessage*)
{
    return false;
}
bool Pipeline_base_impl::on_warning(GstMessage*)
{
    return false;
}
bool Pipeline_base_impl::on_eos(GstMessage*)
{
    return false;
}
bool Pipeline_base_impl::on_need_context(GstMessage*)
{
    return false;
}

void Pipeline_base_impl::start()
{
    KLD_DEBUG("PIPELINE_BASE - start");
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pipeline_ || thread_)
        return;
    // A new loop thread begins with no restart wish and no end of stream seen:
    // left over from the last thread, the first would keep the new one from
    // ever blocking, the second would keep stop from forcing NULL.
    restart_requested_ = false;
    eos_handled_ = false;
    gchar* name = gst_object_get_name(GST_OBJECT(pipeline_.get()));
    thread_ = g_thread_new(name, &Pipeline_base_impl::sv_pipeline_loop, this);
    g_free(name);
}

void Pipeline_base_impl::stop()
{
    KLD_DEBUG("PIPELINE_BASE - stop");
    on_stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_)
        return;
    stop_sequence();
}

void Pipeline_base_impl::stop_sequence()
{
    GstElement* pipeline = pipeline_.get();
    {
        // Under the pause's lock, so that a loop about to wait sees the flag.
        std::lock_guard<std::mutex> pause_lock(restart_pause_mutex_);
        stopping_ = true;
    }
    restart_pause_.notify_all();
    KLD_DEBUG("PIPELINE_BASE - check current state");
    GstState state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &state, &pending, 0);
    // A live pipeline stays PAUSED, on its way to PLAYING, until every sink
    // has had its first buffer, while its sources already play: frames held
    // by an encoder whose first output is still to come must be drained by
    // an end of stream as in PLAYING, or the muxer never writes its index.
    const bool playing = state == GST_STATE_PLAYING && pending == GST_STATE_VOID_PENDING;
    const bool on_the_way_to_playing = state == GST_STATE_PAUSED && pending == GST_STATE_PLAYING;
    // No event that can block is sent from this thread. A source takes its
    // end of stream under its streaming lock, which its streaming thread
    // holds while it pushes; a push that waits downstream (a full appsink, a
    // listener with no peer, a stalled network sink) would keep the send
    // waiting for good, and sent to the pipeline that send would hold the
    // pipeline's state lock too, so that no later change could set it down.
    // The end of stream therefore goes to the sources one by one from a
    // thread of its own; should it not come through in time, the sinks go
    // down first, which frees every thread held downstream and with it the
    // send, and then the whole pipeline.
    Eos_sender sender;
    if (playing || on_the_way_to_playing)
    {
        KLD_INFO("PIPELINE_BASE - stopping the pipeline [EOS]");
        sender.start(pipeline);
    }
    else
    {
        KLD_INFO("PIPELINE_BASE - stopping the pipeline [GST_STATE_NULL]");
        gst_element_set_state(pipeline, GST_STATE_NULL);
    }

    KLD_DEBUG("PIPELINE_BASE - sleep to wait for the run thread to realizes it should stop");
    std::this_thread::sleep_for(stop_wait);

    KLD_DEBUG("PIPELINE_BASE - check state if stopped");
    state = GST_STATE_VOID_PENDING;
    pending = GST_STATE_VOID_PENDING;
    if (gst_element_get_state(pipeline, &state, &pending, stop_state_timeout) != GST_STATE_CHANGE_SUCCESS)
    {
        KLD_WARNING("PIPELINE_BASE - gst_element_get_state not GST_STATE_CHANGE_SUCCESS");
        // One on its way to PLAYING answers so until its sinks had a first
        // buffer, which the end of stream brings: its loop goes on to take
        // that end of stream, waited for below.
        if (!on_the_way_to_playing)
            running_ = false;
    }
    KLD_DEBUG("PIPELINE_BASE - check state if NULL: %d, %d, %d", static_cast<int>(state),
              static_cast<int>(pending), eos_handled_ ? 1 : 0);
    if (state != GST_STATE_NULL && !eos_handled_)
    {
        const auto is_null = [pipeline]
        {
            GstState now = GST_STATE_VOID_PENDING;
            gst_element_get_state(pipeline, &now, nullptr, 0);
            return now == GST_STATE_NULL;
        };
        // At least stop_wait, as before; past it, a loop that has ended (a
        // hook that handled the end of stream itself may end it) or a
        // pipeline that is down already brings nothing more.
        const auto begin = std::chrono::steady_clock::now();
        while (!eos_handled_)
        {
            const auto waited = std::chrono::steady_clock::now() - begin;
            if (waited >= end_of_stream_limit || (waited >= stop_wait && (!running_ || is_null())))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!eos_handled_)
        {
            KLD_WARNING("PIPELINE_BASE - stopping takes to long, forcing state to GST_STATE_NULL");
            // No flush: sent to the pipeline it would reach the sources
            // through their state locks, which a send under way holds. The
            // change to NULL deactivates the sinks' pads, which ends every
            // push that waits on them.
            for (const auto& sink : all_sinks(GST_BIN(pipeline)))
                gst_element_set_state(sink.get(), GST_STATE_NULL);
            if (!sender.wait_for(end_of_stream_limit))
                KLD_WARNING("PIPELINE_BASE - Failed to emit EOS");
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
    }
    // A send that is still under way once the pipeline is down gets no more
    // waiting than the bound; it holds its own references.
    sender.wait_for(end_of_stream_limit);

    g_main_context_wakeup(context_);
    KLD_INFO("PIPELINE_BASE - Pipeline stopped. joining thread");
    g_thread_join(thread_);
    thread_ = nullptr;
    // A loop thread that had ended by itself before this stop never saw the
    // flag; the next loop thread must not start out stopping.
    stopping_ = false;
}

void Pipeline_base_impl::replace_pipeline(Retain_ptr<GstElement> pipeline)
{
    stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_)
        stop_sequence();
    Thread_default_context pushed(context_);
    pipeline_ = std::move(pipeline);
}

bool Pipeline_base_impl::restart_allowed(int& counter) const
{
    if (counter < 0)
        return true;
    --counter;
    return counter != 0;
}

gpointer Pipeline_base_impl::sv_pipeline_loop(gpointer self)
{
    static_cast<Pipeline_base_impl*>(self)->pipeline_loop();
    return nullptr;
}

void Pipeline_base_impl::pipeline_loop()
{
    KLD_INFO("PIPELINE_BASE - BEGIN OF THREAD");
    g_main_context_push_thread_default(context_);
    GstElement* pipeline = pipeline_.get();

    bus_ = Retain_ptr<GstBus>::adopt(gst_pipeline_get_bus(GST_PIPELINE(pipeline)));
    gst_bus_add_watch(bus_.get(), &Pipeline_base_impl::sv_handle_message, this);

    running_ = build();
    int counter = restart_budget_;
    if (running_)
    {
        // A stop that came while build ran has already looked at the (then
        // NULL) pipeline; PLAYING now would never be undone.
        if (!stopping_)
        {
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            KLD_INFO("PIPELINE_BASE - START");
        }
    }
    else
    {
        KLD_ERROR("PIPELINE_BASE - INIT FAILED");
    }

    while (running_)
    {
        GstState state = GST_STATE_VOID_PENDING;
        GstState pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(pipeline, &state, &pending, 0);
        if (state == GST_STATE_NULL && pending == GST_STATE_VOID_PENDING)
        {
            KLD_INFO("PIPELINE_BASE - GST STATE VOID PENDING");
            if (restart_allowed(counter) && restart_requested_)
            {
                KLD_WARNING("PIPELINE_BASE - Encountered error, restarting");
                gst_bus_set_flushing(bus_.get(), FALSE);
                {
                    std::unique_lock<std::mutex> pause_lock(restart_pause_mutex_);
                    restart_pause_.wait_for(pause_lock, current_restart_delay(), [this] { return stopping_.load(); });
                }
                if (stopping_)
                {
                    running_ = false;
                }
                else
                {
                    // The end of stream seen belonged to the run that failed.
                    eos_handled_ = false;
                    gst_element_set_state(pipeline, GST_STATE_PLAYING);
                    restart_requested_ = false;
                }
            }
            else
            {
                KLD_INFO("PIPELINE_BASE - Pipeline base wants to stop");
                running_ = false;
            }
        }

        // Blocks only while nothing is to be looked at; otherwise iterates
        // without blocking, yielding after each pass, until a pass finds
        // nothing to dispatch.
        bool dispatched = false;
        do
        {
            const bool may_block = running_ && !restart_requested_ && !stopping_;
            dispatched = g_main_context_iteration(context_, may_block);
            g_thread_yield();
        } while (dispatched);
    }

    KLD_INFO("PIPELINE_BASE - STOP");
    gst_bus_set_flushing(bus_.get(), TRUE);
    gst_bus_remove_watch(bus_.get());
    teardown();
    g_main_context_pop_thread_default(context_);
    KLD_INFO("PIPELINE_BASE - END OF THREAD");
    stopping_ = false;
}

gboolean Pipeline_base_impl::sv_handle_message(GstBus*, GstMessage* message, gpointer self)
{
    static_cast<Pipeline_base_impl*>(self)->handle_message(message);
    return TRUE;
}

void Pipeline_base_impl::handle_message(GstMessage* message)
{
    GstElement* pipeline = pipeline_.get();
    switch (GST_MESSAGE_TYPE(message))
    {
    case GST_MESSAGE_EOS:
        if (on_eos(message))
            return;
        restart_requested_ = !stopping_;
        if (stopping_)
            KLD_INFO("PIPELINE_BASE - Got an eos, stopping the pipeline");
        else
            KLD_ERROR("PIPELINE_BASE - Got an unexpected eos, restarting the pipeline");
        eos_handled_ = true;
        gst_element_set_state(pipeline, GST_STATE_NULL);
        KLD_DEBUG("PIPELINE_BASE - g_main_context_wakeup");
        g_main_context_wakeup(context_);
        break;
    case GST_MESSAGE_ERROR:
    {
        log_bus_message(message);
        if (on_error(message))
            return;
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        if (error)
            KLD_ERROR("Got error from (%s), restarting pipeline: %s\n", GST_MESSAGE_SRC_NAME(message),
                      error->message);
        if (debug)
            KLD_DEBUG("Debug details (%s): %s\n", GST_MESSAGE_SRC_NAME(message), debug);
        g_clear_error(&error);
        g_free(debug);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        restart_requested_ = !stopping_;
        g_main_context_wakeup(context_);
        break;
    }
    case GST_MESSAGE_WARNING:
        log_bus_message(message);
        on_warning(message);
        break;
    case GST_MESSAGE_STATE_CHANGED:
        on_state_changed(message);
        break;
    case GST_MESSAGE_NEED_CONTEXT:
        on_need_context(message);
        break;
    default:
        break;
    }
}

// "GStreamer pipeline '<name>': <element>: <message> (<details>)": the
// details without GStreamer's source location, since the element's own
// words (the port that a listener could not bind, say) often stand there.
void Pipeline_base_impl::log_bus_message(GstMessage* message)
{
    const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    keldo::log::Log_record_header header(error ? keldo::log::Severity::Error : keldo::log::Severity::Warning);
    keldo::log::apply_log_throttle(header, error ? error_throttle_ : warning_throttle_);
    if (!header.enabled)
        return;
    GError* parsed = nullptr;
    gchar* debug = nullptr;
    if (error)
        gst_message_parse_error(message, &parsed, &debug);
    else
        gst_message_parse_warning(message, &parsed, &debug);
    std::string text = parsed && parsed->message ? parsed->message : "";
    if (debug)
    {
        std::string details = debug;
        const auto line_end = details.find('\n');
        if (line_end != std::string::npos)
            details.erase(0, line_end + 1);
        if (!details.empty())
            text += " (" + details + ")";
    }
    g_clear_error(&parsed);
    g_free(debug);
    gchar* name = gst_object_get_name(GST_OBJECT(pipeline_.get()));
    const std::string pipeline_name = name ? name : "";
    g_free(name);
    keldo::log::log_message(header, keldo::format("GStreamer pipeline '%s': %s: %s", pipeline_name,
                                                  std::string(GST_MESSAGE_SRC_NAME(message)), text));
}

} // namespace keldo::ext::gst::impl

#include "keldo/ext/gst/impl/pipeline_base_impl.h"

#include "keldo/ext/gst/impl/restart_delay_seam.h"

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

} // namespace

void set_restart_delay_for_tests(std::chrono::milliseconds delay)
{
    restart_delay_override_ms = delay.count() < 0 ? -1 : delay.count();
}

Pipeline_base_impl::Pipeline_base_impl(const std::string& name, int restart_budget)
    : context_(g_main_context_new()), restart_budget_(restart_budget)
{
    base_category();
    Thread_default_context pushed(context_);
    pipeline_ = Retain_ptr<GstElement>::adopt(gst_pipeline_new(name.empty() ? nullptr : name.c_str()));
}

Pipeline_base_impl::Pipeline_base_impl(Retain_ptr<GstElement> pipeline, int restart_budget)
    : context_(g_main_context_new()), restart_budget_(restart_budget)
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
    stopping_ = true;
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
    // On the way to PLAYING, the end of stream goes to the sources one by one
    // from a thread of its own. Sent to the pipeline it would hold the
    // pipeline's state lock while a source waits for its streaming thread,
    // which a sink can hold in its preroll until the pipeline completes its
    // change to PLAYING, and that needs the state lock: both waited for good.
    // The send itself may still wait on its source; the thread is joined
    // once the end of stream came, or after the forced stop below has set
    // the sinks down, which frees every streaming thread.
    std::thread sender;
    if (playing)
    {
        KLD_INFO("PIPELINE_BASE - stopping the pipeline [EOS]");
        if (!gst_element_send_event(pipeline, gst_event_new_eos()))
            KLD_WARNING("PIPELINE_BASE - Failed to emit EOS");
    }
    else if (on_the_way_to_playing)
    {
        KLD_INFO("PIPELINE_BASE - stopping the pipeline [EOS]");
        std::vector<Retain_ptr<GstElement>> sources;
        collect_sources(GST_BIN(pipeline), sources);
        sender = std::thread(
            [sources = std::move(sources)]
            {
                for (const auto& source : sources)
                    if (!gst_element_send_event(source.get(), gst_event_new_eos()))
                        KLD_WARNING("PIPELINE_BASE - Failed to emit EOS");
            });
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
            // A flush frees the streaming threads of a playing pipeline. In
            // one still on its way, a sink that never had its first buffer
            // can hold a streaming thread that the flush would wait on for
            // good: the state change alone deactivates its pads sink first.
            if (playing)
                gst_element_send_event(pipeline, gst_event_new_flush_start());
            // A send still under way holds its source's state lock until the
            // source's streaming thread lets go, and that thread can be held
            // by a sink that prerolled while another sink never did. The
            // sinks go down first, which frees every thread held downstream,
            // so that the send ends before the pipeline's change reaches the
            // source.
            if (sender.joinable())
            {
                for (const auto& sink : all_sinks(GST_BIN(pipeline)))
                    gst_element_set_state(sink.get(), GST_STATE_NULL);
                sender.join();
            }
            gst_element_set_state(pipeline, GST_STATE_NULL);
        }
    }
    if (sender.joinable())
        sender.join();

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
                std::this_thread::sleep_for(current_restart_delay());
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

} // namespace keldo::ext::gst::impl

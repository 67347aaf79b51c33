#include "keldo/gui/qml/decoder.h"

#include "keldo/ext/gst/link_elements.h"
#include "keldo/log/logger.h"

#include <exception>
#include <vector>

namespace keldo::gui::qml
{

using keldo::ext::gst::Retain_ptr;

namespace
{

constexpr std::uint64_t tag_one = std::uint64_t{1} << 32;

// decodebin's GstAutoplugSelectResult values.
constexpr gint autoplug_try = 0;
constexpr gint autoplug_skip = 2;

void log_missing(const char* factory)
{
    try
    {
        KELDO_LOG(Warning, keldo::format("Video decoder: no element of the factory %s; the branch stays incomplete.",
                                         std::string(factory)));
    }
    catch (const std::exception&)
    {
    }
}

Retain_ptr<GstElement> make_element(const char* factory, const std::string& name)
{
    auto element = Retain_ptr<GstElement>::adopt(gst_element_factory_make(factory, name.c_str()));
    if (!element)
        log_missing(factory);
    return element;
}

} // namespace

Task_stack::Task_stack()
{
    // Every node starts in the free list: 0 -> 1 -> ... -> 63.
    for (std::uint32_t i = 0; i < capacity; ++i)
        next_[i].store(i + 1 < capacity ? i + 2 : 0, std::memory_order_relaxed);
    free_head_.store(1, std::memory_order_relaxed);
}

std::uint32_t Task_stack::take(std::atomic<std::uint64_t>& head)
{
    std::uint64_t word = head.load(std::memory_order_acquire);
    for (;;)
    {
        const std::uint32_t node = index_of(word);
        if (node == 0)
            return 0;
        const std::uint64_t next = ((word & ~std::uint64_t{0xffffffff}) + tag_one) | next_[node - 1].load(std::memory_order_relaxed);
        if (head.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return node;
    }
}

void Task_stack::give(std::atomic<std::uint64_t>& head, std::uint32_t node)
{
    std::uint64_t word = head.load(std::memory_order_acquire);
    for (;;)
    {
        next_[node - 1].store(index_of(word), std::memory_order_relaxed);
        const std::uint64_t next = ((word & ~std::uint64_t{0xffffffff}) + tag_one) | node;
        if (head.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
}

bool Task_stack::push(Task task)
{
    const std::uint32_t node = take(free_head_);
    if (node == 0)
        return false;
    tasks_[node - 1] = std::move(task);
    give(stack_head_, node);
    return true;
}

bool Task_stack::pop(Task& task)
{
    const std::uint32_t node = take(stack_head_);
    if (node == 0)
        return false;
    task = std::move(tasks_[node - 1]);
    tasks_[node - 1] = nullptr;
    give(free_head_, node);
    return true;
}

Decoder::Decoder(const std::string& name, std::string plugin_filter)
    : Pipeline_base(name, 5), plugin_filter_(std::move(plugin_filter))
{
    start();
}

Decoder::~Decoder()
{
    // The loop thread runs tasks until it is joined.
    stop();
}

void Decoder::queue_task(GstState state, GstState pending, Task_stack::Task task)
{
    state_tasks_[state][pending].push(std::move(task));
}

void Decoder::add_branch(GstElement* source, QQuickItem* item)
{
    auto held = Retain_ptr<GstElement>::retain(source);
    queue_task(GST_STATE_READY, GST_STATE_VOID_PENDING, [this, held, item] { build_branch(held, item); });
    gst_element_set_state(pipeline(), GST_STATE_READY);
}

void Decoder::remove_branch(GstElement* source, QQuickItem* item)
{
    // Through READY as adding does: the wrapper's loop ends on a pipeline
    // that rests at NULL, and the bus of a pipeline going to NULL drops the
    // state messages that would run the task.
    auto held = Retain_ptr<GstElement>::retain(source);
    queue_task(GST_STATE_READY, GST_STATE_VOID_PENDING, [this, held, item] { drop_branch(held, item); });
    gst_element_set_state(pipeline(), GST_STATE_READY);
}

bool Decoder::on_state_changed(GstMessage* message)
{
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline()))
        return false;
    GstState old_state = GST_STATE_VOID_PENDING;
    GstState new_state = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    gst_message_parse_state_changed(message, &old_state, &new_state, &pending);
    if (new_state < 0 || new_state > GST_STATE_PLAYING || pending < 0 || pending > GST_STATE_PLAYING)
        return true;
    // Run in the order they were queued, so that an add and a remove of one
    // item asked for in quick succession end as the caller meant. Tasks
    // queued meanwhile run in this pass too: their request for READY may have
    // met a pipeline that was at READY already, which posts no new message.
    auto& slot = state_tasks_[new_state][pending];
    for (;;)
    {
        std::vector<Task_stack::Task> tasks;
        Task_stack::Task task;
        while (slot.pop(task))
            tasks.push_back(std::move(task));
        if (tasks.empty())
            break;
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it)
        {
            try
            {
                (*it)();
            }
            catch (const std::exception& e)
            {
                KELDO_LOG(Error, keldo::format("Video decoder task failed: %s", std::string(e.what())));
            }
        }
    }
    return true;
}

void Decoder::build_branch(const Retain_ptr<GstElement>& source, QQuickItem* item)
{
    GstElement* pipe = pipeline();
    if (branches_.count(item))
    {
        // The item's earlier branch goes first; one item shows one stream.
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        return;
    }
    const std::string n = std::to_string(++branch_counter_);
    Branch branch;
    branch.queue = make_element("queue", "queue" + n);
    branch.decodebin = make_element("decodebin", "decoder_" + n);
    branch.glsinkbin = make_element("glsinkbin", "glsinkbin_" + n);
    branch.sink = make_element("qmlglsink", "sink_" + n);
    auto& stored = branches_[item] = branch;

    if (!source || !stored.queue || !stored.decodebin || !stored.glsinkbin || !stored.sink)
    {
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        return;
    }
    // Signals and properties before the elements join the pipeline: a state
    // change of the pipeline still under way (an earlier task of this pass
    // set it playing) takes new children along at once, and qmlglsink
    // refuses to start without its widget.
    g_signal_connect(stored.decodebin.get(), "autoplug-select", G_CALLBACK(&Decoder::sv_autoplug_select), this);
    g_signal_connect(stored.decodebin.get(), "pad-added", G_CALLBACK(&Decoder::sv_pad_added), stored.glsinkbin.get());
    g_object_set(stored.sink.get(), "widget", static_cast<gpointer>(item), nullptr);
    g_object_set(stored.glsinkbin.get(), "sink", stored.sink.get(), nullptr);
    // The new elements keep their states until the branch is linked: a
    // state change of the pipeline still under way (an earlier task of this
    // pass set it playing) would otherwise take them along at once, and an
    // unlinked source streaming into nothing fails the whole pipeline.
    GstElement* elements[] = {source.get(), stored.queue.get(), stored.decodebin.get(), stored.glsinkbin.get()};
    for (GstElement* element : elements)
        gst_element_set_locked_state(element, TRUE);
    // The bin takes a reference of its own on each (none of them floats).
    bool added = true;
    for (GstElement* element : elements)
        added = added && gst_bin_add(GST_BIN(pipe), element);
    if (added)
    {
        keldo::ext::gst::link_elements(source.get(), stored.queue.get());
        keldo::ext::gst::link_elements(stored.queue.get(), stored.decodebin.get());
    }
    // Downstream first, so that nothing upstream pushes into a stopped element.
    for (auto it = std::rbegin(elements); it != std::rend(elements); ++it)
    {
        gst_element_set_locked_state(*it, FALSE);
        if (added)
            gst_element_sync_state_with_parent(*it);
    }
    gst_element_set_state(pipe, GST_STATE_PLAYING);
}

void Decoder::drop_branch(const Retain_ptr<GstElement>& source, QQuickItem* item)
{
    GstElement* pipe = pipeline();
    const auto it = branches_.find(item);
    if (it == branches_.end())
    {
        // Nothing to take out: the other branches play on.
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        return;
    }
    Branch& branch = it->second;
    GstElement* elements[] = {source.get(), branch.queue.get(), branch.decodebin.get(), branch.glsinkbin.get()};
    // Locked, so that a state change of the pipeline asked for meanwhile
    // (the next add or remove) does not bring them back up before they are out.
    for (GstElement* element : elements)
        if (element)
        {
            gst_element_set_locked_state(element, TRUE);
            gst_element_set_state(element, GST_STATE_NULL);
        }
    for (GstElement* element : elements)
        if (!element || GST_OBJECT_PARENT(element) != GST_OBJECT(pipe) || !gst_bin_remove(GST_BIN(pipe), element))
            break;
    // The source element may join a branch again.
    if (source)
        gst_element_set_locked_state(source.get(), FALSE);
    gst_element_set_state(pipe, GST_STATE_PLAYING);
    branches_.erase(it);
}

gint Decoder::sv_autoplug_select(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer self)
{
    const auto& filter = static_cast<Decoder*>(self)->plugin_filter_;
    if (filter.empty())
        return autoplug_try;
    const gchar* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory));
    return plugin && filter == plugin ? autoplug_try : autoplug_skip;
}

void Decoder::sv_pad_added(GstElement*, GstPad* pad, gpointer sink_bin)
{
    if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
        return;
    GstPad* sink_pad = gst_element_get_static_pad(GST_ELEMENT(sink_bin), "sink");
    if (!sink_pad)
        return;
    gst_pad_link(pad, sink_pad);
    gst_object_unref(sink_pad);
}

} // namespace keldo::gui::qml

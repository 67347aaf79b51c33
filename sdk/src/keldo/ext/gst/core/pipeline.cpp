/*
 * Runs the shared GStreamer pipeline from its definition. On the loop thread, build adds the
 * elements, makes the pads, connects the "pad-added" handlers and links; its result passes to a
 * waiting thread through built_ under build_mutex_. teardown takes the same things apart, handlers
 * first and elements last, so that the next build starts with empty lists.
 */
#include "keldo/ext/gst/core/pipeline.h"

#include "keldo/ext/gst/core/pad_manipulator.h"
#include "keldo/ext/gst/core/pipeline_definition.h"

#include <set>

namespace keldo::ext::gst::core::pipeline
{

Pipeline::Pipeline(Pipeline_definition& definition, int max_retries)
    : Pipeline_base<keldo::run::Runnable>(std::string(), max_retries), definition_(&definition)
{
}

Pipeline::~Pipeline()
{
    // The loop thread calls this class's hooks until stop has joined it.
    stop();
    // Comes after stop because build raises this signal on the loop thread.
    log_signal.disconnect_all_slots();
    held_elements_.clear();
}

bool Pipeline::build()
{
    Pipeline_definition& definition = *definition_;
    held_elements_.clear();
    for (const auto& [name, info] : definition.elements)
    {
        // This extra reference keeps the element alive when teardown takes it out of the bin,
        // which drops the bin's own reference.
        Retain_ptr<GstElement> held = Retain_ptr<GstElement>::retain(info.element());
        gst_bin_add(GST_BIN(pipeline()), held.get());
        held_elements_.push_back(std::move(held));
    }

    const bool sometimes = Pad_manipulator::create_pads(definition, GST_PAD_SOMETIMES);
    for (const auto& record : definition.sometimes_pads)
    {
        // The handler gets the bare address of the record, so the record must not be freed before
        // teardown has disconnected the handler.
        const gulong id = g_signal_connect(record->element, "pad-added",
                                           G_CALLBACK(&Pad_manipulator::pad_added_handler), record.get());
        pad_added_handlers_.emplace_back(Retain_ptr<GstElement>::retain(record->element), id);
    }
    const bool always = Pad_manipulator::create_pads(definition, GST_PAD_ALWAYS);
    const bool request = Pad_manipulator::create_pads(definition, GST_PAD_REQUEST);
    // All three passes have already run at this point, so the errors of each are collected even if
    // an earlier one failed. Linking is tried only when all of them succeeded.
    const bool built = sometimes && always && request && Pad_manipulator::link_pads(definition);
    if (!built)
    {
        // The list is not emptied first, so texts written before this build, such as those of pad
        // resolution, are reported too.
        std::set<std::string> reported;
        for (const std::string& text : definition.errors)
            if (reported.insert(text).second)
                log_signal(keldo::log::Severity::Error, "Init", text);
    }
    {
        const std::lock_guard<std::mutex> lock(build_mutex_);
        built_ = built;
    }
    build_changed_.notify_all();
    return built;
}

void Pipeline::start()
{
    {
        const std::lock_guard<std::mutex> lock(build_mutex_);
        // Must happen before the base starts the loop thread; otherwise wait_for_build could
        // return the result of the previous run.
        built_.reset();
    }
    Pipeline_base::start();
}

std::optional<bool> Pipeline::wait_for_build(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(build_mutex_);
    // The predicate covers a build that ended before the wait began as well as spurious wake-ups.
    // After a timeout built_ is still empty, which differs from false, a build that failed.
    build_changed_.wait_for(lock, bound, [this] { return built_.has_value(); });
    return built_;
}

void Pipeline::teardown()
{
    Pipeline_definition& definition = *definition_;
    // Goes first, since a "pad-added" signal after the records are cleared would hand the handler
    // a dangling pointer.
    for (auto& [element, id] : pad_added_handlers_)
        g_signal_handler_disconnect(element.get(), id);
    pad_added_handlers_.clear();

    // Request pads go back to their elements; the next build asks anew.
    for (const auto& [key, pad] : definition.pads)
    {
        if (pad.presence != GST_PAD_REQUEST)
            continue;
        // A build that stopped early may have left some request pads unmade; those have no entry
        // and are skipped. The lookup needs created_pads, so the map is cleared only afterwards.
        const auto created = definition.created_pads.find(key);
        const Element_info* element = definition.find_element(pad.element);
        if (created != definition.created_pads.end() && element)
            gst_element_release_request_pad(element->element(), created->second);
    }
    {
        const std::lock_guard<std::mutex> lock(definition.mutex);
        definition.created_pads.clear();
        definition.sometimes_pads.clear();
    }

    // The parent check passes over an element that the bin did not take or no longer holds.
    for (const auto& element : held_elements_)
        if (GST_OBJECT_PARENT(element.get()) == GST_OBJECT(pipeline()))
            gst_bin_remove(GST_BIN(pipeline()), element.get());
    held_elements_.clear();
}

void Pipeline::on_stop() {}

bool Pipeline::on_state_changed(GstMessage* message)
{
    // Once the whole pipeline plays, its graph (with the capsfilters and
    // queues that pads inserted) goes to "<pipeline name>.playing.dot" in
    // GST_DEBUG_DUMP_DOT_DIR; without that variable GStreamer writes nothing.
    if (GST_MESSAGE_SRC(message) != GST_OBJECT(pipeline()))
        return false;
    // Elements inside the pipeline post such messages too; the source check above leaves only
    // those of the pipeline itself.
    GstState old_state = GST_STATE_VOID_PENDING;
    GstState new_state = GST_STATE_VOID_PENDING;
    gst_message_parse_state_changed(message, &old_state, &new_state, nullptr);
    if (new_state == GST_STATE_PLAYING && old_state != GST_STATE_PLAYING)
    {
        gchar* name = gst_object_get_name(GST_OBJECT(pipeline()));
        const std::string file = std::string(name ? name : "pipeline") + ".playing";
        g_free(name);
        GST_DEBUG_BIN_TO_DOT_FILE(GST_BIN(pipeline()), GST_DEBUG_GRAPH_SHOW_ALL, file.c_str());
    }
    return false;
}

// The base logs GStreamer's errors and warnings, as for every pipeline.
bool Pipeline::on_error(GstMessage*)
{
    return false;
}

bool Pipeline::on_warning(GstMessage*)
{
    return false;
}

bool Pipeline::on_eos(GstMessage*)
{
    return false;
}

bool Pipeline::on_need_context(GstMessage*)
{
    return false;
}

} // namespace keldo::ext::gst::core::pipeline

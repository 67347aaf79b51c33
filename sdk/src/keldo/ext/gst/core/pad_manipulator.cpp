/*
 * Turns the pad records of a definition into GStreamer pads and joins them along the edges that
 * Pipeline_inquiries computes. Pads that are found or requested go into created_pads, which both
 * linking paths read by key, so create_pads has to run before link_pads. A sometimes pad only
 * leaves a record behind; pad_added_handler gets that record later and makes the link once the
 * element adds the pad.
 */
#include "keldo/ext/gst/core/pad_manipulator.h"

#include "keldo/ext/gst/core/factory.h"
#include "keldo/ext/gst/core/pipeline_definition.h"
#include "keldo/ext/gst/core/pipeline_inquiries.h"

#include <memory>
#include <mutex>
#include <string>

namespace keldo::ext::gst::core::pipeline
{
namespace
{

bool is_linked(GstPad* pad)
{
    return pad && gst_pad_is_linked(pad);
}

std::string link_reason(GstPadLinkReturn result, const std::string& source_key, GstPad* source,
                        const std::string& sink_key, GstPad* sink)
{
    switch (result)
    {
    case GST_PAD_LINK_WRONG_HIERARCHY:
        return "WRONG HIERARCHY";
    case GST_PAD_LINK_WAS_LINKED:
    {
        // GStreamer's result does not say which side is taken, so both pads are asked again. For
        // source key "a" and sink key "b", the text is "b already linked" when only the sink is
        // taken and "a and b already linked" when both are.
        const bool source_linked = is_linked(source);
        const bool sink_linked = is_linked(sink);
        std::string reason;
        if (source_linked)
            reason += source_key;
        if (source_linked && sink_linked)
            reason += " and ";
        if (sink_linked)
            reason += sink_key;
        return reason + " already linked";
    }
    case GST_PAD_LINK_WRONG_DIRECTION:
        return "WRONG DIRECTION";
    case GST_PAD_LINK_NOFORMAT:
        return "NOFORMAT";
    case GST_PAD_LINK_NOSCHED:
        return "NOSCHED";
    case GST_PAD_LINK_REFUSED:
        return "REFUSED";
    default:
        return "UNKNOWN";
    }
}

GstPad* created_pad(const Pipeline_definition& definition, const std::string& key)
{
    // Null is an expected answer: create_pads makes no entry here for a sometimes pad, so callers
    // must check before linking.
    const auto found = definition.created_pads.find(key);
    return found == definition.created_pads.end() ? nullptr : found->second;
}

// Whether the added pad is the one the record waits for: its own name or its
// template's name is the record's pad name.
bool is_record_pad(GstPad* pad, const Sometimes_pad& record)
{
    gchar* name = gst_pad_get_name(pad);
    const bool by_name = name && record.pad_name == name;
    g_free(name);
    if (by_name)
        return true;
    // A record that names the template "src_%u" accepts an added pad "src_0" this way; a record
    // that names "src_0" itself has matched above.
    const Retain_ptr<GstPadTemplate> pad_template = gst_pad_template_of(pad);
    return pad_template && Pad_template(pad_template.get()).name_template() == record.pad_name;
}

} // namespace

bool Pad_manipulator::create_pads(Pipeline_definition& definition, GstPadPresence presence)
{
    for (const auto& [key, pad] : definition.pads)
    {
        // Other presences are passed over, so the full set of pads takes one call for each
        // presence.
        if (pad.presence != presence)
            continue;
        const Element_info* element = definition.find_element(pad.element);
        if (!element)
        {
            definition.errors.push_back("Pad_manipulator::create_pads: no element for pad: " + key);
            return false;
        }
        switch (presence)
        {
        case GST_PAD_ALWAYS:
        {
            GstPad* found = nullptr;
            if (!Factory::find_pad(*element, pad.full_path, definition.errors, found))
            {
                definition.errors.push_back("Pad_manipulator::create_pads: could not create GST_PAD_ALWAYS:" +
                                            pad.key);
                return false;
            }
            // A pad already entered under the key stays. The request branch overwrites instead,
            // because there the newly requested pad is the one to link.
            definition.created_pads.try_emplace(pad.key, found);
            break;
        }
        case GST_PAD_SOMETIMES:
        {
            auto record = std::make_unique<Sometimes_pad>();
            // The address stays valid for as long as the definition lives, since its mutex member
            // rules out copying and moving it.
            record->definition = &definition;
            record->key = pad.key;
            record->pad_name = pad.pad_name;
            record->element = element->element();
            definition.sometimes_pads.push_back(std::move(record));
            break;
        }
        case GST_PAD_REQUEST:
        {
            GstPad* requested = gst_element_request_pad_simple(element->element(), pad.pad_name.c_str());
            if (!requested)
            {
                definition.errors.push_back("Pad_manipulator::create_pads: could not get request pad: " +
                                            pad.key);
                return false;
            }
            // The element keeps the pad until it is released; the map only points to it.
            gst_object_unref(requested);
            definition.created_pads[pad.key] = requested;
            break;
        }
        }
    }
    return true;
}

bool Pad_manipulator::link_pads(Pipeline_definition& definition)
{
    const std::vector<Pad_edge> edges = Pipeline_inquiries::pad_edges(definition, definition.errors);
    std::size_t made = 0;
    for (const Pad_edge& edge : edges)
    {
        GstPad* source = created_pad(definition, edge.source);
        GstPad* sink = created_pad(definition, edge.sink);
        // The edge of a sometimes pad ends here, as its pad does not exist yet; the count after
        // the loop makes up for it.
        if (!source || !sink)
            continue;
        const GstPadLinkReturn result = gst_pad_link(source, sink);
        if (result != GST_PAD_LINK_OK)
        {
            definition.errors.push_back(
                "Pad_manipulator::link_pads: Could not link name: " + edge.source + " : " + edge.sink +
                " reason: " + link_reason(result, edge.source, source, edge.sink, sink));
            // Links made for earlier edges stay in place; nothing is unlinked here.
            return false;
        }
        ++made;
    }
    // Each waiting record stands for one demanded edge. With three edges, one of them from a
    // sometimes pad, two links are made and 2 + 1 equals 3. Had another edge lacked a pad, 1 + 1
    // would fall short and the build would fail.
    if (made + definition.sometimes_pads.size() == edges.size())
        return true;
    definition.errors.push_back("Pad_manipulator::link_pads: Not enough linkages" +
                                std::to_string(edges.size()) + " != " + std::to_string(made));
    return false;
}

void Pad_manipulator::pad_added_handler(GstElement*, GstPad* pad, Sometimes_pad* record)
{
    // The signal comes for every pad the element adds, and an element with two records has a
    // handler for each. A pad that is not this record's is therefore normal and leaves no error
    // text.
    if (!record || !record->definition || !is_record_pad(pad, *record))
        return;
    Pipeline_definition& definition = *record->definition;
    // Two elements may add pads at once on their own streaming threads.
    const std::lock_guard<std::mutex> lock(definition.mutex);
    bool linked_somewhere = false;
    for (const Pad_edge& edge : Pipeline_inquiries::pad_edges(definition, definition.errors))
    {
        if (edge.source != record->key)
            continue;
        // Set as soon as an edge starts at this record, even when the sink of that edge turns out
        // to be missing.
        record->pad = pad;
        GstPad* sink = created_pad(definition, edge.sink);
        if (!sink)
            continue;
        // Marks the attempt, not its success: a refused link gets its own text below and must not
        // also be reported as a pad without a link.
        linked_somewhere = true;
        const GstPadLinkReturn result = gst_pad_link(pad, sink);
        if (result != GST_PAD_LINK_OK)
            definition.errors.push_back(
                "Pad_manipulator::pad_added_handler: Could not link sometimes pad name: " + record->key +
                " : " + edge.sink + " " + std::to_string(static_cast<int>(result)));
    }
    if (!linked_somewhere)
    {
        // Reached when no edge starts at this record, or when none of the sinks it leads to has
        // been made.
        gchar* name = gst_pad_get_name(pad);
        definition.errors.push_back(std::string("Pad_manipulator::pad_added_handler: Could not link pad: ") +
                                    (name ? name : ""));
        g_free(name);
    }
}

} // namespace keldo::ext::gst::core::pipeline

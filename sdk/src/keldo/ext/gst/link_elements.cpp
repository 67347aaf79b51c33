/*
 * Links two elements and reports the outcome: each public function makes one GStreamer call and
 * hands its result to report_link, which logs a refusal and returns the flag unchanged.
 */
#include "keldo/ext/gst/link_elements.h"

#include "keldo/log/logger.h"

#include <exception>
#include <string>

namespace keldo::ext::gst
{
namespace
{

std::string element_name(GstElement* element)
{
    if (!element)
        return {};
    // gst_element_get_name returns a copy that the caller must free, so the text is taken out
    // before g_free.
    gchar* name = gst_element_get_name(element);
    std::string text = name ? name : "";
    g_free(name);
    return text;
}

bool report_link(bool linked, GstElement* upstream, GstElement* downstream) noexcept
{
    if (linked)
        return true;
    // Building and logging the text can throw, and an exception leaving a noexcept function would
    // terminate the process.
    try
    {
        KELDO_LOG(Warning, keldo::format("Failed to link sink %s and source %s.", element_name(downstream),
                                         element_name(upstream)));
    }
    catch (const std::exception&)
    {
    }
    return false;
}

} // namespace

bool link_elements(GstElement* upstream, GstElement* downstream) noexcept
{
    const bool linked = upstream && downstream && gst_element_link(upstream, downstream);
    return report_link(linked, upstream, downstream);
}

bool link_elements_filtered(GstElement* upstream, GstElement* downstream, GstCaps* caps) noexcept
{
    const bool linked = upstream && downstream && gst_element_link_filtered(upstream, downstream, caps);
    return report_link(linked, upstream, downstream);
}

} // namespace keldo::ext::gst

/*
 * Makes RTSP media factories that refuse to build a media while the process is below its
 * descriptor reserve. They are GObject subclasses that override the library's create_element,
 * which the library calls when it needs the elements of a new media. The first type checks for
 * room and then calls the library's own method; the second derives from it and parses the launch
 * line itself, so that it can log errors. Both share one room check, and with it one throttled
 * Warning.
 */
#include "keldo/ext/gst/rtsp/server/rtsp_media_factory.h"

#include "keldo/log/counting_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/net/descriptor_room.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <chrono>
#include <string>

namespace keldo::ext::gst::rtsp::server
{

namespace
{

// GObject needs the parent as the first member, since a pointer to the instance is also used as a
// pointer to its parent.
struct Reserve_media_factory
{
    GstRTSPMediaFactory parent;
};

struct Reserve_media_factory_class
{
    GstRTSPMediaFactoryClass parent_class;
};

// The library's own element of the launch line.
GstRTSPMediaFactoryClass* library_class = nullptr;

bool room_for_media()
{
    // One throttle for both factory types, so refusals are counted together whichever of them
    // refused.
    static log::Counting_throttle refusals(std::chrono::seconds(10),
                                           [](const log::Counting_throttle::Report& report)
                                           {
                                               if (report.closing)
                                                   return;
                                               KELDO_LOG(Warning,
                                                         format("RTSP server: a media was not made: %s (%s "
                                                                "times, %s in all).",
                                                                net::below_reserve_reason(),
                                                                std::to_string(report.count),
                                                                std::to_string(report.total)));
                                           });
    if (!net::below_descriptor_reserve())
        return true;
    refusals.count();
    return false;
}

// A null element tells the library that the media could not be made.
GstElement* create_element(GstRTSPMediaFactory* factory, const GstRTSPUrl* url)
{
    return room_for_media() ? library_class->create_element(factory, url) : nullptr;
}

GstElement* create_logged_element(GstRTSPMediaFactory* factory, const GstRTSPUrl*)
{
    // This override does not call the one it replaces, so it has to check for room itself.
    if (!room_for_media())
        return nullptr;
    gchar* launch = gst_rtsp_media_factory_get_launch(factory);
    if (!launch)
    {
        KELDO_LOG(Error, "Could not create the stream's pipeline: no launch description.");
        return nullptr;
    }
    GstParseContext* context = gst_parse_context_new();
    GError* error = nullptr;
    // The parser can return an element and set the error as well, so the error decides, not the
    // pointer.
    GstElement* element = gst_parse_launch_full(launch, context, GST_PARSE_FLAG_PLACE_IN_BIN, &error);
    if (error)
    {
        // A missing element gives GStreamer's parser a pipeline with a gap,
        // which would never get ready and leave the client waiting: refused
        // like any other error, so that the client is answered at once.
        KELDO_LOG(Error, format("Could not create the stream's pipeline '%s': %s", std::string(launch),
                                std::string(error->message)));
        if (element)
            gst_object_unref(element);
        element = nullptr;
    }
    g_clear_error(&error);
    gst_parse_context_free(context);
    g_free(launch);
    return element;
}

void init_factory_class(gpointer type_class, gpointer)
{
    // GObject runs this once, before the first instance exists, so library_class is set before
    // create_element can read it. The derived logging type has its own init and leaves it pointing
    // at the library's class.
    library_class = GST_RTSP_MEDIA_FACTORY_CLASS(g_type_class_peek_parent(type_class));
    static_cast<GstRTSPMediaFactoryClass*>(type_class)->create_element = &create_element;
}

void init_logging_factory_class(gpointer type_class, gpointer)
{
    static_cast<GstRTSPMediaFactoryClass*>(type_class)->create_element = &create_logged_element;
}

GType factory_type()
{
    // A type name can be registered only once per process; the static local ensures that, also
    // with several threads.
    static const GType type = g_type_register_static_simple(
        GST_TYPE_RTSP_MEDIA_FACTORY, "KeldoRtspMediaFactory", sizeof(Reserve_media_factory_class),
        &init_factory_class, sizeof(Reserve_media_factory), nullptr, GTypeFlags(0));
    return type;
}

} // namespace

GstRTSPMediaFactory* new_media_factory()
{
    return GST_RTSP_MEDIA_FACTORY(g_object_new(factory_type(), nullptr));
}

GstRTSPMediaFactory* new_logging_media_factory()
{
    // Calling factory_type() here registers the parent type first if need be.
    static const GType type = g_type_register_static_simple(
        factory_type(), "KeldoRtspLoggingMediaFactory", sizeof(Reserve_media_factory_class),
        &init_logging_factory_class, sizeof(Reserve_media_factory), nullptr, GTypeFlags(0));
    return GST_RTSP_MEDIA_FACTORY(g_object_new(type, nullptr));
}

} // namespace keldo::ext::gst::rtsp::server

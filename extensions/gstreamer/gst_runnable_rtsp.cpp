/*
 * Runs an RTSP server for one launch line inside a blocking start(), until stop() is called from
 * another thread. start() initialises GStreamer through option parsing, mounts the line at /test,
 * opens the door that lets clients in, and then runs a main loop on the default context; once the
 * loop ends it takes everything down in reverse dependency. The two methods share loop_ under
 * mutex_: it is set just before the loop runs and cleared at the end of the teardown, and stop()
 * does nothing while it is null.
 */
#include "gst_runnable_rtsp.h"

#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/gst/rtsp/server/rtsp_door.h"
#include "keldo/ext/gst/rtsp/server/rtsp_media_factory.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/xtn/capability_names.h"

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <exception>
#include <memory>

namespace keldo::xtn::gstreamer
{

Gst_runnable_rtsp::Gst_runnable_rtsp(std::string launch_line, std::uint32_t port)
    : launch_line_(std::move(launch_line)), port_(port)
{
    add_capability(cap::names::pipeline_service());
}

Gst_runnable_rtsp::~Gst_runnable_rtsp()
{
    stop();
}

void Gst_runnable_rtsp::start()
{
    const std::string port_text = std::to_string(port_);
    // A heap copy, because the option parser may replace the pointer with a string of its own, and
    // g_free() has to fit both cases.
    gchar* port_option = g_strdup(port_text.c_str());
    KELDO_LOG(Info, "gstreamer rtsp-server started.");

    // The launch line stands in the program-name place: no option is taken
    // from it, and the port stays as given.
    GOptionEntry entries[] = {
        {"port", 'p', 0, G_OPTION_ARG_STRING, &port_option, "Port to listen on: ", "PORT"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
    GOptionContext* options =
        g_option_context_new("<launch line> - Test RTSP Server, Launch\n\n"
                             "Example: \"( videotestsrc ! x264enc ! rtph264pay name=pay0 pt=96 )\"");
    g_option_context_add_main_entries(options, entries, nullptr);
    // Parsing with this group also initialises GStreamer, so it has to come before the first
    // server object is made. The context owns the group and frees it.
    g_option_context_add_group(options, gst_init_get_option_group());
    gchar* arguments[] = {const_cast<gchar*>(launch_line_.c_str()), nullptr};
    gchar** argv = arguments;
    // With a count of 1 the parser sees a program name and no arguments.
    int argc = 1;
    GError* error = nullptr;
    if (!g_option_context_parse(options, &argc, &argv, &error))
    {
        const std::string text = error && error->message ? error->message : "";
        KELDO_LOG(Error, format("Error parsing options: %s", text));
        KELDO_LOG(Info, format("gstreamer rtsp-server: Parsing error %s.", text));
        g_option_context_free(options);
        g_clear_error(&error);
        g_free(port_option);
        return;
    }
    g_option_context_free(options);
    const std::string service = port_option ? port_option : port_text;
    g_free(port_option);

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    g_object_set(server, "service", service.c_str(), nullptr);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    GstRTSPMediaFactory* factory = ext::gst::rtsp::server::new_media_factory();
    gst_rtsp_media_factory_set_launch(factory, launch_line_.c_str());
    // One media serves all clients, so a second client joins the running stream instead of
    // starting another pipeline.
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    // The mount points take over the reference to the factory, so only the mounts are released
    // here.
    gst_rtsp_mount_points_add_factory(mounts, "/test", factory);
    g_object_unref(mounts);

    // Clients come in as the streamers' do, on the shared pool's I/O threads,
    // and go to the server on the default context that the loop runs.
    const auto io = ext::bst::asio::Io_service_context::instance();
    std::unique_ptr<ext::gst::rtsp::server::Rtsp_door> door;
    try
    {
        door = std::make_unique<ext::gst::rtsp::server::Rtsp_door>(*io->io_service(), server,
                                                                   g_main_context_default(), "", service);
    }
    catch (const std::exception&)
    {
        // Announcing a stream that nobody can reach helps no one.
        KELDO_LOG(Error, format("gstreamer rtsp-server: could not listen on port %s", service));
        // loop_ is not set yet, so stop() cannot reach this loop and it is released without the
        // lock.
        g_object_unref(server);
        g_main_loop_unref(loop);
        return;
    }
    GSource* stall_check = g_timeout_source_new_seconds(1);
    g_source_set_callback(
        stall_check,
        [](gpointer data) -> gboolean
        {
            // Gets the bare door pointer, so this source must be gone before the door is.
            static_cast<ext::gst::rtsp::server::Rtsp_door*>(data)->close_stalled_clients();
            return G_SOURCE_CONTINUE;
        },
        door.get(), nullptr);
    const guint source = g_source_attach(stall_check, nullptr);
    {
        // From here stop() finds the loop, although g_main_loop_run() has not begun.
        const std::lock_guard<std::mutex> lock(mutex_);
        attached_sources_.push_back(source);
        loop_ = loop;
    }
    KELDO_LOG(Info, "stream ready at rtsp://127.0.0.1:" + service + "/test");

    g_main_loop_run(loop);

    KELDO_LOG(Debug, "g_main_loop_run ended");
    KELDO_LOG(Info, "gstreamer rtsp-server stopped.");
    // The check goes before the door it checks (another thread may run the
    // default context), and no client comes in while the others go.
    g_source_destroy(stall_check);
    // Drops the reference from the source's creation; destroying it above only detached it from
    // the context.
    g_source_unref(stall_check);
    door.reset();

    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
    // Each session is answered with REMOVE, which takes it out of the pool. The returned list
    // holds only sessions answered with REF, so it is empty here.
    GList* removed = gst_rtsp_session_pool_filter(
        pool, [](GstRTSPSessionPool*, GstRTSPSession*, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    g_list_free_full(removed, g_object_unref);
    gst_rtsp_session_pool_cleanup(pool);
    g_object_unref(pool);

    // Held to the end of the function, so stop() sees either a live loop or null, never a loop
    // being released.
    const std::lock_guard<std::mutex> lock(mutex_);
    // The lookup gives null for a source that is already destroyed, as the stall check is by now,
    // so nothing is destroyed twice.
    for (const guint id : attached_sources_)
        if (GSource* attached = g_main_context_find_source_by_id(nullptr, id))
            g_source_destroy(attached);
    attached_sources_.clear();
    g_object_unref(server);
    g_main_loop_unref(loop_);
    loop_ = nullptr;
}

void Gst_runnable_rtsp::stop()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!loop_)
        return;
    if (g_main_loop_is_running(loop_))
    {
        g_main_loop_quit(loop_);
        return;
    }
    // Between the announcement and g_main_loop_run a quit would be lost: the
    // loop quits once it has begun.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer loop) -> gboolean
        {
            // The idle source holds its own reference to the loop, so the pointer stays valid even
            // if start() has released its reference; the destroy notification drops it.
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        g_main_loop_ref(loop_), reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
}

} // namespace keldo::xtn::gstreamer

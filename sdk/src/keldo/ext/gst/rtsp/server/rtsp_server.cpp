#include "keldo/ext/gst/rtsp/server/rtsp_server.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/ext/gst/pb/message_memory.h"
#include "keldo/ext/gst/rtsp/server/rtsp_media_factory.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <gst/app/gstappsrc.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace keldo::ext::gst::rtsp::server
{

// The elements of the current media and the source's fill state: shared with
// the signal handlers, which GStreamer may still run on its threads while the
// server goes away, so that a handler never reaches a server that is gone.
struct Rtsp_server::Media_elements
{
    ~Media_elements() { replace(nullptr, nullptr, nullptr); }

    // Takes the new elements and stream (references of their own), drops
    // the old ones and moves the fill handlers over.
    void replace(GstElement* new_source, GstElement* new_payloader, GstRTSPStream* new_stream)
    {
        GstElement* old_source = nullptr;
        GstElement* old_payloader = nullptr;
        GstRTSPStream* old_stream = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            old_source = source;
            old_payloader = payloader;
            old_stream = stream;
            source = new_source;
            payloader = new_payloader;
            stream = new_stream;
            ++generation;
        }
        if (old_stream)
            g_object_unref(old_stream);
        if (old_source)
        {
            g_signal_handlers_disconnect_matched(old_source, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(&on_need_data), nullptr);
            g_signal_handlers_disconnect_matched(old_source, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                 reinterpret_cast<gpointer>(&on_enough_data), nullptr);
            gst_object_unref(old_source);
        }
        if (old_payloader)
            gst_object_unref(old_payloader);
    }

    GstElement* ref_source() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return source ? GST_ELEMENT(gst_object_ref(source)) : nullptr;
    }

    GstElement* ref_payloader() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return payloader ? GST_ELEMENT(gst_object_ref(payloader)) : nullptr;
    }

    // The media is prepared and no client plays it: its stream holds the
    // payloader's output (a DESCRIBE or SETUP without PLAY).
    bool held() const
    {
        GstRTSPStream* held_stream = nullptr;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held_stream = stream ? GST_RTSP_STREAM(g_object_ref(stream)) : nullptr;
        }
        if (!held_stream)
            return false;
        const bool blocking = gst_rtsp_stream_is_blocking(held_stream);
        g_object_unref(held_stream);
        return blocking;
    }

    mutable std::mutex mutex;
    GstElement* source = nullptr;
    GstElement* payloader = nullptr;
    GstRTSPStream* stream = nullptr;
    // Counts the media: a new one has a running time of its own.
    std::atomic<unsigned> generation{0};
    // Set between the source's "enough-data" and its next "need-data".
    std::shared_ptr<std::atomic<bool>> enough_data = std::make_shared<std::atomic<bool>>(false);
};

namespace
{

using Media_elements_ptr = std::shared_ptr<Rtsp_server::Media_elements>;
using Flag_ptr = std::shared_ptr<std::atomic<bool>>;

template <typename T> void delete_closure_data(gpointer data, GClosure*)
{
    delete static_cast<T*>(data);
}

bool source_plays(GstElement* source)
{
    GST_OBJECT_LOCK(source);
    const bool playing = GST_STATE(source) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(source);
    return playing;
}

GstRTSPFilterResult remove_session(GstRTSPSessionPool*, GstRTSPSession*, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

GstRTSPFilterResult remove_client(GstRTSPServer*, GstRTSPClient*, gpointer)
{
    return GST_RTSP_FILTER_REMOVE;
}

gboolean quit_loop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// The running time of the element's pipeline now, or none without a clock.
std::optional<GstClockTime> running_time(GstElement* element)
{
    GstClock* clock = gst_element_get_clock(element);
    if (!clock)
        return std::nullopt;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(element);
    return now >= base ? now - base : 0;
}

// How long teardown waits for the main loop's task to end.
constexpr auto loop_end_limit = std::chrono::seconds(5);

} // namespace

Rtsp_server::Rtsp_server(std::string address, std::string service, std::string mount_path, int data_index,
                         const keldo::pb::container::v1::data::MediaCodecProperties& codec,
                         const keldo::pb::container::v1::data::Rational& framerate, util::Platform platform,
                         const std::string& encoder_override, std::string user_name, std::string password,
                         int bitrate)
    : media_(std::make_shared<Media_elements>()), data_index_(data_index), address_(std::move(address)),
      service_(std::move(service)), mount_path_(std::move(mount_path)), user_name_(std::move(user_name)),
      password_(std::move(password)),
      launch_(util::build_launch_description(codec, framerate, platform, encoder_override, bitrate))
{
}

Rtsp_server::~Rtsp_server()
{
    try
    {
        teardown();
    }
    catch (const std::exception& e)
    {
        log::log_exception(log::Severity::Error, e);
    }
}

void Rtsp_server::teardown()
{
    // No client comes in while the others go.
    door_.reset();
    if (server_)
        disconnect_clients();
    if (factory_)
        g_signal_handlers_disconnect_matched(factory_, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             reinterpret_cast<gpointer>(&on_media_configure), nullptr);
    if (loop_)
    {
        // Dispatched once the loop runs, also when its task has not begun.
        GSource* quit = g_idle_source_new();
        g_source_set_priority(quit, G_PRIORITY_HIGH);
        g_source_set_callback(quit, &quit_loop, g_main_loop_ref(loop_),
                              reinterpret_cast<GDestroyNotify>(g_main_loop_unref));
        g_source_attach(quit, context_);
        g_source_unref(quit);
    }
    if (loop_done_.valid() && loop_done_.wait_for(loop_end_limit) != std::future_status::ready)
    {
        KELDO_LOG(Warning, "RTSP server: the main loop did not end in time.");
        // The last share of the pool joins its workers, this loop's among
        // them: it goes once the loop has ended.
        std::thread([pool = std::move(pool_), done = std::move(loop_done_)] { done.wait(); }).detach();
    }
    media_->replace(nullptr, nullptr, nullptr);
    pending_.clear();
    stream_time_ = {};
    pool_.reset();
    if (factory_)
        g_object_unref(factory_);
    if (server_)
        g_object_unref(server_);
    if (loop_)
        g_main_loop_unref(loop_);
    if (context_)
        g_main_context_unref(context_);
    factory_ = nullptr;
    server_ = nullptr;
    loop_ = nullptr;
    context_ = nullptr;
}

void Rtsp_server::disconnect_clients()
{
    if (GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_))
    {
        GList* removed = gst_rtsp_session_pool_filter(pool, &remove_session, nullptr);
        g_list_free_full(removed, g_object_unref);
        g_object_unref(pool);
    }
    GList* closed = gst_rtsp_server_client_filter(server_, &remove_client, nullptr);
    g_list_free_full(closed, g_object_unref);
}

void Rtsp_server::tick()
{
    if (failed_)
        return;
    if (!server_)
    {
        start();
        return;
    }
    if (GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_))
    {
        gst_rtsp_session_pool_cleanup(pool);
        g_object_unref(pool);
    }
    if (door_)
        door_->close_stalled_clients();
}

void Rtsp_server::start()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error))
    {
        g_clear_error(&error);
        KELDO_LOG(Error, "Could not initialize rtsp server, init check failed.");
        failed_ = true;
        return;
    }
    teardown();
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = gst_rtsp_server_new();
    // Loopback stays loopback: a stream meant for this machine only is not
    // offered to every network.
    const std::string bind = address_ == "localhost" ? "127.0.0.1" : address_;
    if (!bind.empty())
        g_object_set(server_, "address", bind.c_str(), nullptr);
    g_object_set(server_, "service", service_.c_str(), nullptr);

    factory_ = new_logging_media_factory();
    gst_rtsp_media_factory_set_launch(factory_, ("( " + launch_ + " )").c_str());
    g_signal_connect_data(factory_, "media-configure", G_CALLBACK(&on_media_configure),
                          new Media_elements_ptr(media_), &delete_closure_data<Media_elements_ptr>,
                          GConnectFlags(0));
    gst_rtsp_media_factory_set_protocols(factory_, GST_RTSP_LOWER_TRANS_TCP);
    gst_rtsp_media_factory_set_shared(factory_, TRUE);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
    const std::string mount = mount_path_.empty() ? std::string() : "/" + mount_path_;
    gst_rtsp_mount_points_add_factory(mounts, mount.c_str(), GST_RTSP_MEDIA_FACTORY(g_object_ref(factory_)));
    g_object_unref(mounts);

    if (!user_name_.empty())
    {
        gst_rtsp_media_factory_add_role(factory_, user_name_.c_str(), GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                        G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                        G_TYPE_BOOLEAN, TRUE, nullptr);
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, user_name_.c_str(), nullptr);
        gchar* basic = gst_rtsp_auth_make_basic(user_name_.c_str(), password_.c_str());
        gst_rtsp_auth_add_basic(auth, basic, token);
        // The authorisation text holds the password: gone from memory at once.
        std::memset(basic, 0, std::strlen(basic));
        g_free(basic);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server_, auth);
        g_object_unref(auth);
    }

    // The pool lives while the loop's task runs on it, and runs the listener.
    pool_ = bst::asio::Io_service_context::instance();
    try
    {
        door_ = std::make_unique<Rtsp_door>(*pool_->io_service(), server_, context_, bind, service_);
    }
    catch (const std::exception& e)
    {
        failed_ = true;
        KELDO_LOG(Error, format("Could not initialize rtsp server: %s", std::string(e.what())));
        return;
    }
    g_object_set(server_, "service", std::to_string(door_->port()).c_str(), nullptr);
    gchar* address = gst_rtsp_server_get_address(server_);
    gchar* service = gst_rtsp_server_get_service(server_);
    if (!address || !service)
    {
        g_free(address);
        g_free(service);
        throw Invalid_pointer();
    }
    KELDO_LOG(Info,
              format("Stream ready at %s:%s/%s", std::string(address), std::string(service), mount_path_));
    g_free(address);
    g_free(service);

    auto done = std::make_shared<std::promise<void>>();
    loop_done_ = done->get_future();
    GMainLoop* loop = g_main_loop_ref(loop_);
    GMainContext* context = g_main_context_ref(context_);
    pool_->post(
        [loop, context, done]
        {
            g_main_context_push_thread_default(context);
            g_main_loop_run(loop);
            g_main_context_pop_thread_default(context);
            g_main_loop_unref(loop);
            g_main_context_unref(context);
            done->set_value();
        });
}

void Rtsp_server::on_media_configure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data)
{
    const Media_elements_ptr& elements = *static_cast<Media_elements_ptr*>(data);
    GstElement* top = gst_rtsp_media_get_element(media);
    if (!top)
    {
        KELDO_LOG(Error, "Could not get media element");
        return;
    }
    GstElement* source = gst_bin_get_by_name_recurse_up(GST_BIN(top), "videosrc");
    if (!source)
        KELDO_LOG(Error, "Could not get appsrc");
    GstElement* payloader = gst_bin_get_by_name_recurse_up(GST_BIN(top), "pay0");
    if (!payloader)
        KELDO_LOG(Error, "Could not get payloader");
    if (source)
    {
        elements->enough_data->store(false);
        g_signal_connect_data(source, "need-data", G_CALLBACK(&on_need_data),
                              new Flag_ptr(elements->enough_data), &delete_closure_data<Flag_ptr>,
                              GConnectFlags(0));
        g_signal_connect_data(source, "enough-data", G_CALLBACK(&on_enough_data),
                              new Flag_ptr(elements->enough_data), &delete_closure_data<Flag_ptr>,
                              GConnectFlags(0));
    }
    GstRTSPStream* stream = gst_rtsp_media_get_stream(media, 0);
    elements->replace(source, payloader, stream ? GST_RTSP_STREAM(g_object_ref(stream)) : nullptr);
    gst_object_unref(top);
}

void Rtsp_server::on_need_data(GstElement*, guint, gpointer data)
{
    (*static_cast<Flag_ptr*>(data))->store(false);
}

void Rtsp_server::on_enough_data(GstElement*, gpointer data)
{
    (*static_cast<Flag_ptr*>(data))->store(true);
}

void Rtsp_server::Stream_time::pause(GstElement* source)
{
    if (!paused_at)
        paused_at = running_time(source);
}

void Rtsp_server::Stream_time::stamp(GstElement* source, GstBuffer* buffer)
{
    const auto now = running_time(source);
    if (!now)
        return;
    if (paused_at)
    {
        // The media's output goes on from the frame it held: the time in
        // which no one played is left out.
        if (*now > *paused_at)
            skipped += *now - *paused_at;
        paused_at.reset();
    }
    GstClockTime time = *now > skipped ? *now - skipped : 0;
    // Never back: a queue of the library behind a slow viewer keeps its
    // timestamps in order.
    if (last && time <= *last)
        time = *last + 1;
    last = time;
    GST_BUFFER_PTS(buffer) = time;
    GST_BUFFER_DTS(buffer) = time;
}

void Rtsp_server::push(std::shared_ptr<keldo::cmp::msg::Base_type_safe> message)
{
    GstElement* source = media_->ref_source();
    if (!source)
        return;
    if (const unsigned media = media_->generation.load(); stream_time_.media != media)
    {
        stream_time_ = Stream_time();
        stream_time_.media = media;
    }
    if (!source_plays(source) || media_->held())
    {
        // What waited was for a media that no client plays (any more, or
        // yet: a client prepared it and did not PLAY): a viewer that comes
        // later gets the frames from its own start, not those that waited
        // for a viewer that stopped reading, or that filled the source's
        // queue while the media held its output.
        pending_.clear();
        stream_time_.pause(source);
        gst_object_unref(source);
        return;
    }
    if (pending_.size() < pending_limit)
    {
        if (dropping_)
        {
            dropping_ = false;
            KELDO_LOG(Info, "Queue caught up");
        }
        pending_.push_back(std::move(message));
    }
    else if (!dropping_)
    {
        dropping_ = true;
        KELDO_LOG(Warning, "Dropping frames, queue is full");
    }
    if (!media_->enough_data->load() && !pending_.empty())
    {
        // The buffer holds its own share of the message until GStreamer frees
        // it: no byte is copied, and no message goes while its bytes are read.
        if (GstBuffer* buffer = pb::wrap_data(std::move(pending_.front()), data_index_))
        {
            stream_time_.stamp(source, buffer);
            gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
        }
        pending_.pop_front();
    }
    gst_object_unref(source);
}

std::optional<Stream_caps> Rtsp_server::payloader_caps() const
{
    GstElement* payloader = media_->ref_payloader();
    if (!payloader)
        return std::nullopt;
    std::optional<Stream_caps> found;
    if (GstPad* pad = gst_element_get_static_pad(payloader, "sink"))
    {
        if (GstCaps* caps = gst_pad_get_current_caps(pad))
        {
            if (gst_caps_get_size(caps) > 0)
            {
                const GstStructure* s = gst_caps_get_structure(caps, 0);
                Stream_caps stream;
                gst_structure_get_int(s, "width", &stream.width);
                gst_structure_get_int(s, "height", &stream.height);
                gst_structure_get_fraction(s, "framerate", &stream.framerate_numerator,
                                           &stream.framerate_denominator);
                found = stream;
            }
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }
    gst_object_unref(payloader);
    return found;
}

GstElement* Rtsp_server::source() const
{
    return media_->ref_source();
}

} // namespace keldo::ext::gst::rtsp::server

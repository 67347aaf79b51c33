#include "keldo/ext/aravis/aravis_camera.h"

#include "keldo/log/logger.h"
#include "keldo/message_text.h"

#include <arv.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace keldo::ext::aravis
{

namespace
{

constexpr int buffer_count = 50;
// How long a run waits for the camera's release before it returns anyway.
constexpr std::chrono::milliseconds release_wait{2000};

std::int64_t steady_nanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Aravis's error in the log (its text may quote the camera's id, a client's text).
void print_error(GError* error)
{
    if (!error)
        return;
    KELDO_LOG(Warning, format("Aravis: %s", error->message ? error->message : ""));
    g_error_free(error);
}

} // namespace

Aravis_camera::Aravis_camera(std::string device_id)
    : library_(Aravis_library::acquire()), main_context_(g_main_context_new()),
      device_id_(std::move(device_id))
{
}

Aravis_camera::~Aravis_camera()
{
    g_main_context_unref(main_context_);
}

ArvCamera* Aravis_camera::arv_camera() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return camera_;
}

void Aravis_camera::run()
{
    std::uint64_t run = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
        if (std::exchange(stop_pending_, false))
            return;
        run = ++runs_;
        running_ = true;
        lost_ = false;
    }
    GError* error = nullptr;
    ArvCamera* camera = open_camera(device_id_, &error);
    print_error(error);
    if (G_TYPE_CHECK_INSTANCE_TYPE(camera, arv_camera_get_type()))
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            camera_ = camera;
        }
        event_signal_(Event_type::Camera_created);
        GError* stream_error = nullptr;
        ArvStream* stream = arv_camera_create_stream(camera, nullptr, nullptr, &stream_error);
        frame_format_.reset();
        if (!G_TYPE_CHECK_INSTANCE_TYPE(stream, arv_stream_get_type()))
        {
            // The camera stays refused (no stream, no retry); its owner is told why.
            const std::string reason = stream_error && stream_error->message ? stream_error->message : "";
            const bool in_use = stream_error && stream_error->domain == ARV_DEVICE_ERROR &&
                                stream_error->code == ARV_DEVICE_ERROR_NOT_CONTROLLER;
            print_error(stream_error);
            stream_error = nullptr;
            refusal_signal_(reason, in_use);
        }
        print_error(stream_error);
        if (G_TYPE_CHECK_INSTANCE_TYPE(stream, arv_stream_get_type()))
        {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                stream_ = stream;
            }
            event_signal_(Event_type::Stream_created);
            stream_until_stopped(camera, stream, run);
            // No frame comes after the run, so none of its buffers is kept.
            frame_format_.end_run();
            std::lock_guard<std::mutex> lock(mutex_);
            stream_ = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            camera_ = nullptr;
        }
        bool lost = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            lost = lost_;
        }
        release(camera, G_TYPE_CHECK_INSTANCE_TYPE(stream, arv_stream_get_type()) ? stream : nullptr, lost);
    }
    else
    {
        if (camera)
            g_object_unref(camera);
        event_signal_(Event_type::Open_failed);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void Aravis_camera::stream_until_stopped(ArvCamera* camera, ArvStream* stream, std::uint64_t run)
{
    GError* error = nullptr;
    const guint payload = arv_camera_get_payload(camera, &error);
    print_error(error);
    for (int index = 0; index < buffer_count; ++index)
        arv_stream_push_buffer(stream, arv_buffer_new(payload, nullptr));

    error = nullptr;
    arv_camera_start_acquisition(camera, &error);
    print_error(error);

    ArvDevice* device = arv_camera_get_device(camera);
    const gulong buffer_handler = g_signal_connect_data(stream, "new-buffer", G_CALLBACK(on_new_buffer), this,
                                                        nullptr, GConnectFlags(0));
    const gulong lost_handler = g_signal_connect_data(device, "control-lost", G_CALLBACK(on_control_lost),
                                                      this, nullptr, GConnectFlags(0));
    arv_stream_set_emit_signals(stream, TRUE);

    failed_buffers_ = 0;
    silent_ = false;
    last_frame_ = steady_nanoseconds();
    GSource* watch = g_timeout_source_new(500);
    g_source_set_callback(watch, &Aravis_camera::check_frames, this, nullptr);
    g_source_attach(watch, main_context_);

    GMainLoop* loop = g_main_loop_new(main_context_, FALSE);
    bool stopped_early = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_early = stops_ >= run;
        if (!stopped_early)
            main_loop_ = loop;
    }
    if (!stopped_early)
        g_main_loop_run(loop);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        main_loop_ = nullptr;
    }
    g_main_loop_unref(loop);
    g_source_destroy(watch);
    g_source_unref(watch);

    arv_stream_set_emit_signals(stream, FALSE);
    // No handler may run on this object once the run has returned.
    g_signal_handler_disconnect(stream, buffer_handler);
    g_signal_handler_disconnect(device, lost_handler);
}

void Aravis_camera::release(ArvCamera* camera, ArvStream* stream, bool lost)
{
    // Stopping the acquisition and letting camera and stream go talk to the
    // camera; a camera that has gone away answers none of it, and Aravis waits
    // for each request to time out (some 12 s in all). Such a release goes on
    // on a thread of its own, which holds the library until it is done.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread(
        [library = library_, camera, stream, lost, done]
        {
            // A lost camera that is back may have a new controller by now:
            // the stop would end that controller's acquisition.
            if (!lost)
                arv_camera_stop_acquisition(camera, nullptr);
            if (stream)
                g_object_unref(stream);
            g_object_unref(camera);
            done->set_value();
        })
        .detach();
    finished.wait_for(release_wait);
}

void Aravis_camera::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stream_)
        arv_stream_set_emit_signals(stream_, FALSE);
    if (running_)
        stops_ = runs_;
    else if (armed_)
        // The next run has not begun: it returns at once.
        stop_pending_ = true;
    if (main_loop_)
        g_main_loop_quit(main_loop_);
}

void Aravis_camera::rearm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return;
    armed_ = true;
    stop_pending_ = false;
}

int Aravis_camera::check_frames(void* data)
{
    auto* camera = static_cast<Aravis_camera*>(data);
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(no_frame_limit).count();
    if (steady_nanoseconds() - camera->last_frame_.load() >= limit && !camera->silent_.exchange(true))
        camera->event_signal_(Event_type::No_frames);
    return G_SOURCE_CONTINUE;
}

void Aravis_camera::on_new_buffer(ArvStream* stream, Aravis_camera* camera)
{
    ArvBuffer* buffer = arv_stream_try_pop_buffer(stream);
    if (!buffer)
        return;
    if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS)
    {
        // The camera handle is stable while the stream emits: the run
        // releases it only after switching the signals off.
        if (auto message = camera->frame_format_.make_frame_message(camera->camera_, buffer))
        {
            arv_stream_push_buffer(stream, buffer);
            camera->last_frame_ = steady_nanoseconds();
            camera->failed_buffers_ = 0;
            if (camera->silent_.exchange(false))
                camera->event_signal_(Event_type::Frames_resumed);
            camera->frame_signal_(std::move(message));
            return;
        }
    }
    ++camera->failed_buffers_;
    arv_stream_push_buffer(stream, buffer);
}

void Aravis_camera::on_control_lost(ArvDevice*, Aravis_camera* camera)
{
    {
        std::lock_guard<std::mutex> lock(camera->mutex_);
        camera->lost_ = true;
    }
    camera->event_signal_(Event_type::Control_lost);
}

} // namespace keldo::ext::aravis

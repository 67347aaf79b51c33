// One streaming GenICam camera addressed by its Aravis device id: while it
// runs it owns the Aravis camera, one stream with its buffers and a GLib main
// loop, turns every good buffer into a video message for its listeners and
// reports its progress and a lost connection as events.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/ext/aravis/aravis_library.h"
#include "keldo/ext/aravis/frame_format.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct _ArvCamera ArvCamera;
typedef struct _ArvDevice ArvDevice;
typedef struct _ArvStream ArvStream;
typedef struct _GMainLoop GMainLoop;
typedef struct _GMainContext GMainContext;

namespace keldo::ext::aravis
{

class Aravis_camera
{
  public:
    enum class Event_type : std::int32_t
    {
        Camera_created = 0,
        Stream_created = 1,
        Control_lost = 2,
        // The camera could not be opened (it is away or does not answer);
        // the run ends at once.
        Open_failed = 3,
        // The camera streams but no good frame has come for no_frame_limit
        // (since the acquisition began or since the last one); raised on
        // the run's thread, once until a frame comes.
        No_frames = 4,
        // A good frame came after No_frames; raised on the stream's thread.
        Frames_resumed = 5,
    };

    // How long a streaming camera may send no good frame before No_frames.
    static constexpr std::chrono::seconds no_frame_limit{10};

    using Frame_signal = boost::signals2::signal<void(std::shared_ptr<cmp::msg::Base_type_safe>),
                                                 keldo::detail::Catching_combiner<void>>;
    using Event_signal = boost::signals2::signal<void(Event_type), keldo::detail::Catching_combiner<void>>;
    // Why the open camera gave no stream: Aravis's text, and whether another
    // controller holds the camera (it is in use).
    using Refusal_signal =
        boost::signals2::signal<void(const std::string&, bool), keldo::detail::Catching_combiner<void>>;

    // Stores the id; touches no device.
    explicit Aravis_camera(std::string device_id);
    ~Aravis_camera();

    Aravis_camera(const Aravis_camera&) = delete;
    Aravis_camera& operator=(const Aravis_camera&) = delete;

    // Blocks while the camera streams: returns when the camera cannot be
    // opened or when stop has ended the loop.
    void run();
    // The blocking runnable's start: the same as run.
    void start() { run(); }
    // From another thread: ends the run under way. A stop that comes before
    // the next run has begun, while the camera is armed (from construction
    // or a rearm until that run begins), makes that run return at once; a
    // stop after a run has returned, unarmed, does nothing, so that stops
    // that come late (a runner stops until the run has ended) never end a
    // later run.
    void stop();
    // Arms the camera for its next run: a stop that came since the last run
    // is forgotten, and one that comes before the next run begins ends it.
    // Its owner calls it under the lock that orders its own start and stop.
    void rearm();
    // Buffers that came incomplete since the last good frame.
    std::uint64_t failed_buffers() const { return failed_buffers_.load(); }

    Frame_format& frame_format() { return frame_format_; }
    const std::string& device_id() const { return device_id_; }
    // Null while no run has the camera open.
    ArvCamera* arv_camera() const;

    Frame_signal& frame_signal() { return frame_signal_; }
    Event_signal& event_signal() { return event_signal_; }
    // Raised on the run's thread after Camera_created when no stream can be made.
    Refusal_signal& refusal_signal() { return refusal_signal_; }

  private:
    static void on_new_buffer(ArvStream* stream, Aravis_camera* camera);
    static void on_control_lost(ArvDevice* device, Aravis_camera* camera);
    // On the loop's thread, twice a second while it streams.
    static int check_frames(void* camera);
    void stream_until_stopped(ArvCamera* camera, ArvStream* stream, std::uint64_t run);
    // Stops the acquisition (unless the camera was lost) and drops both;
    // waits a bounded time for it.
    void release(ArvCamera* camera, ArvStream* stream, bool lost);

    Frame_signal frame_signal_;
    Event_signal event_signal_;
    Refusal_signal refusal_signal_;
    std::shared_ptr<Aravis_library> library_;
    mutable std::mutex mutex_;
    ArvCamera* camera_ = nullptr;
    ArvStream* stream_ = nullptr;
    GMainLoop* main_loop_ = nullptr;
    // Each camera's loop runs on a context of its own, apart from GLib's
    // default one that other parts of the process use.
    GMainContext* main_context_ = nullptr;
    // Runs begun and stops received: a run whose number the stops have
    // reached returns at once.
    std::uint64_t runs_ = 0;
    std::uint64_t stops_ = 0;
    bool running_ = false;
    // A stop before the next run ends it (see stop), and one has come.
    bool armed_ = true;
    bool stop_pending_ = false;
    // Steady-clock nanoseconds of the last good frame (or of the start of
    // the acquisition), and whether No_frames was raised since.
    std::atomic<std::int64_t> last_frame_{0};
    std::atomic<bool> silent_{false};
    std::atomic<std::uint64_t> failed_buffers_{0};
    // The run's camera reported Control_lost.
    bool lost_ = false;
    Frame_format frame_format_;
    const std::string device_id_;
};

} // namespace keldo::ext::aravis

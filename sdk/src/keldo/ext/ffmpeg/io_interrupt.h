// The interrupt callback of every FFmpeg context that this layer opens, and
// of what FFmpeg opens through them (a format's own files and connections):
// FFmpeg's waits on a peer end once the owner interrupts them (a stop that
// wakes a blocking read), once the owner's deadline for an open passes, or
// once the engine has given up a step of the component that owns the
// context, so that the step ends with its thread and socket.
#pragma once

#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/run/step_interruption.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace keldo::ext::ffmpeg
{

class Io_interrupt
{
  public:
    // The step interruption of the component that owns the contexts; a null
    // one throws keldo::Invalid_pointer.
    explicit Io_interrupt(std::shared_ptr<const run::Step_interruption> steps);

    // For a context's interrupt_callback and for avio_open2. Its opaque
    // pointer lives as long as a copy of this object does: whoever frees a
    // context after its owner keeps one (the context's deleter).
    AVIOInterruptCB callback() const;

    // Interrupted until resume.
    void interrupt();
    void resume();
    // By the owner, or a given-up step of its component.
    bool interrupted() const;

    // While an open may not take longer: its end in av_gettime_relative
    // microseconds; 0 for none. take_deadline gives it back and clears it.
    void set_deadline(std::int64_t deadline);
    std::int64_t take_deadline();

  private:
    struct State
    {
        std::atomic<bool> interrupted{false};
        std::atomic<std::int64_t> deadline{0};
        std::shared_ptr<const run::Step_interruption> steps;
    };
    static int call(void* state);

    std::shared_ptr<State> state_;
};

} // namespace keldo::ext::ffmpeg

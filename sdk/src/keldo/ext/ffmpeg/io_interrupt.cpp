/*
 * Answers FFmpeg's question whether a blocking call is to give up, from a heap state that copies
 * of the object share. The flag and the deadline are atomics, so an owner's thread may change them
 * while FFmpeg's thread reads them in call.
 */
#include "keldo/ext/ffmpeg/io_interrupt.h"

#include "keldo/exception.h"

extern "C"
{
#include <libavutil/time.h>
}

namespace keldo::ext::ffmpeg
{

Io_interrupt::Io_interrupt(std::shared_ptr<const run::Step_interruption> steps)
    : state_(std::make_shared<State>())
{
    if (!steps)
        throw Invalid_pointer();
    state_->steps = std::move(steps);
}

int Io_interrupt::call(void* opaque)
{
    const auto& state = *static_cast<const State*>(opaque);
    // Loaded once, so that the test for 0 and the comparison see one value even if take_deadline
    // clears it in between.
    const std::int64_t deadline = state.deadline.load();
    return state.interrupted.load() || state.steps->raised() ||
                   (deadline != 0 && av_gettime_relative() > deadline)
               ? 1
               : 0;
}

AVIOInterruptCB Io_interrupt::callback() const
{
    return AVIOInterruptCB{&Io_interrupt::call, state_.get()};
}

void Io_interrupt::interrupt()
{
    state_->interrupted = true;
}

void Io_interrupt::resume()
{
    state_->interrupted = false;
}

bool Io_interrupt::interrupted() const
{
    return state_->interrupted.load() || state_->steps->raised();
}

void Io_interrupt::set_deadline(std::int64_t deadline)
{
    state_->deadline = deadline;
}

std::int64_t Io_interrupt::take_deadline()
{
    return state_->deadline.exchange(0);
}

} // namespace keldo::ext::ffmpeg

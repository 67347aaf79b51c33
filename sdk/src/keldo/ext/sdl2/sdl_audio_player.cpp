/*
 * Plays byte blocks through SDL: push copies data into pooled blocks and queues them, and SDL's
 * audio thread drains the queue from the front through fill. A block is either free or in the
 * queue, and its storage is reused once it has been played or dropped. queue_mutex_ guards the
 * pool, the queue and the byte counts; it is separate from the device's mutex_, which the callback
 * must not take.
 */
#include "keldo/ext/sdl2/sdl_audio_player.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace keldo::ext::sdl2
{
SDL_audio_player::SDL_audio_player(std::shared_ptr<SDL_context> context) : context_(std::move(context)) {}

SDL_audio_player::~SDL_audio_player()
{
    // Ends the callbacks first, since fill works on the queue cleared below. queue_mutex_ is not
    // yet held here, so a callback still running can finish.
    close();
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_.clear();
    blocks_.clear();
    queued_bytes_ = 0;
}

bool SDL_audio_player::select_device(const std::string& name)
{
    for (const auto& listed : context_->list_audio_devices(false))
        if (listed == name)
        {
            device_name_ = name;
            return true;
        }
    return false;
}

void SDL_audio_player::configure(const SDL_AudioSpec& spec)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    desired_ = spec;
    desired_.callback = &SDL_audio_player::playback_callback;
    desired_.userdata = this;
    desired_.samples = 2048;
    // An open player keeps its device; the new spec then applies from the next open after a close.
    if (state() == Audio_device_state::closed)
        open_locked(device_name_, false, desired_, obtained_, "Could not initialize device");
}

void SDL_audio_player::open()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    open_locked(device_name_, false, desired_, obtained_, "Could not initialize device");
}

std::size_t SDL_audio_player::push(const std::uint8_t* bytes, int length)
{
    if (length < 0)
        return 0;
    const auto n = static_cast<std::size_t>(length);
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    const auto refill = [&](const std::shared_ptr<DataBlock>& block)
    {
        block->bytes.assign(bytes, bytes + n);
        block->position = 0;
        block->free = false;
        queue_.push_back(block);
        queued_bytes_ += n;
    };
    // Prefers a free block whose storage already fits, then a new block while the pool may grow,
    // and only then a free block that has to reallocate. When none of these exists nothing is
    // queued.
    const auto take = [&]
    {
        for (const auto& block : blocks_)
            if (block->free && block->bytes.capacity() >= n)
                return refill(block);
        if (blocks_.size() < max_blocks)
        {
            auto block = std::make_shared<DataBlock>();
            blocks_.push_back(block);
            return refill(block);
        }
        for (const auto& block : blocks_)
            if (block->free)
                return refill(block);
    };
    take();

    std::size_t dropped = 0;
    // With a limit of 100 and blocks of 60 and 50 bytes, the total of 110 drops the 60 and leaves
    // 50. The size test spares the newest block even when it alone exceeds the limit.
    while (queued_bytes_ > queue_limit_ && queue_.size() > 1)
    {
        DataBlock& oldest = *queue_.front();
        // The front block may be partly played: with 4096 bytes and position 1024 only 3072 still
        // count as queued.
        queued_bytes_ -= oldest.bytes.size() - oldest.position;
        oldest.position = 0;
        oldest.free = true;
        queue_.pop_front();
        ++dropped;
    }
    // Unlimited queues skip the trimming; twice SIZE_MAX would also wrap around.
    if (queue_limit_ != SIZE_MAX)
    {
        std::size_t held = 0;
        for (const auto& block : blocks_)
            held += block->bytes.capacity();
        // A limit of 1000 and a push of 400 let the pool hold 2400 bytes. Capacities are counted,
        // not sizes, because a free block keeps its storage.
        const std::size_t keep = 2 * queue_limit_ + n;
        for (const auto& block : blocks_)
        {
            if (held <= keep)
                break;
            if (block->free && block->bytes.capacity() > 0)
            {
                held -= block->bytes.capacity();
                // The swap really gives the memory back, whereas clear() would keep the capacity.
                // The emptied block stays free in the pool for later use.
                std::vector<std::uint8_t>().swap(block->bytes);
            }
        }
    }
    return dropped;
}

void SDL_audio_player::set_queue_limit(std::size_t bytes)
{
    // A lower limit drops nothing by itself; the next push applies it.
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    queue_limit_ = bytes;
}

std::size_t SDL_audio_player::queued_bytes() const
{
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    return queued_bytes_;
}

std::size_t SDL_audio_player::pool_bytes() const
{
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    std::size_t held = 0;
    for (const auto& block : blocks_)
        held += block->bytes.capacity();
    return held;
}

void SDL_audio_player::playback_callback(void* user_data, Uint8* stream, int length)
{
    static_cast<SDL_audio_player*>(user_data)->fill(stream, length);
}

void SDL_audio_player::fill(Uint8* stream, int length)
{
    std::size_t filled = 0;
    const auto total = static_cast<std::size_t>(std::max(length, 0));
    {
        const std::lock_guard<std::mutex> lock(queue_mutex_);
        // A request for 4096 bytes with blocks of 3000 and 2000 queued takes the first whole and
        // 1096 of the second, whose position then marks the remaining 904 for the next call.
        while (filled < total && !queue_.empty())
        {
            auto& block = *queue_.front();
            const std::size_t left = block.bytes.size() - block.position;
            const std::size_t taken = std::min(left, total - filled);
            // A push of length 0 queues an empty block, whose data() may be null; it copies
            // nothing and is popped below.
            if (taken > 0)
                std::memcpy(stream + filled, block.bytes.data() + block.position, taken);
            filled += taken;
            queued_bytes_ -= taken;
            if (taken == left)
            {
                block.position = 0;
                block.free = true;
                queue_.pop_front();
            }
            else
                block.position += taken;
        }
    }
    // What was not filled plays as silence.
    if (filled < total)
        std::memset(stream + filled, 0, total - filled);
}

std::size_t SDL_audio_player::pool_size() const
{
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    return blocks_.size();
}

std::size_t SDL_audio_player::queued() const
{
    const std::lock_guard<std::mutex> lock(queue_mutex_);
    return queue_.size();
}

} // namespace keldo::ext::sdl2

// An SDL audio playback device fed from a queue of byte blocks; SDL's audio
// thread takes the queued bytes in order and plays silence when none are left.
#pragma once

#include "keldo/ext/sdl2/sdl_audio_device.h"
#include "keldo/ext/sdl2/sdl_context.h"

#include <SDL_audio.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::sdl2
{

class SDL_audio_player : public SDL_audio_device
{
  public:
    struct DataBlock
    {
        std::uint64_t position = 0;
        std::vector<std::uint8_t> bytes;
        bool free = false;
    };

    explicit SDL_audio_player(std::shared_ptr<SDL_context> context);
    ~SDL_audio_player();
    SDL_audio_player(const SDL_audio_player&) = delete;
    SDL_audio_player& operator=(const SDL_audio_player&) = delete;

    bool select_device(const std::string& name);
    // Takes the spec (2048 frames, this player's callback) and opens the
    // device when the player is closed.
    void configure(const SDL_AudioSpec& spec);
    // SDL converts from the desired format, so the queued bytes play as the
    // spec describes them. A failed open is logged ("Could not initialize
    // device") and leaves the player closed.
    void open();
    // Copies the bytes into a free block of the pool (at most 1000 blocks)
    // and queues it; dropped when every block is queued. When more than the
    // queue limit then waits to be played, the oldest blocks are dropped
    // (never the newest), and the pool lets go of the storage of free blocks
    // beyond twice the limit, so that big blocks cannot fill the memory
    // either. Returns the number of blocks dropped.
    std::size_t push(const std::uint8_t* bytes, int length);

    // The most bytes that wait to be played (no bound unless set).
    void set_queue_limit(std::size_t bytes);
    // Bytes that wait to be played, and the storage the pool holds.
    std::size_t queued_bytes() const;
    std::size_t pool_bytes() const;

    const SDL_AudioSpec& desired() const { return desired_; }
    std::size_t pool_size() const;
    std::size_t queued() const;
    static constexpr std::size_t max_blocks = 1000;

    static void playback_callback(void* user_data, Uint8* stream, int length);

  private:
    void fill(Uint8* stream, int length);

    std::shared_ptr<SDL_context> context_;
    SDL_AudioSpec desired_{};
    SDL_AudioSpec obtained_{};
    std::string device_name_;
    // The pool and the queue, shared by push and the callback.
    mutable std::mutex queue_mutex_;
    std::vector<std::shared_ptr<DataBlock>> blocks_;
    std::deque<std::shared_ptr<DataBlock>> queue_;
    std::size_t queue_limit_ = SIZE_MAX;
    std::size_t queued_bytes_ = 0;
};

} // namespace keldo::ext::sdl2

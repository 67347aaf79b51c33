// An SDL audio capture device: SDL's audio thread hands every captured
// buffer to the slots of the grabber's signal.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/ext/sdl2/sdl_audio_device.h"
#include "keldo/ext/sdl2/sdl_context.h"

#include <SDL_audio.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::sdl2
{

class SDL_audio_grabber : public SDL_audio_device
{
  public:
    using Signal = boost::signals2::signal<void(SDL_audio_grabber&, const std::uint8_t*, int),
                                           keldo::detail::Catching_combiner<>>;

    // 44100 Hz, AUDIO_S16LSB, 2 channels, 2048 frames per buffer.
    explicit SDL_audio_grabber(std::shared_ptr<SDL_context> context);
    ~SDL_audio_grabber();
    SDL_audio_grabber(const SDL_audio_grabber&) = delete;
    SDL_audio_grabber& operator=(const SDL_audio_grabber&) = delete;

    // True when a listed capture device has exactly that name.
    bool select_device(const std::string& name);
    // Stored in one byte, as SDL_AudioSpec holds it.
    void set_desired_channels(std::uint32_t channels);
    std::uint32_t desired_channels() const { return desired_.channels; }

    // Opens the device, paused. SDL converts to the desired format, so the
    // obtained format is the desired one. A failed open is logged and leaves
    // the grabber closed, so that the next open tries again.
    void open();

    const SDL_AudioSpec& obtained_spec() const { return obtained_; }
    std::uint64_t callback_count() const { return callback_count_; }
    const std::string& device_name() const { return device_name_; }
    Signal& signal() { return signal_; }

    static void audio_callback(void* user_data, Uint8* stream, int length);

  private:
    std::shared_ptr<SDL_context> context_;
    Signal signal_;
    std::atomic<std::uint64_t> callback_count_{0};
    SDL_AudioSpec desired_{};
    SDL_AudioSpec obtained_{};
    std::string device_name_;
};

} // namespace keldo::ext::sdl2

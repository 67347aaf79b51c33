/*
 * Keeps one SDL audio device moving through its states: opened, running, paused and closed. The
 * derived classes call open_locked with mutex_ already held, while resume, pause and close take it
 * themselves. The device id is 0 exactly while no device is held, and the methods test it before
 * they touch SDL.
 */
#include "keldo/ext/sdl2/sdl_audio_device.h"

#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/log/logger.h"

#include <SDL.h>

namespace keldo::ext::sdl2
{
namespace
{
// Serialises the opening of devices in the process.
std::mutex& open_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void SDL_audio_device::open_locked(const std::string& name, bool capture, const SDL_AudioSpec& desired,
                                   SDL_AudioSpec& obtained, const std::string& failure_text)
{
    if (device_ != 0)
        return;
    release_thread_data_at_thread_exit();
    {
        const std::lock_guard<std::mutex> opening(open_mutex());
        obtained = SDL_AudioSpec{};
        device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), capture ? 1 : 0, &desired,
                                      &obtained, 0);
    }
    // SDL hands out ids from 2 upwards here; 1 is reserved for its older SDL_OpenAudio interface.
    opened_ok_ = device_ > 1;
    if (device_ == 0)
    {
        KELDO_LOG(Error, failure_text);
        return;
    }
    state_ = Audio_device_state::opened;
}

void SDL_audio_device::resume()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // A newly opened SDL device starts paused, so the opened state needs the same unpause as the
    // paused one.
    if ((state_ == Audio_device_state::paused || state_ == Audio_device_state::opened) && device_ != 0)
    {
        SDL_PauseAudioDevice(device_, 0);
        state_ = Audio_device_state::running;
    }
}

void SDL_audio_device::pause()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == Audio_device_state::running && device_ != 0)
    {
        SDL_PauseAudioDevice(device_, 1);
        state_ = Audio_device_state::paused;
    }
}

void SDL_audio_device::close()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0)
        return;
    SDL_PauseAudioDevice(device_, 1);
    state_ = Audio_device_state::paused;
    // Once SDL's device lock has been taken no callback runs any more.
    SDL_LockAudioDevice(device_);
    SDL_UnlockAudioDevice(device_);
    // mutex_ stays held through this second, so a resume, pause or open from another thread waits
    // for the close to end.
    SDL_Delay(1000);
    SDL_CloseAudioDevice(device_);
    state_ = Audio_device_state::closed;
    // With the id back at 0 a second close returns at once and open_locked may open again.
    device_ = 0;
}

} // namespace keldo::ext::sdl2

/*
 * Captures audio by handing each buffer from SDL's audio thread to the signal's slots. The name
 * and channel count chosen beforehand take effect at the next open, and buffers flow once resume
 * is called.
 */
#include "keldo/ext/sdl2/sdl_audio_grabber.h"

#include <SDL.h>

namespace keldo::ext::sdl2
{

SDL_audio_grabber::SDL_audio_grabber(std::shared_ptr<SDL_context> context) : context_(std::move(context))
{
    desired_.freq = 44100;
    desired_.format = AUDIO_S16LSB;
    desired_.channels = 2;
    desired_.samples = 2048;
    desired_.callback = &SDL_audio_grabber::audio_callback;
    desired_.userdata = this;
}

SDL_audio_grabber::~SDL_audio_grabber()
{
    // The base class destructor does not close, and the callback uses signal_, so the device has
    // to go before the members do.
    close();
}

bool SDL_audio_grabber::select_device(const std::string& name)
{
    for (const auto& listed : context_->list_audio_devices(true))
        if (listed == name)
        {
            device_name_ = name;
            return true;
        }
    return false;
}

void SDL_audio_grabber::set_desired_channels(std::uint32_t channels)
{
    // Only the low byte is kept: 258 becomes 2.
    desired_.channels = static_cast<Uint8>(channels);
}

void SDL_audio_grabber::open()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Without this test a second open would reset the callback count of a device in use.
    if (state() != Audio_device_state::closed || has_device())
        return;
    callback_count_ = 0;
    open_locked(device_name_, true, desired_, obtained_, "Could not initialize device");
}

void SDL_audio_grabber::audio_callback(void* user_data, Uint8* stream, int length)
{
    auto& grabber = *static_cast<SDL_audio_grabber*>(user_data);
    ++grabber.callback_count_;
    grabber.signal_(grabber, stream, length);
}

} // namespace keldo::ext::sdl2

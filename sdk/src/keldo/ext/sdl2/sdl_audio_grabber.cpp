#include "keldo/ext/sdl2/sdl_audio_grabber.h"

#include "keldo/log/logger.h"

#include <SDL.h>

namespace keldo::ext::sdl2
{

void close_audio_device(SDL_AudioDeviceID device)
{
    SDL_PauseAudioDevice(device, 1);
    SDL_LockAudioDevice(device);
    SDL_UnlockAudioDevice(device);
    SDL_Delay(1000);
    SDL_CloseAudioDevice(device);
}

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
    desired_.channels = static_cast<Uint8>(channels);
}

void SDL_audio_grabber::open()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != Audio_device_state::closed || device_ != 0)
        return;
    callback_count_ = 0;
    obtained_ = SDL_AudioSpec{};
    device_ = SDL_OpenAudioDevice(device_name_.empty() ? nullptr : device_name_.c_str(), 1, &desired_,
                                  &obtained_, 0);
    opened_ok_ = device_ > 1;
    if (device_ == 0)
    {
        KELDO_LOG(Error, std::string("Could not initialize device: ") + SDL_GetError());
        return;
    }
    state_ = Audio_device_state::opened;
}

void SDL_audio_grabber::resume()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if ((state_ == Audio_device_state::paused || state_ == Audio_device_state::opened) && device_ != 0)
    {
        SDL_PauseAudioDevice(device_, 0);
        state_ = Audio_device_state::running;
    }
}

void SDL_audio_grabber::pause()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == Audio_device_state::running && device_ != 0)
    {
        SDL_PauseAudioDevice(device_, 1);
        state_ = Audio_device_state::paused;
    }
}

void SDL_audio_grabber::close()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (device_ == 0)
        return;
    state_ = Audio_device_state::paused;
    close_audio_device(device_);
    state_ = Audio_device_state::closed;
    device_ = 0;
}

void SDL_audio_grabber::audio_callback(void* user_data, Uint8* stream, int length)
{
    auto& grabber = *static_cast<SDL_audio_grabber*>(user_data);
    ++grabber.callback_count_;
    grabber.signal_(grabber, stream, length);
}

} // namespace keldo::ext::sdl2

// The state of one SDL audio device as the grabber and the player keep it:
// open, resume, pause and close under one lock that SDL's audio callback
// never takes, so that holding it while SDL's device lock is taken cannot
// deadlock with a running callback.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <mutex>
#include <string>

namespace keldo::ext::sdl2
{

enum class Audio_device_state : int
{
    running = 0,
    paused = 1,
    closed = 2,
    opened = 3,
};

class SDL_audio_device
{
  public:
    SDL_audio_device() = default;
    SDL_audio_device(const SDL_audio_device&) = delete;
    SDL_audio_device& operator=(const SDL_audio_device&) = delete;

    // Unpauses a paused or newly opened device.
    void resume();
    // Pauses a running device.
    void pause();
    // Pauses, waits for a running callback, waits one second and closes.
    void close();

    Audio_device_state state() const { return state_; }
    bool opened_ok() const { return opened_ok_; }

  protected:
    ~SDL_audio_device() = default;

    // With mutex_ held: opens the named device (SDL's default for an empty
    // name) without format changes, so that SDL converts to the desired
    // spec. A failure is logged with the text and leaves the device closed.
    void open_locked(const std::string& name, bool capture, const SDL_AudioSpec& desired,
                     SDL_AudioSpec& obtained, const std::string& failure_text);
    bool has_device() const { return device_ != 0; }

    std::mutex mutex_;

  private:
    std::atomic<Audio_device_state> state_{Audio_device_state::closed};
    SDL_AudioDeviceID device_ = 0;
    bool opened_ok_ = false;
};

} // namespace keldo::ext::sdl2

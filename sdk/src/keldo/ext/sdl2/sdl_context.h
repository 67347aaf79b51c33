// Keeps a set of SDL subsystems up for its owners. SDL's state is one per
// process: every context counts its uses of each subsystem, starts only the
// ones that are not up yet and quits, when the last context using it goes,
// only what a context of this layer started.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::sdl2
{

// SDL_INIT_TIMER | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMECONTROLLER
constexpr std::uint32_t joystick_subsystems = 0x3201;
// SDL_INIT_AUDIO
constexpr std::uint32_t audio_subsystems = 0x10;

// SDL keeps data for each thread that calls it (its error text: every failed
// call sets it) and frees that data only for the threads that SDL started
// itself. A thread of ours calls this before its SDL calls: the thread's SDL
// data then goes when the thread ends.
void release_thread_data_at_thread_exit();

class SDL_context
{
  public:
    explicit SDL_context(std::uint32_t subsystems);
    ~SDL_context();
    SDL_context(const SDL_context&) = delete;
    SDL_context& operator=(const SDL_context&) = delete;

    // The subsystems are available (up before, or started by this context).
    bool initialized() const { return initialized_; }
    std::uint32_t subsystems() const { return subsystems_; }
    const std::vector<std::string>& errors() const { return errors_; }

    // The names of the audio capture or playback devices; empty when the
    // subsystems are not up, with SDL's error text kept when SDL cannot count them.
    std::vector<std::string> list_audio_devices(bool capture);

  private:
    std::uint32_t subsystems_;
    // The bits this context holds a use of.
    std::uint32_t used_ = 0;
    bool initialized_ = false;
    std::vector<std::string> errors_;
};

} // namespace keldo::ext::sdl2

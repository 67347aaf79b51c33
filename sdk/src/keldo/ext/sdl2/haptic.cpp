/*
 * Gives grabbers the rumble motors of a joystick through one process-wide back end that can be
 * swapped at run time. A grabber asks haptic_backend() for the current back end and opens a device
 * from it; the device object owns the SDL handle and closes it when destroyed. Both access
 * functions take the same mutex.
 */
#include "keldo/ext/sdl2/haptic.h"

#include "keldo/ext/sdl2/sdl_context.h"

#include <SDL.h>

#include <mutex>

namespace keldo::ext::sdl2
{
namespace
{

class Sdl_haptic_device final : public Haptic_device
{
  public:
    explicit Sdl_haptic_device(SDL_Haptic* haptic) : haptic_(haptic) {}
    ~Sdl_haptic_device() override { SDL_HapticClose(haptic_); }

    bool rumble_supported() override { return SDL_HapticRumbleSupported(haptic_) > 0; }
    bool rumble_init() override { return SDL_HapticRumbleInit(haptic_) == 0; }
    bool rumble_play(float strength, std::uint32_t length_ms) override
    {
        return SDL_HapticRumblePlay(haptic_, strength, length_ms) == 0;
    }

  private:
    SDL_Haptic* haptic_;
};

class Sdl_haptic_backend final : public Haptic_backend
{
  public:
    std::unique_ptr<Haptic_device> open_from_joystick(SDL_Joystick* joystick) override
    {
        release_thread_data_at_thread_exit();
        // A grabber whose joystick failed to open passes null here and gets the same null result
        // as for a joystick without motors.
        SDL_Haptic* haptic = joystick ? SDL_HapticOpenFromJoystick(joystick) : nullptr;
        if (!haptic)
            return nullptr;
        return std::make_unique<Sdl_haptic_device>(haptic);
    }
};

std::mutex backend_mutex;
std::shared_ptr<Haptic_backend>& installed_backend()
{
    static std::shared_ptr<Haptic_backend> backend;
    return backend;
}

} // namespace

void set_haptic_backend(std::shared_ptr<Haptic_backend> backend)
{
    const std::lock_guard<std::mutex> lock(backend_mutex);
    installed_backend() = std::move(backend);
}

std::shared_ptr<Haptic_backend> haptic_backend()
{
    const std::lock_guard<std::mutex> lock(backend_mutex);
    // Created on first use, and again after a null was installed, which is how null restores SDL's
    // back end.
    if (!installed_backend())
        installed_backend() = std::make_shared<Sdl_haptic_backend>();
    return installed_backend();
}

} // namespace keldo::ext::sdl2

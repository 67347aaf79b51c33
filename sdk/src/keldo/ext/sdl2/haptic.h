// The rumble motors behind a joystick, as the grabber uses them: SDL's haptic
// API by default; tests install a fake, since virtual joysticks have none.
#pragma once

#include <cstdint>
#include <memory>

struct _SDL_Joystick;

namespace keldo::ext::sdl2
{

class Haptic_device
{
  public:
    virtual ~Haptic_device() = default;
    virtual bool rumble_supported() = 0;
    // True on success.
    virtual bool rumble_init() = 0;
    virtual bool rumble_play(float strength, std::uint32_t length_ms) = 0;
};

class Haptic_backend
{
  public:
    virtual ~Haptic_backend() = default;
    // Null when the joystick has no haptic device.
    virtual std::unique_ptr<Haptic_device> open_from_joystick(_SDL_Joystick* joystick) = 0;
};

// The back end that grabbers use from now on; null restores SDL's.
void set_haptic_backend(std::shared_ptr<Haptic_backend> backend);
std::shared_ptr<Haptic_backend> haptic_backend();

} // namespace keldo::ext::sdl2

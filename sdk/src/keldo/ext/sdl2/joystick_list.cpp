/*
 * Lists the joysticks SDL knows, with index, name and GUID text, for a caller that keeps an
 * SDL_context alive.
 */
#include "keldo/ext/sdl2/joystick_list.h"

#include <SDL.h>

#include <cstdio>

namespace keldo::ext::sdl2
{

std::string guid_text(const std::array<std::uint8_t, 16>& bytes)
{
    std::string text;
    for (const auto byte : bytes)
    {
        // Room for the two digits a byte can need, such as "ff", and the terminator.
        char digits[4];
        std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(byte));
        text += digits;
    }
    return text;
}

std::vector<Joystick_info> list_joysticks(const SDL_context&)
{
    std::vector<Joystick_info> devices;
    // Held over the count and the queries, so that a device coming or going cannot shift the
    // indexes halfway through the list.
    SDL_LockJoysticks();
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        Joystick_info info;
        info.index = i;
        // SDL may have no name for a device; it is still listed, with an empty name.
        if (const char* name = SDL_JoystickNameForIndex(i))
            info.name = name;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = guid.data[b];
        info.guid = guid_text(bytes);
        devices.push_back(std::move(info));
    }
    SDL_UnlockJoysticks();
    return devices;
}

} // namespace keldo::ext::sdl2

// The attached joysticks and game controllers in SDL index order, each with
// the GUID text that pipelines store to find the device again.
#pragma once

#include "keldo/ext/sdl2/sdl_context.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace keldo::ext::sdl2
{

struct Joystick_info
{
    int index = 0;
    std::string name;
    std::string guid;
};

// Each byte in lowercase hexadecimal without leading zero, no separators:
// the bytes 03 00 0a ff begin "30aff". The text is stored data: keep it so.
std::string guid_text(const std::array<std::uint8_t, 16>& bytes);

// The context only has to be alive: it keeps the joystick subsystem up.
std::vector<Joystick_info> list_joysticks(const SDL_context& context);

} // namespace keldo::ext::sdl2

// The one operation of an Xbox controller interface that the Xbox controller
// component needs: read the state of the controller with an index. Our own
// layer: by default backed by SDL's game-controller API (the index-th
// attached game controller); tests install a scripted reader.
#pragma once

#include <cstdint>
#include <memory>

namespace keldo::ext::xinput
{

// Button bits of Gamepad::buttons.
namespace button
{
constexpr std::uint16_t dpad_up = 0x0001;
constexpr std::uint16_t dpad_down = 0x0002;
constexpr std::uint16_t dpad_left = 0x0004;
constexpr std::uint16_t dpad_right = 0x0008;
constexpr std::uint16_t start = 0x0010;
constexpr std::uint16_t back = 0x0020;
constexpr std::uint16_t left_thumb = 0x0040;
constexpr std::uint16_t right_thumb = 0x0080;
constexpr std::uint16_t left_shoulder = 0x0100;
constexpr std::uint16_t right_shoulder = 0x0200;
constexpr std::uint16_t a = 0x1000;
constexpr std::uint16_t b = 0x2000;
constexpr std::uint16_t x = 0x4000;
constexpr std::uint16_t y = 0x8000;
} // namespace button

// Sticks grow rightwards and upwards.
struct Gamepad
{
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0;
    std::uint8_t right_trigger = 0;
    std::int16_t thumb_lx = 0;
    std::int16_t thumb_ly = 0;
    std::int16_t thumb_rx = 0;
    std::int16_t thumb_ry = 0;
};

struct State
{
    std::uint32_t packet_number = 0;
    Gamepad gamepad;
};

constexpr std::uint32_t success = 0;
constexpr std::uint32_t device_not_connected = 1167;

class State_reader
{
  public:
    virtual ~State_reader() = default;
    // success with the state filled, or another code.
    virtual std::uint32_t get_state(std::uint32_t index, State& state) = 0;
};

// Reads through the installed reader (SDL's game controllers by default).
std::uint32_t get_state(std::uint32_t index, State& state);

// The reader used from now on; null restores the SDL one.
void set_state_reader(std::shared_ptr<State_reader> reader);

// SDL's values as the state gives them: triggers 0..32767 to 0..255, Y axes
// negated (SDL's grow downwards), -(-32768) clamped to 32767.
std::uint8_t trigger_from_sdl(std::int16_t value);
std::int16_t y_axis_from_sdl(std::int16_t value);

} // namespace keldo::ext::xinput

/*
 * Answers state requests through a replaceable reader. The free get_state fetches the installed
 * reader, creating the SDL one on first use, and calls it outside the lock that guards the
 * installation. The SDL reader finds the controller for the index, translates its buttons and
 * axes, and compares the result with the last state for that index to number the changes.
 */
#include "keldo/ext/xinput/xinput.h"

#include "keldo/ext/sdl2/sdl_context.h"

#include <SDL.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace keldo::ext::xinput
{
namespace
{

struct Button_bit
{
    SDL_GameControllerButton sdl;
    std::uint16_t mask;
};

constexpr Button_bit button_bits[] = {
    {SDL_CONTROLLER_BUTTON_A, button::a},
    {SDL_CONTROLLER_BUTTON_B, button::b},
    {SDL_CONTROLLER_BUTTON_X, button::x},
    {SDL_CONTROLLER_BUTTON_Y, button::y},
    {SDL_CONTROLLER_BUTTON_BACK, button::back},
    {SDL_CONTROLLER_BUTTON_START, button::start},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, button::left_thumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, button::right_thumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, button::left_shoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, button::right_shoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, button::dpad_up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, button::dpad_down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, button::dpad_left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, button::dpad_right},
};

bool same(const Gamepad& a, const Gamepad& b)
{
    return a.buttons == b.buttons && a.left_trigger == b.left_trigger && a.right_trigger == b.right_trigger &&
           a.thumb_lx == b.thumb_lx && a.thumb_ly == b.thumb_ly && a.thumb_rx == b.thumb_rx &&
           a.thumb_ry == b.thumb_ry;
}

class Sdl_state_reader final : public State_reader
{
  public:
    ~Sdl_state_reader() override
    {
        // The body runs before the members are destroyed, so the controllers are closed while
        // context_ is still held.
        for (auto& [id, controller] : opened_)
            SDL_GameControllerClose(controller);
    }

    std::uint32_t get_state(std::uint32_t index, State& state) override
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // SDL is brought up by the first read rather than by construction, so installing or
        // creating a reader costs nothing.
        if (!context_)
            context_ = std::make_shared<sdl2::SDL_context>(sdl2::joystick_subsystems);
        if (!context_->initialized())
            return device_not_connected;
        // Refreshes the values read below, with no need for an event loop elsewhere.
        SDL_GameControllerUpdate();
        SDL_GameController* controller = find(index);
        if (!controller)
            return device_not_connected;
        Gamepad pad;
        for (const auto& bit : button_bits)
            if (SDL_GameControllerGetButton(controller, bit.sdl))
                pad.buttons |= bit.mask;
        pad.left_trigger =
            trigger_from_sdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        pad.right_trigger =
            trigger_from_sdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        pad.thumb_lx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
        pad.thumb_ly = y_axis_from_sdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
        pad.thumb_rx = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX);
        pad.thumb_ry = y_axis_from_sdl(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
        auto& last = last_[index];
        // The number moves only when something changed, so equal numbers mean an unchanged pad. It
        // is kept per index, and a first read of a pad at rest leaves it at 0.
        if (!same(last.gamepad, pad))
            ++last.packet_number;
        last.gamepad = pad;
        state = last;
        return success;
    }

  private:
    // The index-th attached game controller, kept open.
    SDL_GameController* find(std::uint32_t index)
    {
        std::uint32_t seen = 0;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
        {
            if (!SDL_IsGameController(i))
                continue;
            // Counts game controllers only. With a plain joystick at device 0 and controllers at 1
            // and 2, index 1 leads to device 2.
            if (seen++ != index)
                continue;
            // Device positions shift when something is plugged in or removed, but the instance id
            // stays with its device, so it serves as the key.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            auto open = opened_.find(id);
            if (open != opened_.end())
                return open->second;
            SDL_GameController* controller = SDL_GameControllerOpen(i);
            // A failed open isn't stored, so the next read tries again.
            if (controller)
                opened_[id] = controller;
            return controller;
        }
        return nullptr;
    }

    std::mutex mutex_;
    std::shared_ptr<sdl2::SDL_context> context_;
    std::map<SDL_JoystickID, SDL_GameController*> opened_;
    std::map<std::uint32_t, State> last_;
};

// Guards the pointer in installed_reader, not the calls on the reader itself.
std::mutex reader_mutex;
std::shared_ptr<State_reader>& installed_reader()
{
    static std::shared_ptr<State_reader> reader;
    return reader;
}

} // namespace

std::uint8_t trigger_from_sdl(std::int16_t value)
{
    const int clamped = std::clamp<int>(value, 0, 32767);
    // Half the divisor is added to round to nearest: 32767 gives 255 and 16384 gives 128.
    return static_cast<std::uint8_t>((clamped * 255 + 32767 / 2) / 32767);
}

std::int16_t y_axis_from_sdl(std::int16_t value)
{
    // Negated as int, since 32768 doesn't fit into 16 bits.
    return static_cast<std::int16_t>(std::min(-static_cast<int>(value), 32767));
}

std::uint32_t get_state(std::uint32_t index, State& state)
{
    std::shared_ptr<State_reader> reader;
    {
        const std::lock_guard<std::mutex> lock(reader_mutex);
        if (!installed_reader())
            installed_reader() = std::make_shared<Sdl_state_reader>();
        // The copy keeps the reader alive through the call below even if set_state_reader replaces
        // it meanwhile.
        reader = installed_reader();
    }
    return reader->get_state(index, state);
}

void set_state_reader(std::shared_ptr<State_reader> reader)
{
    const std::lock_guard<std::mutex> lock(reader_mutex);
    installed_reader() = std::move(reader);
}

} // namespace keldo::ext::xinput

/*
 * Reads one game controller or joystick through SDL. open() probes the device, recording its
 * counts, tables and rumble support, and closes it again; start() reopens it by index and runs an
 * event loop on the calling thread until a stop arrives or the event queue fails. Controller
 * events update the axis and button tables, while the plain joystick loop only answers control
 * events. Other threads reach a running loop through control events sent under tag_, and the
 * rumble motors under haptic_mutex_.
 */
#include "keldo/ext/sdl2/sdl_joystick_grabber.h"

#include "keldo/exception.h"
#include "keldo/ext/sdl2/event_pump.h"
#include "keldo/log/log_stream.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace keldo::ext::sdl2
{

SDL_joystick_grabber::SDL_joystick_grabber(std::shared_ptr<SDL_context> context)
    : context_(std::move(context)), tag_(next_grabber_tag())
{
}

SDL_joystick_grabber::~SDL_joystick_grabber() = default;

// Extends the table from its current size, so a repeated call adds no duplicates. SDL returns null
// for an index past its last axis, so a generous last_index such as 50 still yields just the axes
// SDL names.
void SDL_joystick_grabber::add_axes(int last_index)
{
    if (axes_.size() >= 256)
        throw Bad_cast_to();
    for (int i = static_cast<int>(axes_.size()); i <= last_index; ++i)
        if (const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(i)))
            axes_.emplace_back(name, static_cast<std::uint8_t>(i));
}

// SDL 2.26 names 21 buttons; the table keeps the 15 classic ones ("a" to
// "dpright"), so that stored pipelines with 15 button properties attach and
// a press of a further button counts as an index beyond the table.
constexpr int last_table_button = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;

void SDL_joystick_grabber::add_buttons(int last_index)
{
    if (buttons_.size() >= 256)
        throw Bad_cast_to();
    // Requests of 50 or 200 both end at index 14, which gives 15 entries.
    last_index = std::min(last_index, last_table_button);
    for (int i = static_cast<int>(buttons_.size()); i <= last_index; ++i)
        if (const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(i)))
            buttons_.emplace_back(name);
}

bool SDL_joystick_grabber::open(const Joystick_info& device)
{
    release_thread_data_at_thread_exit();
    const std::lock_guard<std::mutex> tables(tables_mutex_);
    device_index_ = device.index;
    // Cleared before the device is tried, so a failed open leaves empty tables rather than those
    // of the previous device.
    buttons_.clear();
    axes_.clear();
    const bool controller = SDL_IsGameController(device.index) == SDL_TRUE;
    SDL_GameController* game_controller = nullptr;
    SDL_Joystick* joystick = nullptr;
    if (controller)
    {
        game_controller = SDL_GameControllerOpen(device.index);
        if (!game_controller)
            return false;
        joystick = SDL_GameControllerGetJoystick(game_controller);
    }
    else
    {
        joystick = SDL_JoystickOpen(device.index);
        if (!joystick)
            return false;
    }
    axis_count_ = SDL_JoystickNumAxes(joystick);
    button_count_ = SDL_JoystickNumButtons(joystick);
    hat_count_ = SDL_JoystickNumHats(joystick);
    ball_count_ = SDL_JoystickNumBalls(joystick);
    // Either answer is enough to count as supported. The probe's haptic device lives only for this
    // if statement and is therefore closed before the joystick it came from.
    if (auto haptic = haptic_backend()->open_from_joystick(joystick))
        rumble_supported_ = haptic->rumble_supported() || haptic->rumble_init();
    else
        rumble_supported_ = false;
    if (controller)
    {
        // Decides which of the two loops start() runs.
        is_game_controller_ = true;
        add_axes(50);
        add_buttons(50);
        SDL_GameControllerClose(game_controller);
    }
    else
    {
        is_game_controller_ = false;
        SDL_JoystickClose(joystick);
    }
    return true;
}

void SDL_joystick_grabber::start()
{
    release_thread_data_at_thread_exit();
    // active_ outlasts running_ while a loop closes its device, so a new start is refused until
    // that is done too.
    if (running_ || active_)
        return;
    running_ = true;
    if (is_game_controller_)
        game_controller_loop();
    else
        joystick_loop();
}

void SDL_joystick_grabber::game_controller_loop()
{
    SDL_GameController* controller = SDL_GameControllerOpen(device_index_);
    SDL_Joystick* joystick = controller ? SDL_GameControllerGetJoystick(controller) : nullptr;
    // A device that fails to open leaves -1, which matches no device event; the loop still runs
    // and waits for control events.
    const SDL_JoystickID instance = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    {
        const std::lock_guard<std::mutex> lock(haptic_mutex_);
        // Support lost through a failed rumble stays lost over a restart; only open() probes for
        // it again.
        if (rumble_supported_)
        {
            haptic_ = haptic_backend()->open_from_joystick(joystick);
            if (haptic_)
                haptic_->rumble_init();
            rumble_supported_ = haptic_ != nullptr;
        }
    }
    {
        const std::lock_guard<std::mutex> tables(tables_mutex_);
        // Rebuilt for each run, so that presses and axis values of an earlier run do not show up
        // in this one.
        buttons_.clear();
        axes_.clear();
        add_buttons(200);
        add_axes(20);
    }
    {
        // The inner scope makes this loop leave the pump before the device is closed below.
        Event_subscription events(tag_, instance);
        // Active once the device (and its haptic part) is open and its
        // events reach this loop: a rumble or an event from then on counts.
        active_ = true;
        while (running_)
        {
            SDL_Event event;
            if (!events.wait(event))
            {
                running_ = false;
                break;
            }
            switch (event.type)
            {
            case SDL_CONTROLLERAXISMOTION:
                if (event.caxis.which != instance)
                    break;
                // The loop does not record the error here but sends itself a control event, which
                // comes back as SDL_USEREVENT below. Button 15, for instance, is beyond a table of
                // 15 and takes the same route.
                if (event.caxis.axis >= axes_.size())
                    push_control_event(tag_, control_index_beyond_table);
                else
                {
                    auto& axis = axes_[event.caxis.axis];
                    // Only the latest position is kept; changed tells a reader that it was
                    // written.
                    axis.value = event.caxis.value;
                    axis.changed = true;
                }
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (event.cbutton.which != instance)
                    break;
                // When presses are latched a release is ignored, so a short press between two
                // reads is not lost.
                if (event.cbutton.button >= buttons_.size())
                    push_control_event(tag_, control_index_beyond_table);
                else if (event.cbutton.state == SDL_PRESSED || !latch_button_presses_)
                    buttons_[event.cbutton.button].pressed = event.cbutton.state == SDL_PRESSED;
                break;
            case SDL_USEREVENT:
                // Any other code ends this loop, whereas joystick_loop ends only on control_stop.
                if (event.key.keysym.sym == control_index_beyond_table)
                    add_error("Invalid button pressed.");
                else
                {
                    running_ = false;
                    KELDO_LOG(Debug, "Recieved interrupt, exiting");
                }
                break;
            default:
                // SDL reports a game controller's input as joystick events as well, so those are
                // passed over silently. Removal events fall in these ranges too: unplugging the
                // device does not end the loop.
                if ((event.type >= SDL_JOYAXISMOTION && event.type <= SDL_JOYDEVICEREMOVED) ||
                    (event.type >= SDL_CONTROLLERDEVICEADDED && event.type <= SDL_CONTROLLERDEVICEREMAPPED))
                    break;
                KELDO_LOG_STREAM(Debug) << "Error: Unhandled event type: 0x" << std::hex << event.type;
                break;
            }
        }
    }
    {
        const std::lock_guard<std::mutex> lock(haptic_mutex_);
        // SDL wants a haptic device closed before the joystick it was opened from. The lock waits
        // for a rumble in progress, and later ones find no device.
        haptic_.reset();
    }
    if (controller)
        SDL_GameControllerClose(controller);
    // Cleared last, since start() takes it as the sign that the device is closed.
    active_ = false;
}

// Waits for control events while the device is open and discards the device's own input. It opens
// no haptic device, so rumble() has nothing to play on during this loop.
void SDL_joystick_grabber::joystick_loop()
{
    SDL_Joystick* joystick = SDL_JoystickOpen(device_index_);
    const SDL_JoystickID instance = joystick ? SDL_JoystickInstanceID(joystick) : -1;
    {
        Event_subscription events(tag_, instance);
        // Active once the device (and its haptic part) is open and its
        // events reach this loop: a rumble or an event from then on counts.
        active_ = true;
        while (running_)
        {
            SDL_Event event;
            if (!events.wait(event))
            {
                running_ = false;
                break;
            }
            if ((event.type >= SDL_JOYAXISMOTION && event.type <= SDL_JOYDEVICEREMOVED) ||
                (event.type >= SDL_CONTROLLERBUTTONDOWN && event.type <= SDL_CONTROLLERDEVICEREMAPPED))
                continue;
            if (event.type == SDL_USEREVENT)
            {
                if (event.key.keysym.sym == control_stop)
                    running_ = false;
                else if (event.key.keysym.sym == control_index_beyond_table)
                    add_error("Invalid button pressed.");
                continue;
            }
            KELDO_LOG_STREAM(Debug) << "Error: Unhandled event type: " << static_cast<int>(event.type);
        }
    }
    {
        const std::lock_guard<std::mutex> lock(haptic_mutex_);
        haptic_.reset();
    }
    if (joystick)
        SDL_JoystickClose(joystick);
    active_ = false;
}

void SDL_joystick_grabber::stop()
{
    // Straight to the pump, not through SDL's queue: a stop still in that
    // queue when the next start rearms would reach the next loop.
    post_control_event(tag_, control_stop);
}

// Belongs between two runs, before start(): a stop posted while no loop ran would otherwise end
// the next loop straight away.
void SDL_joystick_grabber::rearm()
{
    forget_control_events(tag_);
}

void SDL_joystick_grabber::rumble(float strength, std::uint32_t length_ms)
{
    const std::lock_guard<std::mutex> lock(haptic_mutex_);
    // Does nothing, without an error, when no loop has the motors open.
    if (!rumble_supported_ || !haptic_)
        return;
    // Out-of-range strengths are limited rather than refused: 1.7 plays as 1.0.
    strength = std::clamp(strength, 0.0f, 1.0f);
    if (!haptic_->rumble_play(strength, length_ms))
    {
        // One failed play turns rumble off until the device is probed again, so later calls return
        // early.
        rumble_supported_ = false;
        haptic_.reset();
    }
}

void SDL_joystick_grabber::rumble(float strength, std::uint64_t length_ms)
{
    // A plain cast would wrap: 4294967296 would become a length of 0.
    if (length_ms > std::numeric_limits<std::uint32_t>::max())
        throw Bad_cast_to();
    rumble(strength, static_cast<std::uint32_t>(length_ms));
}

void SDL_joystick_grabber::add_error(const std::string& text)
{
    const std::lock_guard<std::mutex> lock(errors_mutex_);
    // Keeps the first ten errors and drops later ones, so a button that keeps failing cannot grow
    // the list without end.
    if (errors_.size() < 10)
        errors_.push_back(text);
}

std::vector<std::string> SDL_joystick_grabber::errors() const
{
    const std::lock_guard<std::mutex> lock(errors_mutex_);
    // Returns a copy made under the lock, so the caller can read it while the loop adds more.
    return errors_;
}

} // namespace keldo::ext::sdl2

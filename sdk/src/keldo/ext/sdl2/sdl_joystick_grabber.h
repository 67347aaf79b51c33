// One joystick or game controller: probes it, runs the event loop that
// records its axis values and button presses in two tables (handed to the
// host as a blocking runnable, Joystick_grabber_runnable), and plays rumble.
// The tables' entries are exchanged with the reader without a lock, one
// atomic value at a time.
#pragma once

#include "keldo/ext/sdl2/haptic.h"
#include "keldo/ext/sdl2/joystick_list.h"
#include "keldo/ext/sdl2/sdl_context.h"
#include "keldo/run/blocking_runnable_wrapper.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace keldo::ext::sdl2
{

struct Button_state
{
    Button_state(std::string button_name) : name(std::move(button_name)) {}
    Button_state(const Button_state& other) : name(other.name), pressed(other.pressed.load()) {}

    std::string name;
    std::atomic<bool> pressed{false};
};

struct Axis_state
{
    Axis_state(std::string axis_name, std::uint8_t axis_index) : name(std::move(axis_name)), index(axis_index)
    {
    }
    Axis_state(const Axis_state& other)
        : name(other.name), index(other.index), value(other.value.load()), changed(other.changed.load())
    {
    }

    std::string name;
    std::uint8_t index;
    std::atomic<std::int16_t> value{0};
    std::atomic<bool> changed{false};
};

// Codes of the grabber's control events.
constexpr std::int32_t control_stop = 27;
constexpr std::int32_t control_index_beyond_table = 48;

class SDL_joystick_grabber
{
  public:
    explicit SDL_joystick_grabber(std::shared_ptr<SDL_context> context);
    ~SDL_joystick_grabber();
    SDL_joystick_grabber(const SDL_joystick_grabber&) = delete;
    SDL_joystick_grabber& operator=(const SDL_joystick_grabber&) = delete;

    // Probes the device and fills the tables; false when SDL cannot open it.
    bool open(const Joystick_info& device);
    // Runs the event loop of the device kind until stop; a second start
    // while a loop runs returns at once.
    void start();
    // Asks the loop to end and returns at once. A stop while no loop runs
    // ends the next loop at once, unless a rearm comes first.
    void stop();
    // Forgets the stops that came while no loop ran, so that the next start
    // runs; the runnable calls it at each start.
    void rearm();
    // Clamped to [0, 1]; nothing without rumble. A failed play switches rumble off.
    void rumble(float strength, std::uint32_t length_ms);
    // The same for the component's 64-bit length: above 32 bits throws keldo::Bad_cast_to.
    void rumble(float strength, std::uint64_t length_ms);

    // The reader holds this lock while it reads the tables, so that a loop's
    // refill never overlaps the read.
    std::unique_lock<std::mutex> lock_tables() { return std::unique_lock<std::mutex>(tables_mutex_); }
    std::vector<Button_state>& buttons() { return buttons_; }
    std::vector<Axis_state>& axes() { return axes_; }

    std::int32_t axis_count() const { return axis_count_; }
    std::int32_t button_count() const { return button_count_; }
    std::int32_t hat_count() const { return hat_count_; }
    std::int32_t ball_count() const { return ball_count_; }
    bool is_game_controller() const { return is_game_controller_; }
    bool rumble_supported() const { return rumble_supported_; }
    std::int32_t device_index() const { return device_index_; }
    bool running() const { return running_; }
    bool active() const { return active_; }
    void set_latch_button_presses(bool latch) { latch_button_presses_ = latch; }
    std::vector<std::string> errors() const;

  private:
    // Both given a last SDL index; a table of 256 entries throws keldo::Bad_cast_to.
    void add_axes(int last_index);
    void add_buttons(int last_index);
    void game_controller_loop();
    void joystick_loop();
    void add_error(const std::string& text);

    std::shared_ptr<SDL_context> context_;
    std::int32_t tag_;
    std::int32_t axis_count_ = 0;
    std::int32_t button_count_ = 0;
    std::int32_t hat_count_ = 0;
    std::int32_t ball_count_ = 0;
    bool is_game_controller_ = false;
    std::atomic<bool> rumble_supported_{false};
    std::int32_t device_index_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> active_{false};
    std::atomic<bool> latch_button_presses_{true};
    std::mutex tables_mutex_;
    std::vector<Button_state> buttons_;
    std::vector<Axis_state> axes_;
    mutable std::mutex errors_mutex_;
    std::vector<std::string> errors_;
    std::mutex haptic_mutex_;
    std::unique_ptr<Haptic_device> haptic_;
};

// The grabber as the host's blocking runnable; it keeps the grabber alive.
// Each start is rearmed first, so that a stop ends only the loop under way
// or the one about to begin, never a later one (the host starts the same
// runnable again after a stop, and stops it again until its start returned).
class Joystick_grabber_runnable : public run::Blocking_runnable_wrapper
{
  public:
    explicit Joystick_grabber_runnable(std::shared_ptr<SDL_joystick_grabber> grabber)
        : Blocking_runnable_wrapper([grabber] { grabber->start(); }, [grabber] { grabber->stop(); },
                                    [grabber] { grabber->rearm(); })
    {
    }
};

} // namespace keldo::ext::sdl2

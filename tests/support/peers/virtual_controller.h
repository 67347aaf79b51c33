// A game controller that SDL's virtual joystick driver attaches in this
// process (6 axes, 15 buttons by default, game-controller type), scripted
// by the test through SDL's own calls; and a rumble back end that records
// what the grabbers play, since a virtual joystick has no haptic device.
// The joystick subsystems must be up (an SDL_context) while one lives.
#pragma once

#include "keldo/ext/sdl2/haptic.h"
#include "keldo/ext/sdl2/joystick_list.h"

#include <SDL.h>

#include <array>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::test
{

// The names SDL gives a game controller's buttons 0..14 and axes 0..5, and
// the axis roles that the joystick discovery gives those axes.
inline const std::vector<std::string>& sdl_button_names()
{
    // The position is the button number, so the order matters: names[0] is "a" and names[14] is
    // "dpright". The list is built on the first call and shared by reference afterwards.
    static const std::vector<std::string> names = {"a",
                                                   "b",
                                                   "x",
                                                   "y",
                                                   "back",
                                                   "guide",
                                                   "start",
                                                   "leftstick",
                                                   "rightstick",
                                                   "leftshoulder",
                                                   "rightshoulder",
                                                   "dpup",
                                                   "dpdown",
                                                   "dpleft",
                                                   "dpright"};
    return names;
}
inline const std::vector<std::string>& sdl_axis_names()
{
    static const std::vector<std::string> names = {"leftx",  "lefty",       "rightx",
                                                   "righty", "lefttrigger", "righttrigger"};
    return names;
}
inline const std::vector<std::string>& default_axis_roles()
{
    // Parallel to sdl_axis_names(): index 2 pairs "rightx" with "Horizontal", and index 4 pairs
    // "lefttrigger" with "Zoom_out". A change of order in one list needs the same change in the
    // other.
    static const std::vector<std::string> roles = {"Disabled", "Zoom",     "Horizontal",
                                                   "Vertical", "Zoom_out", "Zoom_in"};
    return roles;
}

// Owns one attached and opened virtual joystick. It is known by its instance id, which stays the
// same while it is attached, whereas SDL's device index can shift when other joysticks come or go.
class Virtual_controller
{
  public:
    explicit Virtual_controller(std::string name = "Keldo Virtual Pad", int buttons = 15, int axes = 6)
        : name_(std::move(name))
    {
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves the fields not set below, such as the optional callbacks, empty.
        SDL_zero(desc);
        // SDL refuses a description whose version does not match.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.name = name_.c_str();
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0)
            throw std::runtime_error(std::string("cannot attach a virtual joystick: ") + SDL_GetError());
        joystick_ = SDL_JoystickOpen(index);
        if (!joystick_)
            throw std::runtime_error(std::string("cannot open the virtual joystick: ") + SDL_GetError());
        // The index from attaching is not kept; device_index() finds the current one from this id.
        instance_ = SDL_JoystickInstanceID(joystick_);
    }
    ~Virtual_controller()
    {
        // Detaching takes a device index, so the current one is looked up here. If this joystick
        // was attached at index 1 and the one at index 0 has gone since, it is now at 0, and the
        // old index would miss it.
        const int index = device_index();
        SDL_JoystickClose(joystick_);
        // A negative index means SDL no longer lists the joystick, so there is nothing to detach.
        if (index >= 0)
            SDL_JoystickDetachVirtual(index);
    }
    Virtual_controller(const Virtual_controller&) = delete;
    Virtual_controller& operator=(const Virtual_controller&) = delete;

    // Searches SDL's present list for the instance id; -1 when the joystick is not in it.
    int device_index() const
    {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == instance_)
                return i;
        return -1;
    }
    ext::sdl2::Joystick_info info() const
    {
        ext::sdl2::Joystick_info device;
        device.index = device_index();
        device.name = name_;
        const SDL_JoystickGUID guid = SDL_JoystickGetGUID(joystick_);
        // SDL's GUID is a plain array of 16 bytes, copied here into the array type passed to
        // guid_text().
        std::array<std::uint8_t, 16> bytes{};
        for (std::size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = guid.data[b];
        device.guid = ext::sdl2::guid_text(bytes);
        return device;
    }
    std::string guid() const { return info().guid; }
    const std::string& name() const { return name_; }
    SDL_JoystickID instance_id() const { return instance_; }

    // Take effect at SDL's next joystick update (the event pump's).
    void set_axis(int axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }
    // The button keeps this state until the next call. A press and a release without an SDL update
    // between them leave just the release to be seen, so a test must pump events after each.
    void set_button(int button, bool pressed)
    {
        SDL_JoystickSetVirtualButton(joystick_, button, pressed ? SDL_PRESSED : SDL_RELEASED);
    }

  private:
    std::string name_;
    SDL_Joystick* joystick_ = nullptr;
    SDL_JoystickID instance_ = -1;
};

// Installed for the fixture's life; every device has rumble.
class Fake_haptics
{
  public:
    // One rumble request with the values exactly as the caller passed them.
    struct Play
    {
        float strength;
        std::uint32_t length_ms;
    };

    // The destructor sets the back end to null rather than to an earlier one, so two of these
    // fixtures should not overlap.
    Fake_haptics() : backend_(std::make_shared<Backend>()) { ext::sdl2::set_haptic_backend(backend_); }
    ~Fake_haptics() { ext::sdl2::set_haptic_backend(nullptr); }

    std::vector<Play> plays() const
    {
        // The list is copied under the lock, so the caller gets a snapshot that later plays do not
        // change.
        const std::lock_guard<std::mutex> lock(backend_->mutex);
        return backend_->plays;
    }

  private:
    // Device and Backend refer to each other, hence this forward declaration. Bodies of member
    // functions in nested classes are compiled once the outer class is complete, so rumble_play()
    // can use Backend's members.
    struct Backend;
    struct Device final : ext::sdl2::Haptic_device
    {
        explicit Device(Backend& owner) : backend(owner) {}
        bool rumble_supported() override { return true; }
        bool rumble_init() override { return true; }
        bool rumble_play(float strength, std::uint32_t length_ms) override
        {
            // The lock guards against a test calling plays() while another thread plays a rumble.
            // Nothing waits for length_ms; the call returns as soon as it has recorded the
            // request.
            const std::lock_guard<std::mutex> lock(backend.mutex);
            backend.plays.push_back({strength, length_ms});
            return true;
        }
        // A plain reference, so the back end must outlive the devices it opened.
        Backend& backend;
    };
    struct Backend final : ext::sdl2::Haptic_backend
    {
        // The joystick is ignored, so virtual ones get a device too. Each call makes a new device,
        // but all of them record into the one list, in order of play and without saying which
        // device played.
        std::unique_ptr<ext::sdl2::Haptic_device> open_from_joystick(_SDL_Joystick*) override
        {
            return std::make_unique<Device>(*this);
        }
        mutable std::mutex mutex;
        std::vector<Play> plays;
    };
    // The fixture's own share keeps the recorded plays readable for as long as it lives.
    std::shared_ptr<Backend> backend_;
};

} // namespace keldo::test

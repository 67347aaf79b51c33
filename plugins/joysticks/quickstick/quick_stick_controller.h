// What the QuickStick sends on a clock sample: the button presses and axis
// changes of its grabber since the previous sample, as one PTZ command (and
// sensors), with a stop once the axes have settled in the dead zone.
#pragma once

#include "quick_stick_properties.h"

#include "keldo/ext/sdl2/sdl_joystick_grabber.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::cmp::plg::joysticks::quickstick
{

struct Stop_tracker
{
    enum State : int
    {
        moving = 0,
        settling = 1,
        stopped = 2,
    };
    bool active = false;
    std::uint64_t count = 0;
    int state = stopped;
};

class Quick_stick_controller
{
  public:
    // False when the grabber's tables do not match the configured buttons and axes.
    bool attach(std::shared_ptr<ext::sdl2::SDL_joystick_grabber> grabber,
                const Quick_stick_properties& properties);
    // False, with nothing to send, while no device is attached or nothing happened.
    bool build(keldo::pb::container::v1::BaseType& container);

    const std::shared_ptr<ext::sdl2::SDL_joystick_grabber>& grabber() const { return grabber_; }

  private:
    std::shared_ptr<ext::sdl2::SDL_joystick_grabber> grabber_;
    std::vector<int> button_kinds_;
    std::vector<std::string> button_ids_;
    std::vector<Axis_setting> axis_settings_;
    std::vector<Stop_tracker> stop_trackers_;
    std::uint64_t stop_delay_ = 5;
    double deadzone_ = 0.1;
    int mode_ = Independent_axis;
    std::optional<keldo::pb::container::v1::commands::Orientation> last_horizontal_;
    std::optional<keldo::pb::container::v1::commands::Orientation> last_vertical_;
};

} // namespace keldo::cmp::plg::joysticks::quickstick

/*
 * Turns the state of an opened joystick into one pan / tilt / zoom command per call. attach() ties
 * the controller to a grabber and takes over the button and axis settings, which are matched to
 * the device's tables by index; build() then collects what changed since the previous call. Both
 * read the tables under the grabber's lock. Between calls the controller remembers how far each
 * axis has come in settling to rest and, in combined mode, the last orientation of each direction.
 */
#include "quick_stick_controller.h"

#include "keldo/pb/container/ptz_command_builder.h"
#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"

#include <boost/algorithm/string/predicate.hpp>

namespace keldo::cmp::plg::joysticks::quickstick
{

namespace pbc = keldo::pb::container::v1;

// The device has to be open on the grabber already, since its button and axis counts must equal
// those of the properties.
bool Quick_stick_controller::attach(std::shared_ptr<ext::sdl2::SDL_joystick_grabber> grabber,
                                    const Quick_stick_properties& properties)
{
    mode_ = properties.mode;
    grabber_ = std::move(grabber);
    {
        const auto tables = grabber_->lock_tables();
        if (grabber_->buttons().size() != properties.buttons.size() ||
            grabber_->axes().size() != properties.axes.size())
            return false;
    }
    // Kind 1 marks a button whose id is "stop" in any letter case; build() turns it into a stop
    // instead of sending the id.
    button_kinds_.clear();
    button_ids_ = properties.buttons;
    for (const auto& id : properties.buttons)
        button_kinds_.push_back(boost::algorithm::iequals(id, "stop") ? 1 : 0);
    axis_settings_ = properties.axes;
    stop_trackers_.clear();
    for (const auto& axis : properties.axes)
    {
        Stop_tracker tracker;
        // Disabled and Sensor axes never cause a stop.
        tracker.active = axis.role != Disabled && axis.role != Sensor;
        stop_trackers_.push_back(tracker);
    }
    deadzone_ = properties.deadzone;
    stop_delay_ = 5;
    last_horizontal_.reset();
    last_vertical_.reset();
    return true;
}

// Returns whether the container gained anything worth sending. A command is added to it even when
// the answer is false, so the caller should then discard the container.
bool Quick_stick_controller::build(pbc::BaseType& container)
{
    if (!grabber_)
        return false;
    auto& ptz = keldo::pb::container::add_ptz_command(container);
    const int buttons_before = ptz.buttonidpressed_size();
    const int orientations_before = ptz.orientation_size();
    const int lenses_before = ptz.lens_size();
    const int sensors_before = container.sensors_size();

    const auto tables = grabber_->lock_tables();
    auto& buttons = grabber_->buttons();
    for (std::size_t i = 0; i < buttons.size() && i < button_kinds_.size(); ++i)
    {
        // Reads and clears the flag in one step, so a press is reported once; several presses
        // between two calls count as one.
        if (!buttons[i].pressed.exchange(false))
            continue;
        if (button_kinds_[i] == 0)
            ptz.add_buttonidpressed(button_ids_[i]);
        else
            ptz.set_stop(true);
    }

    bool horizontal = false;
    bool vertical = false;
    auto& axes = grabber_->axes();
    for (std::size_t i = 0; i < axes.size() && i < axis_settings_.size(); ++i)
    {
        auto& tracker = stop_trackers_[i];
        // Runs before the change test, because an axis at rest reports no more changes. An axis
        // that enters the deadzone in one call is counted in the following ones, and with a delay
        // of 5 the fifth of them sends the stop. Leaving the deadzone earlier resets the count.
        if (tracker.active && tracker.state == Stop_tracker::settling && ++tracker.count >= stop_delay_)
        {
            tracker.count = 0;
            tracker.state = Stop_tracker::stopped;
            ptz.set_stop(true);
        }
        if (!axes[i].changed.exchange(false))
            continue;
        const int v = axes[i].value.load();
        // The two divisors follow the uneven 16-bit range, so 32767 and -32768 both give exactly
        // 1.0.
        const double magnitude = v >= 0 ? v / 32767.0 : -v / 32768.0;
        const bool inside = magnitude < deadzone_;
        const double q = inside ? 0.0 : magnitude;
        const int direction = inside ? 0 : (v < 0 ? -1 : 1);
        if (tracker.active)
        {
            if (q < deadzone_ && tracker.state != Stop_tracker::stopped)
                tracker.state = Stop_tracker::settling;
            else if (!(q < deadzone_))
            {
                tracker.count = 0;
                tracker.state = Stop_tracker::moving;
            }
        }
        switch (axis_settings_[i].role)
        {
        case Horizontal:
        {
            // Inside the deadzone direction is 0, so the return to centre goes out as RIGHT with
            // value 0.
            auto& added = keldo::pb::container::add_relative_orientation(
                ptz, direction < 0 ? pbc::commands::Orientation::LEFT : pbc::commands::Orientation::RIGHT, q);
            if (mode_ == Combined_axis)
                last_horizontal_ = added;
            horizontal = true;
            break;
        }
        case Vertical:
        {
            auto& added = keldo::pb::container::add_relative_orientation(
                ptz, direction < 0 ? pbc::commands::Orientation::UP : pbc::commands::Orientation::DOWN, q);
            if (mode_ == Combined_axis)
                last_vertical_ = added;
            vertical = true;
            break;
        }
        case Zoom_in:
            keldo::pb::container::add_relative_lens(ptz, pbc::commands::Lens::ZOOM_TELE, q);
            break;
        case Zoom_out:
            keldo::pb::container::add_relative_lens(ptz, pbc::commands::Lens::ZOOM_WIDE, q);
            break;
        case Focus_near:
            keldo::pb::container::add_relative_lens(ptz, pbc::commands::Lens::FOCUS_NEAR, q);
            break;
        case Focus_far:
            keldo::pb::container::add_relative_lens(ptz, pbc::commands::Lens::FOCUS_FAR, q);
            break;
        case Sensor:
        {
            auto& sensor = *container.add_sensors();
            sensor.set_name(axes[i].name);
            sensor.mutable_units()->set_unitvalue(pbc::units::Unit::Normalized);
            sensor.set_structure(pbc::sensors::Sensor::SCALAR);
            sensor.set_data(pbc::sensors::Sensor::DOUBLE);
            // Carries the magnitude from 0 to 1, without the direction.
            sensor.add_doublevalue(q);
            sensor.add_dimension(1);
            break;
        }
        default:
            // Disabled; Zoom and Focus only take part in the stop detection.
            break;
        }
    }
    // When only one direction changed, the last orientation of the other is repeated. With pan
    // held at 0.5 and tilt moved to 0.3, the command carries both. Nothing is added if the other
    // has not moved since attach().
    if (mode_ == Combined_axis && horizontal != vertical)
    {
        const auto& other = horizontal ? last_vertical_ : last_horizontal_;
        if (other)
            *ptz.add_orientation() = *other;
    }
    return ptz.has_stop() || ptz.buttonidpressed_size() != buttons_before ||
           ptz.orientation_size() != orientations_before || ptz.lens_size() != lenses_before ||
           container.sensors_size() != sensors_before;
}

} // namespace keldo::cmp::plg::joysticks::quickstick

/*
 * Applies PTZ commands and constraint sensors to four axes, two for orientation and two for the
 * lens, and moves them step by step. A message enters through handle_message, which runs its PTZ
 * commands first and its sensors second; advance later adds each axis's velocity, scaled by its
 * sensitivity, and brings the values back within limits. Both take the state mutex. The helpers
 * and set-up methods take no lock, since button handling calls them with the mutex already held
 * and std::mutex can't be locked twice by one thread. Viewpoints are full copies of the axes,
 * including velocity, limits and sensitivity.
 */
#include "camera_model_state.h"

#include "keldo/pb/container/v1/sensors/Sensor.pb.h"
#include "keldo/pb/container/v1/units/Unit.pb.h"
#include "keldo/util/checked_double.h"

#include <cmath>

namespace keldo::cmp::plg::camera::model
{
namespace
{
namespace pbc = keldo::pb::container::v1;
namespace pbm = keldo::pb::container::v1::commands;
namespace pbs = keldo::pb::container::v1::sensors;

constexpr double pi = 3.141592653589793;
// Radians per degree: 90 * degree is about 1.5708.
constexpr double degree = 0.017453292519943295;
} // namespace

// Brings a value that has left its range back in, by folding or by clamping. A value exactly on a
// limit stays there in both modes.
void constrain(Camera_axis& a)
{
    if (a.constraint_type == Constraint_type::continuous)
    {
        // The overshoot is carried over to the other end: with limits of -pi and pi, a yaw of 3.2
        // is 0.0584 too far and becomes about -3.0832.
        if (a.value < a.minimum)
            a.value = a.maximum - std::abs(a.value - a.minimum);
        else if (a.value > a.maximum)
            a.value = a.minimum + std::abs(a.value - a.maximum);
    }
    else
    {
        // The overshoot is discarded: a lens value of 2.2 with a maximum of 2.0944 becomes 2.0944.
        if (a.value < a.minimum)
            a.value = a.minimum;
        else if (a.value > a.maximum)
            a.value = a.maximum;
    }
}

// Maps the button texts of PTZ commands to actions. The lookup is exact and case-sensitive, so a
// new button needs an entry here and a case in apply_button.
Camera_model_state::Camera_model_state()
    : button_actions_{{"RESET", Button_action::reset},
                      {"STORE", Button_action::store},
                      {"NEXT_VIEWPOINT", Button_action::next_viewpoint},
                      {"PREVIOUS_VIEWPOINT", Button_action::previous_viewpoint},
                      {"INC_SPEED_ORIENTATION", Button_action::inc_speed_orientation},
                      {"DEC_SPEED_ORIENTATION", Button_action::dec_speed_orientation},
                      {"INC_SPEED_LENS", Button_action::inc_speed_lens},
                      {"DEC_SPEED_LENS", Button_action::dec_speed_lens},
                      {"TOGGLE_PRESERVE_ZOOM", Button_action::toggle_preserve_zoom},
                      {"SET_RECTILINEAR_CONSTRAINTS", Button_action::set_rectilinear_constraints},
                      {"SET_NORMALIZED_CONSTRAINTS", Button_action::set_normalized_constraints},
                      {"INVERT_SPEED_ORIENTATION_AXIS_0", Button_action::invert_speed_orientation_axis_0},
                      {"INVERT_SPEED_ORIENTATION_AXIS_1", Button_action::invert_speed_orientation_axis_1},
                      {"SET_LENS_BLOCKING", Button_action::set_lens_blocking},
                      {"SET_LENS_CONTINUOUS", Button_action::set_lens_continuous},
                      {"SET_ORIENTATION_BLOCKING", Button_action::set_orientation_blocking},
                      {"SET_ORIENTATION_CONTINUOUS", Button_action::set_orientation_continuous}}
{
}

// Gives the axes angular limits in radians and resets their values. Velocities aren't touched, so
// an axis in motion goes on moving from its new value. Stored viewpoints aren't changed either;
// callers add and spread them afterwards.
void Camera_model_state::set_rectilinear_constraints()
{
    for (auto& l : lens_)
    {
        // In degrees, the lens range is 5 to 120 and the starting value 60.
        l.constraint_type = Constraint_type::blocking;
        l.minimum = 0.08726646259971647;
        l.maximum = 2.0943951023931953;
        l.value = 1.0471975511965976;
    }
    orientation_[0].constraint_type = Constraint_type::continuous;
    orientation_[0].minimum = -pi;
    orientation_[0].maximum = pi;
    orientation_[0].value = 0.0;
    orientation_[1].constraint_type = Constraint_type::continuous;
    orientation_[1].minimum = -1.5707963267948966;
    orientation_[1].maximum = 1.5707963267948966;
    orientation_[1].value = 0.0;
    // The default sensitivity is given in degrees: 1.0 becomes about 0.01745 radians per step at a
    // velocity of 1.
    for (auto* a : {&orientation_[0], &orientation_[1], &lens_[0], &lens_[1]})
        a->sensitivity = default_sensitivity_ * degree;
    // The speed steps are held in degrees until now: converted once, so that
    // a repeated set-up does not shrink them further.
    if (!speed_steps_in_radians_)
    {
        orientation_speed_step_ *= degree;
        lens_speed_step_ *= degree;
        speed_steps_in_radians_ = true;
    }
}

// The counterpart with unitless ranges, in which all axes clamp. Like the rectilinear set-up, it
// keeps the velocities and leaves the viewpoints to the caller.
void Camera_model_state::set_normalized_constraints()
{
    for (auto& l : lens_)
    {
        l.constraint_type = Constraint_type::blocking;
        l.minimum = 0.0;
        l.maximum = 1.0;
        l.value = 1.0;
    }
    for (auto& o : orientation_)
    {
        o.constraint_type = Constraint_type::blocking;
        o.minimum = -1.0;
        o.maximum = 2.0;
        o.value = 0.0;
    }
    // A default sensitivity of 1.0 gives 0.02, so at a velocity of 1 a lens axis crosses its range
    // from 0 to 1 in 50 steps.
    for (auto* a : {&orientation_[0], &orientation_[1], &lens_[0], &lens_[1]})
        a->sensitivity = default_sensitivity_ / 50.0;
}

Viewpoint Camera_model_state::current() const
{
    return {orientation_, lens_};
}

// Replaces the axes as a whole, not just their values: velocity, limits, sensitivity and
// constraint type also return to what they were when the viewpoint was stored.
void Camera_model_state::recall(const Viewpoint& v)
{
    orientation_ = v.orientation;
    lens_ = v.lens;
}

// Appends copies of the current axes and keeps existing viewpoints. A second call with 8 therefore
// leaves 16.
void Camera_model_state::add_viewpoints(std::size_t count)
{
    viewpoints_.insert(viewpoints_.end(), count, current());
}

// Distributes the yaw values of all viewpoints evenly, starting from that of the first; their
// other fields stay as stored. With 8 viewpoints, a base of 0 and limits of -pi and pi, the
// spacing is about 0.7854. The last one gets 5.4978, which is beyond pi; once recalled,
// constrain_all folds it to about -0.7854.
void Camera_model_state::spread_viewpoints()
{
    // Prevents access to the first element and a division by zero.
    if (viewpoints_.empty())
        return;
    const double base = viewpoints_[0].orientation[0].value;
    const double width =
        (orientation_[0].maximum - orientation_[0].minimum) / static_cast<double>(viewpoints_.size());
    for (std::size_t i = 0; i < viewpoints_.size(); ++i)
        viewpoints_[i].orientation[0].value = base + static_cast<double>(i) * width;
}

// Limits set by a sensor aren't enforced at once, because sensors run after the commands. A value
// now out of range is corrected by the next advance or PTZ command.
void Camera_model_state::handle_message(const pbc::BaseType& message)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Both tests are needed: a command may carry the PTZ type without the extension, and protobuf
    // would then return a default instance.
    for (const auto& command : message.commands())
        if (command.mytype() == pbm::Command::PTZ && command.HasExtension(pbm::PTZ::ptzCommand))
            handle_ptz(command.GetExtension(pbm::PTZ::ptzCommand));
    for (const auto& sensor : message.sensors())
        apply_sensor(sensor);
}

// Takes one step whatever time has passed, so the real speed depends on how often it is called. An
// axis with a velocity of 0 keeps its value unless a limit has moved past it.
void Camera_model_state::advance()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto* a : {&lens_[0], &lens_[1], &orientation_[0], &orientation_[1]})
        a->value += a->velocity * a->sensitivity;
    constrain_all();
}

void Camera_model_state::constrain_all()
{
    for (auto* a : {&lens_[0], &lens_[1], &orientation_[0], &orientation_[1]})
        constrain(*a);
}

// The order decides which part wins. Orientation entries act on a viewpoint that a button has just
// recalled, a preset then replaces those axes, and stop comes last.
void Camera_model_state::handle_ptz(const pbm::PTZ& ptz)
{
    for (const auto& lens : ptz.lens())
        apply_lens(lens);
    for (const auto& text : ptz.buttonidpressed())
        apply_button(text);
    for (const auto& orientation : ptz.orientation())
        apply_orientation(orientation);
    for (const auto& preset : ptz.preset())
    {
        if (!preset.has_value())
            continue;
        const auto index = static_cast<std::uint32_t>(preset.value());
        // An index past the end of the list is ignored, and the remaining presets are still
        // handled.
        if (index >= viewpoints_.size())
            continue;
        // recall overwrites the lens axes too, so they are saved first and put back when the zoom
        // is to be preserved. That restores the whole axes, including their speed and limits.
        const auto lens = lens_;
        recall(viewpoints_[index]);
        if (preserve_zoom_)
            lens_ = lens;
    }
    // Also clears velocities that a recalled viewpoint brought with it. Value changes made earlier
    // in the same command remain.
    if (ptz.has_stop() && ptz.stop())
        for (auto* a : {&orientation_[0], &orientation_[1], &lens_[0], &lens_[1]})
            a->velocity = 0.0;
    // The steps above write values without checking them, so the limits are applied here, once for
    // the whole command.
    constrain_all();
}

// Every lens entry acts on both lens axes alike. Wide and tele set a lasting velocity, while a
// zoom sets or shifts the value and ends the motion.
void Camera_model_state::apply_lens(const pbm::Lens& lens)
{
    // A missing quantity counts as 1, for absolute entries as well.
    const double q = lens.has_quantity() ? lens.quantity() : 1.0;
    const bool absolute = lens.has_offset() && lens.offset() == pbm::Lens::ABSOLUTE_OFFSET;
    for (auto& l : lens_)
    {
        if (absolute)
        {
            if (lens.action() == pbm::Lens::ZOOM)
            {
                l.value = q;
                l.velocity = 0.0;
            }
            // With an absolute offset, only ZOOM has an effect; wide and tele are ignored.
            continue;
        }
        switch (lens.action())
        {
        case pbm::Lens::ZOOM_WIDE:
            // The first step is taken at once and advance repeats it. With a quantity of 1 and a
            // sensitivity of 0.01745, a value of 1.0472 becomes 1.0647 now and grows by the same
            // amount with each further step.
            l.velocity = q;
            l.value += q * l.sensitivity;
            break;
        case pbm::Lens::ZOOM_TELE:
            l.velocity = -q;
            l.value += -q * l.sensitivity;
            break;
        case pbm::Lens::ZOOM:
            // A relative zoom adds the quantity directly, without scaling by the sensitivity.
            l.value += q;
            l.velocity = 0.0;
            break;
        default:
            break;
        }
    }
}

// Directions start a lasting motion, whereas YAW and PITCH set or shift the value and stop that
// axis. The other axis is left alone, so yaw and pitch can move independently.
void Camera_model_state::apply_orientation(const pbm::Orientation& o)
{
    const double a = o.has_quantity() ? o.quantity() : 1.0;
    const bool absolute = o.has_offset() && o.offset() == pbm::Orientation::ABSOLUTE_OFFSET;
    auto& yaw = orientation_[0];
    auto& pitch = orientation_[1];
    // Makes the first step immediately instead of waiting for advance, which then continues at
    // this speed.
    const auto move = [](Camera_axis& axis, double speed) {
        axis.velocity = speed;
        axis.value += speed * axis.sensitivity;
    };
    if (absolute)
    {
        // Only PITCH and YAW can be absolute. Any other type leaves the state unchanged, because
        // this branch returns before the switch.
        if (o.myorientation() == pbm::Orientation::PITCH)
        {
            pitch.value = a;
            pitch.velocity = 0.0;
        }
        else if (o.myorientation() == pbm::Orientation::YAW)
        {
            yaw.value = a;
            yaw.velocity = 0.0;
        }
        return;
    }
    switch (o.myorientation())
    {
    // Right and up raise the value, left and down lower it, provided the sensitivity is positive;
    // the invert buttons reverse this for their axis.
    case pbm::Orientation::LEFT:
        move(yaw, -a);
        break;
    case pbm::Orientation::RIGHT:
        move(yaw, a);
        break;
    case pbm::Orientation::UP:
        move(pitch, a);
        break;
    case pbm::Orientation::DOWN:
        move(pitch, -a);
        break;
    case pbm::Orientation::PITCH:
        pitch.value += a;
        pitch.velocity = 0.0;
        break;
    case pbm::Orientation::YAW:
        yaw.value += a;
        yaw.velocity = 0.0;
        break;
    default:
        break;
    }
}

// Applies a change to the stored viewpoints as well as the live axes. Since recall replaces whole
// axes, a change made to the live ones alone would be lost at the next recall.
template <typename Change> void Camera_model_state::for_every_copy(Change change)
{
    for (auto& v : viewpoints_)
        change(v.orientation, v.lens);
    change(orientation_, lens_);
}

// Runs with the state mutex held. Unknown texts are ignored, and the values are brought within
// limits afterwards by handle_ptz.
void Camera_model_state::apply_button(const std::string& text)
{
    const auto found = button_actions_.find(text);
    if (found == button_actions_.end())
        return;
    const std::uint64_t n = viewpoints_.size();
    using Axes = std::array<Camera_axis, 2>;
    switch (found->second)
    {
    case Button_action::reset:
        // The index is checked because the list may be empty; reset and store then do nothing.
        if (viewpoint_index_ < n)
            recall(viewpoints_[viewpoint_index_]);
        break;
    case Button_action::store:
        if (viewpoint_index_ < n)
            viewpoints_[viewpoint_index_] = current();
        break;
    case Button_action::next_viewpoint:
        if (n == 0)
            break;
        // Wraps around after the last viewpoint: with 8 of them, 7 is followed by 0.
        viewpoint_index_ = (viewpoint_index_ + 1) % n;
        recall(viewpoints_[viewpoint_index_]);
        break;
    case Button_action::previous_viewpoint:
        if (n == 0)
            break;
        // Adding n first keeps the unsigned index from dropping below zero: with 8 viewpoints, 0
        // gives (0 + 8 - 1) % 8 = 7.
        viewpoint_index_ = (viewpoint_index_ + n - 1) % n;
        recall(viewpoints_[viewpoint_index_]);
        break;
    case Button_action::inc_speed_orientation:
    case Button_action::dec_speed_orientation: {
        const double step = found->second == Button_action::inc_speed_orientation ? orientation_speed_step_
                                                                                    : -orientation_speed_step_;
        // The step is added with its sign, so on an inverted axis, whose sensitivity is negative,
        // an increase brings the sensitivity closer to zero.
        for_every_copy([step](Axes& o, Axes&) {
            o[0].sensitivity += step;
            o[1].sensitivity += step;
        });
        break;
    }
    case Button_action::inc_speed_lens:
    case Button_action::dec_speed_lens: {
        const double step =
            found->second == Button_action::inc_speed_lens ? lens_speed_step_ : -lens_speed_step_;
        for_every_copy([step](Axes&, Axes& l) {
            l[0].sensitivity += step;
            l[1].sensitivity += step;
        });
        break;
    }
    case Button_action::toggle_preserve_zoom:
        preserve_zoom_ = !preserve_zoom_;
        break;
    case Button_action::set_rectilinear_constraints:
        // The viewpoints are added after the constraints, so that the new copies carry the new
        // limits and sensitivity, and are spread last over the new yaw range.
        set_rectilinear_constraints();
        add_viewpoints(8);
        spread_viewpoints();
        break;
    case Button_action::set_normalized_constraints:
        set_normalized_constraints();
        add_viewpoints(8);
        spread_viewpoints();
        break;
    case Button_action::invert_speed_orientation_axis_0:
        for_every_copy([](Axes& o, Axes&) { o[0].sensitivity = -o[0].sensitivity; });
        break;
    case Button_action::invert_speed_orientation_axis_1:
        for_every_copy([](Axes& o, Axes&) { o[1].sensitivity = -o[1].sensitivity; });
        break;
    case Button_action::set_lens_blocking:
        // Unlike the speed buttons, this changes only the live axes. Stored viewpoints keep their
        // own constraint type, which returns when they are recalled.
        lens_[0].constraint_type = lens_[1].constraint_type = Constraint_type::blocking;
        break;
    case Button_action::set_lens_continuous:
        lens_[0].constraint_type = lens_[1].constraint_type = Constraint_type::continuous;
        break;
    case Button_action::set_orientation_blocking:
        orientation_[0].constraint_type = orientation_[1].constraint_type = Constraint_type::blocking;
        break;
    case Button_action::set_orientation_continuous:
        orientation_[0].constraint_type = orientation_[1].constraint_type = Constraint_type::continuous;
        break;
    }
}

// Expects a vector of axis index, minimum and maximum with a unit. If any of these is missing, or
// the unit is neither degree nor radian, the old limits stay.
void Camera_model_state::apply_limits(const pbs::Sensor& sensor, Camera_axis& axis)
{
    if (!sensor.has_units() || !sensor.has_structure() || sensor.structure() != pbs::Sensor::VECTOR ||
        sensor.doublevalue_size() < 3 || !sensor.units().has_unitvalue())
        return;
    const auto& v = sensor.doublevalue();
    if (sensor.units().unitvalue() == pbc::units::Unit::Degree)
    {
        // Limits are held in radians: the vector {0, -90, 90} in degrees gives about -1.5708 and
        // 1.5708.
        axis.minimum = v[1] * degree;
        axis.maximum = v[2] * degree;
    }
    else if (sensor.units().unitvalue() == pbc::units::Unit::Radian)
    {
        axis.minimum = v[1];
        axis.maximum = v[2];
    }
}

// The sensor's name selects the action and its first value the axis. Unknown names and sensors
// without values are ignored.
void Camera_model_state::apply_sensor(const pbs::Sensor& sensor)
{
    if (!sensor.has_name() || sensor.doublevalue_size() == 0)
        return;
    const std::string& name = sensor.name();
    const auto& v = sensor.doublevalue();
    if (name == "ZOOM_LIMIT")
    {
        if (v.size() < 2)
            return;
        // The fraction is cut off before comparing, so 0.7 selects the first lens and 1.9 the
        // second. Other numbers match neither and change nothing.
        const double which = std::trunc(v[0]);
        if (which == 0.0)
            lens_[0].minimum = v[1];
        else if (which == 1.0)
            lens_[1].minimum = v[1];
        return;
    }
    const bool lens = name == "SET_LENS_CONSTRAINTS" || name == "SET_LENS_CONSTRAINT_TYPE";
    const bool orientation = name == "SET_ORIENTATION_CONSTRAINTS" || name == "SET_ORIENTATION_CONSTRAINT_TYPE";
    if (!lens && !orientation)
        return;
    // Reached only for the four constraint names, so a value that can't be converted throws for
    // these sensors alone. The sensors after it in the message are then not applied.
    const std::uint32_t index = util::checked_double_to_unsigned(v[0]);
    // Each group has two axes, so only 0 and 1 are valid indices below.
    if (index > 1)
        return;
    Camera_axis& axis = lens ? lens_[index] : orientation_[index];
    if (name == "SET_LENS_CONSTRAINTS" || name == "SET_ORIENTATION_CONSTRAINTS")
    {
        apply_limits(sensor, axis);
        return;
    }
    // A second value of 0 selects blocking and any other continuous; the numbers of the enum
    // aren't used here. The vector {1, 0} thus makes the second axis of the group clamp.
    if (sensor.has_units() && sensor.has_structure() && sensor.structure() == pbs::Sensor::VECTOR && v.size() >= 2)
        axis.constraint_type = v[1] == 0.0 ? Constraint_type::blocking : Constraint_type::continuous;
}

} // namespace keldo::cmp::plg::camera::model
